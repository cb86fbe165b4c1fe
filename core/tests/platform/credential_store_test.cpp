/*
 * Checks the fixed texts of the store errors, the in-memory store used in place of the system's
 * secret storage, and the scoped swap of the store that credential_store() returns. Each case
 * builds its own in-memory store, so entries and failures set up in one do not reach the next.
 * Where get, set or remove is made to fail, entries are planted with put and looked at with peek,
 * which the failures do not touch.
 */
#include "vel/platform/credential_store.hpp"

#include <gtest/gtest.h>

#include "vel/platform/memory_credential_store.hpp"
#include "vel/platform/secret_service_store.hpp"

namespace vel::platform {
namespace {

using Op = MemoryCredentialStore::Op;

TEST(StoreError, EachKindHasItsFixedText) {
  struct Case {
    StoreError error;
    const char* text;
  };
  const Case cases[] = {
      {StoreError::platform_failure("bus exploded"), "Platform secure storage failure: bus exploded"},
      {StoreError::no_storage_access("no daemon"), "Couldn't access platform secure storage: no daemon"},
      {StoreError::no_entry(), "No matching entry found in secure storage"},
      {StoreError::bad_encoding(), "Data is not UTF-8 encoded"},
      {StoreError::too_long("password encoded as UTF-16", 2560),
       "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars"},
      {StoreError::invalid("account", "cannot be empty"), "Attribute account is invalid: cannot be empty"},
      {StoreError::ambiguous(2, "[/a, /b]"), "Entry is matched by 2 credentials: [/a, /b]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.text(), c.text);
  }
}

TEST(MemoryCredentialStore, MissingEntryIsNoEntryForReadAndDelete) {
  MemoryCredentialStore store;
  auto got = store.get("s", "a");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, StoreError::Kind::NoEntry);
  auto removed = store.remove("s", "a");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind, StoreError::Kind::NoEntry);
}

TEST(MemoryCredentialStore, EntriesAreKeyedByServiceAndAccount) {
  MemoryCredentialStore store;
  ASSERT_TRUE(store.set("s1", "a", "one"));
  ASSERT_TRUE(store.set("s2", "a", "two"));
  // A second set under the same pair replaces the value, so three writes leave two entries.
  ASSERT_TRUE(store.set("s1", "a", "three"));
  EXPECT_EQ(store.get("s1", "a").value(), "three");
  EXPECT_EQ(store.get("s2", "a").value(), "two");
  EXPECT_FALSE(store.get("s1", "b"));
  EXPECT_EQ(store.size(), 2u);
}

TEST(MemoryCredentialStore, QueuedFailuresComeOnceInOrderAndLeaveEntriesAlone) {
  MemoryCredentialStore store;
  store.put("s", "a", "kept");
  store.fail_next(Op::Set, StoreError::platform_failure("first"));
  store.fail_next(Op::Set, StoreError::no_storage_access("second"));

  // Failures are used up in the order they were queued: two answer the first two sets, and the
  // third goes through.
  EXPECT_EQ(store.set("s", "a", "new").error(), StoreError::platform_failure("first"));
  EXPECT_EQ(store.set("s", "a", "new").error(), StoreError::no_storage_access("second"));
  EXPECT_EQ(store.peek("s", "a"), "kept");
  EXPECT_TRUE(store.get("s", "a"));  // other operations were never affected
  EXPECT_TRUE(store.set("s", "a", "new"));
  EXPECT_EQ(store.peek("s", "a"), "new");
  // Failed calls count too: two failures and one success make 3. The put that planted the entry
  // does not count.
  EXPECT_EQ(store.calls(Op::Set), 3);
}

TEST(MemoryCredentialStore, StandingFailureLastsUntilCleared) {
  MemoryCredentialStore store;
  store.put("s", "a", "kept");
  store.fail_always(Op::Remove, StoreError::bad_encoding());
  // Three tries show that the first does not use the failure up, as it would one queued with
  // fail_next.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(store.remove("s", "a").error(), StoreError::bad_encoding());
  EXPECT_EQ(store.peek("s", "a"), "kept");
  store.clear_failures();
  EXPECT_TRUE(store.remove("s", "a"));
  EXPECT_EQ(store.peek("s", "a"), std::nullopt);
}

TEST(CredentialStoreOverride, DefaultsToSecretServiceAndScopesNest) {
  auto original = credential_store();
  // True only while no override is in place, so it is checked before the scopes open.
  EXPECT_NE(dynamic_cast<SecretServiceStore*>(original.get()), nullptr);

  auto outer = std::make_shared<MemoryCredentialStore>();
  auto inner = std::make_shared<MemoryCredentialStore>();
  {
    ScopedCredentialStore a(outer);
    EXPECT_EQ(credential_store(), outer);
    {
      ScopedCredentialStore b(inner);
      EXPECT_EQ(credential_store(), inner);
    }
    // The end of the inner scope brings back the store that was current when it began, not the
    // default one.
    EXPECT_EQ(credential_store(), outer);
  }
  EXPECT_EQ(credential_store(), original);
}

}  // namespace
}  // namespace vel::platform
