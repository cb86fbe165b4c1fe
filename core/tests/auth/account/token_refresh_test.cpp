// Token refresh and session validity against the fake account service, with the token store in
// memory and a fixed wall clock. The keyring suite repeats the central cases on the real store.

#include "vel/auth/token_refresh.hpp"

#include <variant>

#include <gtest/gtest.h>

#include "account_fixture.hpp"
#include "vel/async/timeout.hpp"

namespace vel::auth {
namespace {

using namespace std::chrono_literals;

using platform::MemoryCredentialStore;
using platform::StoreError;
using test::Loop;
using test::token;
using vel::testing::AccountReply;
using vel::testing::FakeAccountService;
namespace fake = vel::testing;
namespace asio = boost::asio;

// Runs valid_access_token and refresh_access_token on an event loop and checks the answer, the
// JSON left in the store and the requests the service received. The due rule and the reply parser
// are tested on their own first, since the later outcomes rest on them. The fixture shares one
// store, service and mutex between all calls of a test, so contention and a lock left held both
// show. A test puts its token in the store and registers the service's reply before it makes a
// call.
constexpr std::int64_t kRefreshNow = 1'000'000;
// Passed in as the clock, which makes computed expiries exact: a lifetime of 3600 must be stored
// as 1,003,600.
std::int64_t fixed_now() { return kRefreshNow; }

// Declaration order matters: svc is built from fake.base_url(), so fake has to come before it.
// Destruction runs backwards, so lock and svc are gone before loop, and work that uses them must
// have ended by then.
struct RefreshTest : ::testing::Test {
  test::MemoryStore mem;
  Loop loop;
  FakeAccountService fake;
  AccountService svc = test::service_at(fake.base_url());
  async::AsyncMutex lock;

