// The credential-store helpers over the in-memory store.
#include "vel/auth/keychain.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "vel/platform/memory_credential_store.hpp"
#include "vel/testing/support.hpp"

namespace vel::auth {
namespace {

using platform::MemoryCredentialStore;
using platform::StoreError;
using Op = MemoryCredentialStore::Op;
using vel::testing::ScopedEnv;

// Checks how the service name is derived, which store entry each helper touches, and how store
// failures and stored text are translated. The fixture makes a fresh memory store the current one
// and sets the service to "svc"; the helpers look both up at each call, so a test steers them by
// swapping the variable or the store. Entries are planted and inspected directly on the store, so
// a helper is not judged by its own counterpart alone. The tests outside the fixture cover
// functions that work on plain values or on the environment.
TEST(KeyringServiceName, ComesFromTheEnvironmentTrimmedOrDefaults) {
  struct Case {
    const char* value;  // null: unset
    std::string expected;
  };
  // Trimming takes only the ends, so " a b " keeps its inner space, and it knows Unicode white
  // space. A value that is blank after trimming, or not valid UTF-8, counts as unset.
  const Case cases[] = {
      {nullptr, "com.velmora.desktop"},
      {"", "com.velmora.desktop"},
      {"  ", "com.velmora.desktop"},
      {"\t\n ", "com.velmora.desktop"},
      {"\xff\xfe", "com.velmora.desktop"},  // not UTF-8
      {" a b ", "a b"},
      {"com.example.other", "com.example.other"},
      {"\xC2\xA0svc\xE2\x80\x83", "svc"},  // no-break space and em space
  };
  for (const auto& c : cases) {
    // Quotes make blank values visible in a failure message. The null case is kept apart because
    // building a std::string from a null pointer is undefined.
    SCOPED_TRACE(c.value ? "\"" + std::string(c.value) + "\"" : "unset");
    ScopedEnv env("VEL_KEYRING_SERVICE", c.value);
    EXPECT_EQ(keyring_service_name(), c.expected);
  }
}

TEST(EnvVarOrEmpty, UnsetAndNonUtf8AreEmpty) {
  {
    ScopedEnv env("VEL_TEST_VAR", nullptr);
    EXPECT_EQ(env_var_or_empty("VEL_TEST_VAR"), "");
  }
  {
    // The raw value comes back with its outer spaces; trimming is done only for the service name.
    ScopedEnv env("VEL_TEST_VAR", " v\xC3\xA4lue ");
    EXPECT_EQ(env_var_or_empty("VEL_TEST_VAR"), " v\xC3\xA4lue ");
  }
  {
    // The last byte opens a two-byte sequence that never ends. The whole value is dropped, not
    // just that byte.
    ScopedEnv env("VEL_TEST_VAR", "bad\xc3");
    EXPECT_EQ(env_var_or_empty("VEL_TEST_VAR"), "");
  }
}

TEST(KeychainError, WrapsTheStoreText) {
  // The wrapper adds only its prefix; the store's own wording, detail included, stays readable
  // behind it.
  CoreError e = keychain_error(StoreError::no_storage_access("no daemon"));
  ASSERT_TRUE(e.is<CoreError::Keychain>());
  EXPECT_EQ(e.display(), "keychain error: Couldn't access platform secure storage: no daemon");
}

// store_ must be declared before use_store_, which is built from it. Sharing ownership lets the
// test inspect the same object that the helpers reach through the current store.
class KeychainTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemoryCredentialStore> store_ = std::make_shared<MemoryCredentialStore>();
  platform::ScopedCredentialStore use_store_{store_};
  ScopedEnv service_{"VEL_KEYRING_SERVICE", "svc"};
};

// "No entry" is a successful result holding nothing, so callers can tell it from a store that
// failed. The helpers and an opened entry agree on this.
TEST_F(KeychainTest, MissingEntriesReadAsNoneAndDeleteAsSuccess) {
  auto token = load_gateway_device_token();
  ASSERT_TRUE(token) << token.error();
  EXPECT_EQ(*token, std::nullopt);
  EXPECT_TRUE(delete_gateway_device_token());
  EXPECT_TRUE(delete_signing_key());

  auto entry = open_credential_entry(kSigningKeyAccount);
  ASSERT_TRUE(entry);
  auto key = entry->read();
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, std::nullopt);
  EXPECT_TRUE(entry->remove());
}

