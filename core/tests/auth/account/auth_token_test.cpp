// The sign-in token: its stored JSON form, how issued tokens become one, and the store
// operations over the in-memory credential store (the keyring suite repeats the round trip
// against the real Secret Service).

#include "vel/auth/auth_token.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "account_fixture.hpp"
#include "vel/auth/keychain.hpp"

namespace vel::auth {
namespace {

using platform::MemoryCredentialStore;
using platform::StoreError;
using test::token;

// Follows the sign-in token through its forms: from the tokens the service issues to an AuthToken,
// from there to the compact JSON text in the credential store, and back again. The JSON tests and
// the conversion test call pure functions. The store tests put a MemoryStore in place first,
// because save, load and delete find the store and the service name through process-wide settings;
// mem.stored() then reads the raw text without going through the code under test.
TEST(AuthTokenJson, WrittenCompactInFixedOrderWithNulls) {
  struct Case {
    AuthToken token;
    std::string expected;
  };
  const Case cases[] = {
      {token("a", std::nullopt, std::nullopt, "Ann"),
       R"({"access_token":"a","refresh_token":null,"expires_at":null,"user_display_name":"Ann"})"},
      {token("a", "r", -5, ""), R"({"access_token":"a","refresh_token":"r","expires_at":-5,"user_display_name":""})"},
      {token("a\"\\", "r", std::numeric_limits<std::int64_t>::max(), "\xE5\xBC\xA0"),
       R"({"access_token":"a\"\\","refresh_token":"r","expires_at":9223372036854775807,"user_display_name":"张"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto text = write_auth_token_json(c.token);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.expected);
    // Reading the text back must give an equal token, so the writer and the reader cannot drift
    // apart.
    auto back = read_auth_token_json(*text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, c.token);
  }
}

TEST(AuthTokenJson, ReaderIsLenientAboutOrderAndStrictAboutTypes) {
  struct Case {
    std::string text;
    std::optional<AuthToken> expected;  // none: refused
    std::string error_has = "";
  };
  // Only access_token and user_display_name are required; an absent refresh_token or expires_at
  // reads the same as null, and unknown fields are skipped. Numbers are not converted: 1.5, "7"
  // and 9223372036854775808, one past the largest i64, are all refused. The column in an error is
  // where the object closes: the row that expects column 40 is 40 characters long.
  const Case cases[] = {
      {R"({"user_display_name":"n","expires_at":7,"refresh_token":"r","access_token":"a"})", token("a", "r", 7, "n")},
      {R"( {"access_token":"a","user_display_name":"n","x":[1,{}]} )", token("a", std::nullopt, std::nullopt, "n")},
      {R"({"access_token":"a","refresh_token":null,"expires_at":null,"user_display_name":"n"})",
       token("a", std::nullopt, std::nullopt, "n")},
      {R"({"access_token":"a","refresh_token":"r"})", std::nullopt, "missing field `user_display_name` at line 1 column 40"},
      {R"({"user_display_name":"n"})", std::nullopt, "missing field `access_token`"},
      {R"({"access_token":"a","expires_at":1.5,"user_display_name":"n"})", std::nullopt, "expected i64"},
      {R"({"access_token":"a","expires_at":9223372036854775808,"user_display_name":"n"})", std::nullopt, "i64"},
      {R"({"access_token":"a","expires_at":"7","user_display_name":"n"})", std::nullopt, "expected i64"},
      {R"({"access_token":null,"user_display_name":"n"})", std::nullopt, "expected a string"},
      {R"({"access_token":"a","refresh_token":5,"user_display_name":"n"})", std::nullopt, "expected a string"},
      {R"({"access_token":"a","access_token":"b","user_display_name":"n"})", std::nullopt, "duplicate field"},
      {R"({"access_token":"a","user_display_name":"n"} {})", std::nullopt, ""},
      {R"(["a"])", std::nullopt, "expected struct AuthToken"},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = read_auth_token_json(c.text);
    if (c.expected) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, *c.expected);
    } else {
      // On a wrong success the token that was read is printed, which shows what the reader let
      // through.
      ASSERT_FALSE(got) << *got;
      EXPECT_NE(got.error().message.find(c.error_has), std::string::npos) << got.error().message;
    }
  }
}