  Result<std::optional<AuthToken>> valid() {
    return loop.run([this] { return valid_access_token(svc, lock, fixed_now); });
  }
  // The refresh token comes from the argument and not from the store; the lambda keeps its own
  // copy of it.
  Result<AuthToken> explicit_refresh(std::string rt) {
    return loop.run([this, rt] { return refresh_access_token(svc, lock, rt, fixed_now); });
  }
};

// The margin is 300 seconds and includes its edge: at 1,000,000 an expiry of 1,000,300 is due and
// 1,000,301 is not. A token without expiry is not due.
TEST(RefreshDue, WithinTheMarginOrPast) {
  struct Case {
    std::optional<std::int64_t> expires_at;
    std::int64_t now;
    bool due;
  };
  // With the clock at kMax - 10 only ten seconds remain, so the margin rule itself says due. The
  // check has to find that without the signed addition, whose overflow is undefined behaviour.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {kRefreshNow + 300, kRefreshNow, true}, {kRefreshNow + 301, kRefreshNow, false}, {kRefreshNow - 1, kRefreshNow, true}, {std::nullopt, kRefreshNow, false},
      {kMax, kMax - 10, true},  // now + margin would overflow: due
      {-5, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expires_at.value_or(-1));
    EXPECT_EQ(refresh_due(token("a", "r", c.expires_at), c.now), c.due);
  }
}

TEST(RefreshReplyReader, AllThreeKeysRequired) {
  // The reader takes an empty refresh token and a lifetime of 0 as they are and ignores unknown
  // keys. Giving those two values a meaning is left to the refresh, as the outcome table below
  // shows.
  EXPECT_EQ(read_refresh_reply(R"({"access_token":"a","refresh_token":"","expires_in":0,"scope":"x"})"),
            (RefreshResponse{"a", "", 0}));
  struct Case {
    std::string body;
    std::string error;
  };
  // Column 40 is the closing brace of the first body: a missing key is known only when the object
  // ends. A null counts as a wrong type, not as a missing key.
  const Case cases[] = {
      {R"({"access_token":"a","refresh_token":"r"})", "missing field `expires_in` at line 1 column 40"},
      {R"([1])", "invalid type: sequence, expected struct RefreshResponse"},
      {R"({"access_token":"a","refresh_token":"r","expires_in":-3})", "invalid value: integer `-3`, expected u64"},
      {R"({"access_token":"a","refresh_token":null,"expires_in":3})", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto got = read_refresh_reply(c.body);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.error);
  }
}

// What valid_access_token answered: a token, none, or an error's display text.
using Answer = std::variant<AuthToken, std::monostate, std::string>;

// The outer Result is tested first, because the optional inside exists only on success. Comparing
// variants also compares the alternative, so an error text can't pass for "none".
Answer answer_of(const Result<std::optional<AuthToken>>& r) {
  if (!r) return r.error().display();
  if (!*r) return std::monostate{};
  return **r;
}

TEST_F(RefreshTest, ValidAccessTokenOutcomes) {
  // Exactly 300 seconds left, the last value that is still due, so each row that stores it expects
  // one request.
  const AuthToken due = token("old", "rt-old", kRefreshNow + 300);
  const std::string due_text = *write_auth_token_json(due);
  struct Case {
    const char* name;
    std::optional<AuthToken> stored;
    // Registered even for rows that expect no request: an unwanted refresh would then succeed and
    // show in both the count and the stored text.
    AccountReply reply;
    Answer expected;
    std::optional<std::string> stored_after;  // none: no entry
    std::size_t requests;
    bool save_fails = false;
  };
  const auto fresh = fake::refreshed("new", "rt-new", 3600);
  // A refusal with invalid_refresh_token ends the session and deletes the entry. The other
  // failures after a request give back the old token and leave it stored, so an outage doesn't
  // sign the user out. A lifetime of 0 is saved as no expiry, and an empty refresh token as none.
  const Case cases[] = {
      {"valid for another 301 s", token("a", "r", kRefreshNow + 301), fresh, token("a", "r", kRefreshNow + 301),
       *write_auth_token_json(token("a", "r", kRefreshNow + 301)), 0},
      {"no expiry: never refreshed", token("a", "r", std::nullopt), fresh, token("a", "r", std::nullopt),
       *write_auth_token_json(token("a", "r", std::nullopt)), 0},
      {"nothing stored", std::nullopt, fresh, std::monostate{}, std::nullopt, 0},
      {"due: refreshed, display name kept", due, fresh, token("new", "rt-new", kRefreshNow + 3600),
       *write_auth_token_json(token("new", "rt-new", kRefreshNow + 3600)), 1},
      {"due, lifetime 0 and empty refresh token", due, fake::refreshed("new", "", 0),
       token("new", std::nullopt, std::nullopt), *write_auth_token_json(token("new", std::nullopt, std::nullopt)), 1},
      {"due without refresh token: signed out", token("a", std::nullopt, kRefreshNow - 1), fresh, std::monostate{},
       std::nullopt, 0},
      {"refused with 401: signed out", due, AccountReply::error(401, "invalid_refresh_token"), std::monostate{},
       std::nullopt, 1},
      {"refused with 400: signed out", due, AccountReply::error(400, "invalid_refresh_token", "revoked"),
       std::monostate{}, std::nullopt, 1},
      {"other error reply: old token", due, AccountReply::error(500, "internal", "boom"), due, due_text, 1},
      {"proxy page: old token", due, AccountReply::text(502, "<html>"), due, due_text, 1},
      {"bad body: old token", due, AccountReply::json({{"access_token", "x"}, {"refresh_token", "y"}}), due, due_text,
       1},
      {"save fails: old token", due, fresh, due, due_text, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A failure still queued from an earlier row would strike this one instead.
    mem.store->clear_failures();
    (void)mem.store->remove("vel-account-test", kAuthTokenAccount);
    if (c.stored) mem.put(*c.stored);
    fake.on("POST", "/api/auth/refresh", c.reply);
    // The service's request history runs on across the rows, so each row is measured by the
    // difference.
    const auto before = fake.count(std::string(kRefreshPath));
    // Queued after the row's token is in place, so that it hits the save of the refreshed token.
    if (c.save_fails) mem.store->fail_next(MemoryCredentialStore::Op::Set, StoreError::platform_failure("locked"));

    EXPECT_EQ(answer_of(valid()), c.expected);
    EXPECT_EQ(mem.stored(), c.stored_after);
    const auto sent = fake.requests(std::string(kRefreshPath));
    // Fatal on a mismatch, which also guarantees that sent is not empty when back() is used below.
    ASSERT_EQ(sent.size() - before, c.requests);
    if (c.requests) {
      EXPECT_EQ(sent.back().body, R"({"refresh_token":"rt-old"})");
      // The refresh token in the body is the only credential; the old access token is not sent
      // along.
      EXPECT_FALSE(sent.back().header("Authorization"));
    }
    // Checked after each outcome, because an early return that kept the lock would block later
    // callers.
    EXPECT_FALSE(lock.is_locked());
  }
}

TEST_F(RefreshTest, StoreFailuresAreReturnedAndNothingIsSent) {
  // Written straight to the store, since mem.put takes only a well-formed token. Unreadable text
  // must come back as an error and stay in place, not be treated as signed out.
  mem.store->put("vel-account-test", kAuthTokenAccount, "not json");
  auto unreadable = valid();
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().display().starts_with("internal error: json: ")) << unreadable.error();
  EXPECT_EQ(mem.stored(), "not json");

  mem.put(token("a", std::nullopt, kRefreshNow));  // due, no refresh token: to be deleted
  // Answering "none" here would report a sign-out while the token is still stored, so the failed
  // delete is returned instead.
  mem.store->fail_next(MemoryCredentialStore::Op::Remove, StoreError::platform_failure("locked"));
  auto undeletable = valid();
  ASSERT_FALSE(undeletable);
  EXPECT_EQ(undeletable.error().display(), "keychain error: Platform secure storage failure: locked");
  EXPECT_EQ(fake.count(std::string(kRefreshPath)), 0u);
}

TEST_F(RefreshTest, UnreachableServiceLeavesTheOldToken) {
  // Even a token 10,000 seconds past its expiry is handed back when no connection can be made.
  const AuthToken expired = token("old", "rt", kRefreshNow - 10'000);
  mem.put(expired);
  svc = test::service_at("http://127.0.0.1:" + std::to_string(test::closed_port()));
  EXPECT_EQ(answer_of(valid()), Answer(expired));
  EXPECT_EQ(mem.stored(), *write_auth_token_json(expired));
}

TEST_F(RefreshTest, ExplicitRefresh) {
  // After sign-out the new token has no display name to keep.
  fake.on("POST", "/api/auth/refresh", fake::refreshed("new", "rt2", 60));
  // The store is empty at this point, so the call can't depend on an existing entry; it writes one
  // with expiry 1,000,060.
  auto fresh = explicit_refresh("rt-given");
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(*fresh, token("new", "rt2", kRefreshNow + 60, ""));
  EXPECT_EQ(mem.stored(), *write_auth_token_json(*fresh));
  EXPECT_EQ(fake.requests("/api/auth/refresh").back().body, R"({"refresh_token":"rt-given"})");

  // A refusal is reported and the store is left alone.
  fake.on("POST", "/api/auth/refresh", AccountReply::error(401, "invalid_refresh_token"));
  // Unlike valid_access_token, which turns this refusal into "none" and deletes the entry, the
  // explicit call returns an error.
  auto refused = explicit_refresh("rt2");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "not authenticated");
  EXPECT_EQ(mem.stored(), *write_auth_token_json(*fresh));

  // A bad body is an error here too, where valid_access_token falls back to the old token.
  fake.on("POST", "/api/auth/refresh", AccountReply::json({{"access_token", "a"}}));
  auto bad = explicit_refresh("rt2");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().display().starts_with("auth error: bad refresh body: missing field `refresh_token`"))
      << bad.error();
  EXPECT_FALSE(lock.is_locked());
}