TEST_F(KeychainTest, DeviceTokenRoundTripUnderItsAccount) {
  ASSERT_TRUE(save_gateway_device_token("tok-1"));
  ASSERT_TRUE(save_gateway_device_token("tok-2"));
  // Literal names pin the service and account under which existing installations find their token.
  EXPECT_EQ(store_->peek("svc", "gateway_device_token"), "tok-2");
  // The second save replaced the first; it did not add an entry.
  EXPECT_EQ(store_->size(), 1u);
  EXPECT_EQ(load_gateway_device_token().value(), "tok-2");

  ASSERT_TRUE(delete_gateway_device_token());
  EXPECT_EQ(store_->peek("svc", "gateway_device_token"), std::nullopt);
  EXPECT_EQ(load_gateway_device_token().value(), std::nullopt);
}

TEST_F(KeychainTest, EachDeleteRemovesOnlyItsOwnAccount) {
  store_->put("svc", "signing_key", "key");
  store_->put("svc", "gateway_device_token", "tok");
  store_->put("svc", "auth_token", "{}");
  // Same account under another service: a delete that matched by account alone would remove it
  // too.
  store_->put("other", "signing_key", "other-key");

  ASSERT_TRUE(delete_signing_key());
  EXPECT_EQ(store_->peek("svc", "signing_key"), std::nullopt);
  EXPECT_EQ(store_->peek("svc", "gateway_device_token"), "tok");
  EXPECT_EQ(store_->peek("other", "signing_key"), "other-key");

  ASSERT_TRUE(delete_gateway_device_token());
  EXPECT_EQ(store_->peek("svc", "gateway_device_token"), std::nullopt);
  EXPECT_EQ(store_->peek("svc", "auth_token"), "{}");
}

TEST_F(KeychainTest, EveryOperationReadsTheServiceNameAnew) {
  ASSERT_TRUE(save_gateway_device_token("tok-a"));
  // Opened before the variable changes, to compare an entry's fixed service with the helpers'
  // fresh lookup.
  auto opened_under_svc = open_credential_entry(kGatewayDeviceTokenAccount);
  ASSERT_TRUE(opened_under_svc);
  {
    ScopedEnv other("VEL_KEYRING_SERVICE", " other ");
    // The token saved under "svc" is invisible here, because the lookup now goes to the trimmed
    // name "other".
    EXPECT_EQ(load_gateway_device_token().value(), std::nullopt);
    ASSERT_TRUE(save_gateway_device_token("tok-b"));
    EXPECT_EQ(store_->peek("other", "gateway_device_token"), "tok-b");
    // An entry keeps the service it was opened under.
    EXPECT_EQ(opened_under_svc->service(), "svc");
    EXPECT_EQ(opened_under_svc->read().value(), "tok-a");
  }
  // With the inner scope over, the name is "svc" again and tok-b has not overwritten tok-a.
  EXPECT_EQ(load_gateway_device_token().value(), "tok-a");
}

TEST_F(KeychainTest, NothingIsCached) {
  store_->put("svc", "gateway_device_token", "first");
  EXPECT_EQ(load_gateway_device_token().value(), "first");
  // Changed behind the helpers' back, so "second" can only come from a new read of the store.
  store_->put("svc", "gateway_device_token", "second");
  EXPECT_EQ(load_gateway_device_token().value(), "second");
}