// The lifetime is added to the current time to give a fixed expiry: 1000 + 3600 = 4600. The user
// id of the issued tokens has no place in the stored token and is dropped.
TEST(AuthTokenFromIssued, EmptyRefreshAndZeroLifetimeBecomeAbsent) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    IssuedTokens issued;
    std::int64_t now;
    AuthToken expected;
  };
  // The last two rows mark the edge of the range. kMax - 1000 added to 1000 lands exactly on kMax,
  // while the largest unsigned lifetime would overflow and is held at kMax instead of wrapping to
  // a time in the past.
  const Case cases[] = {
      {"full", {"a", "r", 3600, "42", "Ann"}, 1000, token("a", "r", 4600, "Ann")},
      {"empty refresh token", {"a", "", 60, "42", "Ann"}, 1000, token("a", std::nullopt, 1060, "Ann")},
      {"no lifetime", {"a", "r", 0, "42", ""}, 1000, token("a", "r", std::nullopt, "")},
      {"clock before 1970", {"a", "r", 10, "", ""}, 0, token("a", "r", 10, "")},
      {"lifetime past the range", {"a", "r", std::numeric_limits<std::uint64_t>::max(), "", ""}, 1000,
       token("a", "r", kMax, "")},
      {"lifetime to the last second", {"a", "r", static_cast<std::uint64_t>(kMax - 1000), "", ""}, 1000,
       token("a", "r", kMax, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(auth_token_from_issued(c.issued, c.now), c.expected);
  }
}

TEST(AuthTokenStore, RoundTripUnderTheServiceNameInForce) {
  test::MemoryStore mem;
  // An empty store is a success without a token, so callers can tell "not signed in" from a store
  // that failed.
  auto none = load_auth_token();
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);
  EXPECT_TRUE(delete_auth_token()) << "deleting nothing is fine";

  const AuthToken t = token("a", std::nullopt, std::nullopt, "Ann");
  ASSERT_TRUE(save_auth_token(t));
  EXPECT_EQ(mem.stored(), R"({"access_token":"a","refresh_token":null,"expires_at":null,"user_display_name":"Ann"})");
  auto loaded = load_auth_token();
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, t);

  {
    // Lasts until the end of the block; after that the fixture's name is in force again, and the
    // delete below reaches the first entry.
    vel::testing::ScopedEnv other("VEL_KEYRING_SERVICE", "  another  ");
    auto elsewhere = load_auth_token();
    ASSERT_TRUE(elsewhere);
    EXPECT_FALSE(*elsewhere) << "read at every access, under the trimmed name";
  }

  ASSERT_TRUE(delete_auth_token());
  EXPECT_FALSE(mem.stored());
}

TEST(AuthTokenStore, FailuresAreKeychainOrJsonAndLeaveTheEntry) {
  test::MemoryStore mem;
  // Written straight into the store, because save_auth_token would not produce a token without a
  // name.
  mem.store->put("vel-account-test", kAuthTokenAccount, R"({"access_token":"a"})");
  auto bad = load_auth_token();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "internal error: json: missing field `user_display_name` at line 1 column 20");
  // An entry that cannot be read is left alone: loading does not delete it.
  EXPECT_EQ(mem.stored(), R"({"access_token":"a"})");

  // The failure is set for a single kind of operation, so mem.stored() can still look at the
  // entry.
  mem.store->fail_next(MemoryCredentialStore::Op::Get, StoreError::no_storage_access("no bus"));
  auto unreachable = load_auth_token();
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().display(), "keychain error: Couldn't access platform secure storage: no bus");

  mem.store->fail_next(MemoryCredentialStore::Op::Set, StoreError::platform_failure("locked"));
  auto saved = save_auth_token(token("b", "r", 1, "B"));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().display(), "keychain error: Platform secure storage failure: locked");
  // The failed save left the earlier text whole, neither emptied nor partly replaced.
  EXPECT_EQ(mem.stored(), R"({"access_token":"a"})");

  mem.store->fail_next(MemoryCredentialStore::Op::Remove, StoreError::platform_failure("locked"));
  EXPECT_FALSE(delete_auth_token());
  // After a failed delete the user is still signed in, which is why the caller must get the error.
  EXPECT_TRUE(mem.stored());
}

TEST(AuthTokenResponse, TheTokenOrNull) {
  // No token gives the JSON value null, not an empty object or an error.
  EXPECT_EQ(auth_token_response(std::nullopt).dump(), "null");
  EXPECT_EQ(auth_token_response(token("a", "r", 9, "n")).dump(),
            R"({"access_token":"a","refresh_token":"r","expires_at":9,"user_display_name":"n"})");
}

}  // namespace
}  // namespace vel::auth