TEST_F(RefreshTest, TenCallersOnADueTokenMakeOneRequest) {
  // Five seconds left makes the token due for all ten callers. One request is enough only if those
  // that waited for the lock look at the stored token again before they send.
  mem.put(token("old", "rt-old", kRefreshNow + 5));
  auto reply = fake::refreshed("new", "rt-new", 3600);
  reply.delay = 50ms;  // keep the first caller in the request while the others queue
  fake.on("POST", "/api/auth/refresh", reply);
  std::vector<std::future<Result<std::optional<AuthToken>>>> calls;
  // All ten are started before any result is awaited, otherwise they would run one after another
  // and never compete.
  for (int i = 0; i < 10; ++i) calls.push_back(loop.start([this] { return valid_access_token(svc, lock, fixed_now); }));
  for (auto& f : calls) {
    // The limit turns a deadlock on the mutex into a failure instead of a hanging run.
    ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(answer_of(f.get()), Answer(token("new", "rt-new", kRefreshNow + 3600)));
  }
  EXPECT_EQ(fake.count("/api/auth/refresh"), 1u);
}

// Starts a check-and-refresh and walks away from it after `patience`; true when it was left.
asio::awaitable<bool> abandon_after(AccountService svc, async::AsyncMutex& lock, std::chrono::milliseconds patience) {
  // The coroutine owns its copy of svc but only borrows lock, which the caller must keep alive
  // until it ends.
  auto r = co_await async::with_timeout(valid_access_token(svc, lock, fixed_now), patience);
  co_return !r.has_value();
}

TEST_F(RefreshTest, AnAbandonedRefreshGivesTheLockBack) {
  mem.put(token("old", "rt-old", kRefreshNow));
  // No answer ever comes, so only the 200 ms timeout can end the call.
  fake.on("POST", "/api/auth/refresh", AccountReply::silence());
  ASSERT_TRUE(loop.run([this] { return abandon_after(svc, lock, 200ms); }));
  // Proves that the refresh had got as far as the request; a call dropped before it took the lock
  // would make the next check meaningless.
  ASSERT_TRUE(fake.wait_requests("/api/auth/refresh", 1));
  EXPECT_FALSE(lock.is_locked());
  EXPECT_EQ(mem.stored(), *write_auth_token_json(token("old", "rt-old", kRefreshNow)));

  // The next caller is not held up by the request still hanging on the wire.
  fake.on("POST", "/api/auth/refresh", fake::refreshed("new", "rt-new", 3600));
  EXPECT_EQ(answer_of(valid()), Answer(token("new", "rt-new", kRefreshNow + 3600)));
}

}  // namespace
}  // namespace vel::auth