TEST_F(KeychainTest, StoreFailuresBecomeKeychainErrorsAndChangeNothing) {
  // One failure of each of six kinds, run against nine operations, gives 54 rounds. The kinds
  // differ only in their text, and that text must arrive unchanged.
  const StoreError failures[] = {
      StoreError::platform_failure("D-Bus said no"),
      StoreError::no_storage_access("no Secret Service"),
      StoreError::bad_encoding(),
      StoreError::too_long("secret", 100),
      StoreError::invalid("account", "bad"),
      StoreError::ambiguous(2, "[/x/1, /x/2]"),
  };
  // op names the store call to fail, which need not match what the helper seems to do: a load can
  // fail on a write.
  struct Operation {
    const char* name;
    Op op;
    std::function<std::optional<CoreError>()> run;
  };
  // The helpers return different Result types; this reduces them to an optional error so that one
  // table can hold them all.
  auto error_of = [](const auto& r) -> std::optional<CoreError> {
    if (r) return std::nullopt;
    return r.error();
  };
  const Operation operations[] = {
      {"load_gateway_device_token", Op::Get, [&] { return error_of(load_gateway_device_token()); }},
      {"save_gateway_device_token", Op::Set, [&] { return error_of(save_gateway_device_token("new")); }},
      {"delete_gateway_device_token", Op::Remove, [&] { return error_of(delete_gateway_device_token()); }},
      {"load_gateway_device_token_for", Op::Get, [&] { return error_of(load_gateway_device_token_for("ws://a")); }},
      {"load_gateway_device_token_for binding a bare token", Op::Set,
       [&] { return error_of(load_gateway_device_token_for("ws://a")); }},
      {"save_gateway_device_token_for", Op::Set,
       [&] { return error_of(save_gateway_device_token_for("ws://a", "new")); }},
      {"delete_signing_key", Op::Remove, [&] { return error_of(delete_signing_key()); }},
      {"entry read", Op::Get, [&] { return error_of(open_credential_entry(kSigningKeyAccount)->read()); }},
      {"entry write", Op::Set, [&] { return error_of(open_credential_entry(kSigningKeyAccount)->write("new")); }},
  };
  for (const auto& failure : failures) {
    for (const auto& operation : operations) {
      SCOPED_TRACE(std::string(operation.name) + " failing with " + failure.text());
      // Both entries are planted anew in each round, so the checks at the end compare with known
      // values.
      store_->put("svc", "signing_key", "key");
      store_->put("svc", "gateway_device_token", "tok");
      // Queued after the entries are in place and just before the operation it is meant for.
      store_->fail_next(operation.op, failure);

      auto error = operation.run();
      ASSERT_TRUE(error);
      EXPECT_EQ(*error, CoreError::keychain(failure.text()));
      EXPECT_EQ(error->display(), "keychain error: " + failure.text());
      // A failed write or delete must leave the old values, neither half replaced nor gone.
      EXPECT_EQ(store_->peek("svc", "signing_key"), "key");
      EXPECT_EQ(store_->peek("svc", "gateway_device_token"), "tok");
      // A failure that the operation did not use up would otherwise strike in a later round.
      store_->clear_failures();
    }
  }
}

TEST_F(KeychainTest, AnEmptyAccountCannotBeOpened) {
  // Refused on opening, so no entry object with an empty account exists to read or write through.
  auto entry = open_credential_entry("");
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error().display(), "keychain error: Attribute account is invalid: cannot be empty");
}

TEST_F(KeychainTest, OperationsUseTheStoreCurrentAtTheCall) {
  auto later = std::make_shared<MemoryCredentialStore>();
  {
    // Replaces the fixture's store only for this scope; the save has to land in the store that is
    // current at that moment.
    platform::ScopedCredentialStore use_later(later);
    ASSERT_TRUE(save_gateway_device_token("tok"));
  }
  // later outlives the scope through its own shared pointer, so it can still be inspected.
  EXPECT_EQ(later->peek("svc", "gateway_device_token"), "tok");
  EXPECT_EQ(store_->size(), 0u);
}

TEST(StoredDeviceToken, TheBoundFormAndEverythingElse) {
  // The bound form needs both url and token as strings; key order and extra keys don't matter.
  // Anything else is taken whole as a bare token: {"token":"t-1"} yields that entire text, braces
  // included, and no URL. Parsing therefore has no error case, not even for empty text.
  const struct {
    std::string text;
    StoredDeviceToken read;
  } cases[] = {
      {R"({"url":"wss://gw.example/ws","token":"t-1"})", {"t-1", "wss://gw.example/ws"}},
      {R"({"token":"t-1","url":"ws://localhost:18789","more":1})", {"t-1", "ws://localhost:18789"}},
      {"AbC-dEf_123", {"AbC-dEf_123", std::nullopt}},  // a bare token, as stored before
      {R"({"token":"t-1"})", {R"({"token":"t-1"})", std::nullopt}},
      {R"({"url":5,"token":"t-1"})", {R"({"url":5,"token":"t-1"})", std::nullopt}},
      {"", {"", std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_stored_device_token(c.text), c.read);
  }
  // Fixes the exact text written, with url ahead of token, although the reader accepts either
  // order.
  EXPECT_EQ(stored_device_token_text("ws://127.0.0.1:18789", "tok"), R"({"url":"ws://127.0.0.1:18789","token":"tok"})");
  // Writing and reading are inverses. "u" passes as a URL because neither side checks its form.
  EXPECT_EQ(parse_stored_device_token(stored_device_token_text("u", "t")), (StoredDeviceToken{"t", "u"}));
}

}  // namespace
}  // namespace vel::auth
