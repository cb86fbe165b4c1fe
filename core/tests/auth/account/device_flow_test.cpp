// Device-flow sign-in: the readers of the service's replies, then the flow against the fake
// account service over loopback with the token store in memory.

#include "vel/auth/device_flow.hpp"

#include <atomic>

#include <gtest/gtest.h>

#include "account_fixture.hpp"
#include "vel/auth/keychain.hpp"

namespace vel::auth {
namespace {

using namespace std::chrono_literals;

using Json = nlohmann::json;
using platform::MemoryCredentialStore;
using platform::StoreError;
using test::Loop;
using vel::testing::AccountReply;
using vel::testing::FakeAccountService;
namespace fake = vel::testing;

// Checks device-flow sign-in in two layers. The reader tests turn parsed replies into a session, a
// poll outcome or a user id without any network. The DeviceFlowTest cases then run registration,
// single polls and the whole wait against a fake service, with the token store in memory. Time in
// the full flow comes from a clock that moves only when it is read, so a deadline is reached after
// a known number of polls and not after real seconds. The checks cover the result, the number of
// polls and what was stored.
TEST(DeviceFlowSessionReader, AliasesAndRepeatedNames) {
  struct Case {
    std::string body;
    std::optional<DeviceFlowSession> expected;
    std::string error_has = "";
  };
  // verification_url may also arrive as login_url, and expires_in_seconds as expires_in. Both
  // spellings together count as a duplicate, even with equal values, and the error gives the main
  // name. Numbers must be whole and unsigned as written, so 1.0 is refused; the unknown "interval"
  // is skipped.
  const Case cases[] = {
      {R"({"device_code":"d","verification_url":"https://v","expires_in_seconds":600})", DeviceFlowSession{"d", "https://v", 600}},
      {R"({"device_code":"d","login_url":"https://l","expires_in":5,"interval":5})", DeviceFlowSession{"d", "https://l", 5}},
      {R"({"device_code":"d","verification_url":"a","login_url":"b","expires_in":5})", std::nullopt,
       "duplicate field `verification_url`"},
      {R"({"device_code":"d","verification_url":"a","expires_in":5,"expires_in_seconds":5})", std::nullopt,
       "duplicate field `expires_in_seconds`"},
      {R"({"device_code":"d","verification_url":"a"})", std::nullopt, "missing field `expires_in_seconds`"},
      {R"({"device_code":"d","verification_url":"a","expires_in":-1})", std::nullopt, "expected u64"},
      {R"({"device_code":"d","verification_url":"a","expires_in":1.0})", std::nullopt, "expected u64"},
      {R"({"device_code":7,"verification_url":"a","expires_in":1})", std::nullopt, "expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The body is parsed before the reader sees it, and that step merges a key repeated under the
    // same name. The duplicates tested here are therefore pairs of different spellings.
    auto got = DeviceFlowSession::from_json(Json::parse(c.body));
    if (c.expected) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, *c.expected);
    } else {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().message.find(c.error_has), std::string::npos) << got.error().message;
    }
  }
  // Written under the main names, whichever spelling was read.
  EXPECT_EQ(DeviceFlowSession({"d", "u", 5}).to_json().dump(),
            R"({"device_code":"d","verification_url":"u","expires_in_seconds":5})");
}

TEST(PollReplyReader, TaggedByStatus) {
  // A fragment without the outer braces, to be joined into the completed bodies below.
  const std::string user = R"("user":{"user_id":42,"nickname":"Ann","avatar":"x"})";
  struct Case {
    std::string body;
    std::optional<PollOutcome> expected;
  };
  // For pending and expired nothing but the status is read. A completed reply must have its
  // lifetime and a user_id; a missing nickname becomes an empty name, but a null one is refused.
  // The status is matched with its case, so "Pending" is as unknown as "denied". An empty refresh
  // token and a zero lifetime are kept at this stage; they become absent when the stored token is
  // made.
  const Case cases[] = {
      {R"({"status":"pending","interval":5,"anything":[1]})", PollOutcome{PollStatus::pending, std::nullopt}},
      {R"({"status":"expired"})", PollOutcome{PollStatus::expired, std::nullopt}},
      {R"({"status":"completed","access_token":"a","refresh_token":"","expires_in":0,)" + user + "}",
       PollOutcome{PollStatus::completed, IssuedTokens{"a", "", 0, "42", "Ann"}}},
      {R"({"status":"completed","access_token":"a","refresh_token":"r","expires_in":9,"user":{"user_id":"u-1"}})",
       PollOutcome{PollStatus::completed, IssuedTokens{"a", "r", 9, "u-1", ""}}},
      {R"({"status":"completed","access_token":"a","refresh_token":"r",)" + user + "}", std::nullopt},
      {R"({"status":"completed","access_token":"a","refresh_token":"r","expires_in":9,"user":{"nickname":"n"}})",
       std::nullopt},
      {R"({"status":"completed","access_token":"a","refresh_token":"r","expires_in":9,"user":{"user_id":1,"nickname":null}})",
       std::nullopt},
      {R"({"status":"Pending"})", std::nullopt},
      {R"({"status":"denied"})", std::nullopt},
      {R"({"state":"pending"})", std::nullopt},
      {R"({"status":1})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto got = read_poll_reply(Json::parse(c.body));
    if (c.expected) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, *c.expected);
    } else {
      EXPECT_FALSE(got);
    }
  }
}

// The service may send the id as a number or a string, so the reader takes the JSON text of any
// value and strips the quotes at its ends.
TEST(UserIdText, CompactJsonWithoutOuterQuotes) {
  struct Case {
    std::string json_text;
    std::string expected;
  };
  // Stripping takes every quote at either end, not one pair. The text of the say "hi" row ends in
  // a backslash and two quotes; both quotes go and the backslash stays. Arrays and objects begin
  // with a bracket or brace, so the quotes inside them are kept.
  const Case cases[] = {
      {"42", "42"},
      {R"("abc")", "abc"},
      {"true", "true"},
      {"null", "null"},
      {R"({"a":1})", R"({"a":1})"},
      {R"(["x"])", R"(["x"])"},
      {R"("say \"hi\"")", R"(say \"hi\)"},  // quotes at both ends go, escapes stay
      {R"("")", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json_text);
    EXPECT_EQ(user_id_text(Json::parse(c.json_text)), c.expected);
  }
}

// svc is built from fake and so stands after it; some tests later point it at another address. mem
// comes first, so the store outlives the loop's threads.
struct DeviceFlowTest : ::testing::Test {
  test::MemoryStore mem;
  Loop loop;
  FakeAccountService fake;
  AccountService svc = test::service_at(fake.base_url());

  // A monotonic clock that moves one second forward each time it is read.
  static std::function<std::chrono::steady_clock::time_point()> ticking_clock() {
    // The count sits behind a shared pointer because the clock is copied along with the wait
    // settings, and all the copies must go on from one count. It is atomic since the loop runs on
    // several threads.
    auto t = std::make_shared<std::atomic<std::int64_t>>(0);
    return [t] { return std::chrono::steady_clock::time_point(std::chrono::seconds(t->fetch_add(1))); };
  }
  // Two separate times: clock measures the wait, while now is the wall time an expiry is reckoned
  // from, fixed at 1000. The pause between polls is real but lasts just a millisecond.
  DeviceFlowWait fast_wait() { return {.poll_interval = 1ms, .clock = ticking_clock(), .now = [] { return 1000; }}; }

  Result<AuthToken> complete(DeviceFlowSession session) {
    // New settings for each call, so the clock starts at 0 every time and the number of polls can
    // be worked out from the lifetime.
    auto wait = fast_wait();
    return loop.run([this, session, wait] { return complete_device_flow(svc, session, wait); });
  }
};

TEST_F(DeviceFlowTest, RegistrationSendsClientVersionAndLanguage) {
  auto session = loop.run([this] { return start_device_flow(svc, "en-US"); });
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(session->device_code, "dc-1");
  EXPECT_EQ(session->verification_url, fake.base_url() + "/activate?code=dc-1");
  EXPECT_EQ(session->expires_in_seconds, 600u);
  const auto req = fake.requests("/api/auth/device-register").at(0);
  // An exact comparison: the names, their order and the version are part of what the service
  // receives.
  EXPECT_EQ(req.body, R"({"client_id":"velmora-windows","app_version":"0.6.48","language":"en-US"})");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_FALSE(mem.stored()) << "registration stores nothing";
}

TEST_F(DeviceFlowTest, RegistrationFailures) {
  struct Case {
    AccountReply reply;
    std::string expected;
  };
  // The first two rows go through the error mapping for refused requests. The last two arrive with
  // status 200 but cannot be read as a session: one names the URL twice, the other breaks off
  // before the closing brace.
  const Case cases[] = {
      {AccountReply::error(403, "forbidden_client"),
       "auth error: this client is not allowed by the server (need to add 'velmora-windows' to "
       "vel_device_auth_allowed_clients filter): "},
      {AccountReply::text(503, "down"), "backend error (503): non-JSON error body (4 bytes)"},
      {AccountReply::json({{"device_code", "d"}, {"verification_url", "a"}, {"login_url", "b"}, {"expires_in", 1}}),
       "auth error: bad device-register body: duplicate field `verification_url`"},
      {AccountReply::text(200, "{\"device_code\":\"d\"", "application/json"), "auth error: bad device-register body: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Takes the place of the reply set by the row before.
    fake.on("POST", "/api/auth/device-register", c.reply);
    auto session = loop.run([this] { return start_device_flow(svc, "zh-CN"); });
    ASSERT_FALSE(session);
    EXPECT_TRUE(session.error().display().starts_with(c.expected)) << session.error();
  }
}

TEST_F(DeviceFlowTest, PollIsAGetWithTheCodeOnlyAndSavesOnCompletion) {
  // The replies are handed out in order, one for each poll made below.
  fake.on_sequence("GET", "/api/auth/device-poll",
                   {fake::poll_pending(), fake::poll_completed("at", "", 0, {{"user_id", 7}, {"nickname", "Bo"}})});
  auto pending = loop.run([this] { return poll_device_flow(svc, "c d&e"); });
  ASSERT_TRUE(pending) << pending.error();
  // A pending outcome carries no tokens key at all, not even a null one.
  EXPECT_EQ(pending->to_json().dump(), R"({"status":"pending"})");
  EXPECT_FALSE(mem.stored());

  auto done = loop.run([this] { return poll_device_flow(svc, "c d&e", [] { return 1000; }); });
  ASSERT_TRUE(done) << done.error();
  // The outcome shows the tokens as they were issued, with the empty refresh token and the
  // lifetime of 0. The stored form checked next has null for both.
  EXPECT_EQ(done->to_json().dump(),
            R"({"status":"completed","tokens":{"access_token":"at","refresh_token":"","expires_in_seconds":0,)"
            R"("user_id":"7","user_display_name":"Bo"}})");
  EXPECT_EQ(mem.stored(), R"({"access_token":"at","refresh_token":null,"expires_at":null,"user_display_name":"Bo"})");

  // Covers both polls: the code is sent in the query, encoded, and the body stays empty.
  for (const auto& req : fake.requests("/api/auth/device-poll")) {
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.target, "/api/auth/device-poll?device_code=c+d%26e");
    EXPECT_EQ(req.body, "");
  }
}

TEST_F(DeviceFlowTest, ACompletedPollThatCannotBeSavedFailsAndKeepsTheOldToken) {
  // Put in place before the failure is set, so that there is an earlier sign-in to lose.
  mem.put(test::token("old", "r", std::nullopt));
  fake.on("GET", "/api/auth/device-poll", fake::poll_completed("new", "r2", 60));
  mem.store->fail_next(MemoryCredentialStore::Op::Set, StoreError::platform_failure("locked"));
  auto done = loop.run([this] { return poll_device_flow(svc, "dc"); });
  // The service has already issued the new tokens, yet the poll reports the store's error: the
  // caller must not believe in a sign-in that would be gone after a restart.
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().display(), "keychain error: Platform secure storage failure: locked");
  EXPECT_NE(mem.stored()->find("\"old\""), std::string::npos);
}

TEST_F(DeviceFlowTest, CompleteWaitsThroughPendingAndSaves) {
  fake.on_sequence("GET", "/api/auth/device-poll",
                   {fake::poll_pending(), fake::poll_pending(), fake::poll_completed("at", "rt", 3600)});
  // The lifetime of 600 is far beyond the few ticks used here, so the deadline plays no part.
  auto token = complete({"dc", "u", 600});
  ASSERT_TRUE(token) << token.error();
  // The expiry is the fixed wall time plus the lifetime: 1000 + 3600 = 4600.
  EXPECT_EQ(*token, test::token("at", "rt", 4600, "Test User"));
  EXPECT_EQ(fake.count("/api/auth/device-poll"), 3u);
  // The returned token and the stored one are the same, so the caller does not have to save it
  // again.
  EXPECT_EQ(mem.stored(), *write_auth_token_json(*token));
}

TEST_F(DeviceFlowTest, CompleteEndings) {
  struct Case {
    const char* name;
    std::vector<AccountReply> replies;
    std::uint64_t expires_in_seconds;
    std::string expected;
    std::size_t polls;
  };
  // The deadline is looked at after a pending reply, not before the poll, so even a lifetime of 0
  // gets one poll. With 3 s the clock reads 0 at the start and 1, 2, 3 after the replies, and the
  // third meets the deadline. A row with one pending reply relies on the fake repeating its last
  // one. An error reply or an unknown status ends the wait at once, however much time is left.
  const Case cases[] = {
      {"no time at all: one poll", {fake::poll_pending()}, 0, "auth error: device_code expired (client clock)", 1},
      {"pending until the deadline", {fake::poll_pending()}, 3, "auth error: device_code expired (client clock)", 3},
      {"the service says expired", {fake::poll_pending(), fake::poll_expired()}, 600, "auth error: device_code expired", 2},
      {"expired is taken even past the deadline", {fake::poll_expired()}, 0, "auth error: device_code expired", 1},
      {"an error reply stops at once",
       {fake::poll_pending(), AccountReply::error(400, "invalid_device_code", "unknown")},
       600,
       "auth error: invalid device_code: unknown",
       2},
      {"an unknown status stops at once",
       {fake::AccountReply::json({{"status", "denied"}})},
       600,
       "auth error: bad device-poll body: unknown variant `denied`",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A service of its own for each row, so that the count of polls starts at zero; svc has to be
    // pointed at it before the call.
    FakeAccountService local;
    local.on_sequence("GET", "/api/auth/device-poll", c.replies);
    svc = test::service_at(local.base_url());
    auto token = complete({"dc", "u", c.expires_in_seconds});
    ASSERT_FALSE(token);
    EXPECT_TRUE(token.error().display().starts_with(c.expected)) << token.error();
    EXPECT_EQ(local.count("/api/auth/device-poll"), c.polls);
  }
  // Checked once for all the rows: no failed ending leaves a token behind.
  EXPECT_FALSE(mem.stored());
}

// A service that cannot be reached is treated differently from one that answers with an error: the
// wait goes on, since the connection may come back while the code is still valid.
TEST_F(DeviceFlowTest, UnreachableServiceIsRetriedUntilTheDeadline) {
  vel::testing::LogCapture logs;
  svc = test::service_at("http://127.0.0.1:" + std::to_string(test::closed_port()));
  // The ticking clock reads 0 for the start; after each failure it reads 1, 2, ... so with a
  // lifetime of 4 s the fourth failure meets the deadline and is returned.
  auto token = complete({"dc", "u", 4});
  ASSERT_FALSE(token);
  // At the deadline the connection error itself is returned, not "device_code expired", so the
  // user learns the real cause.
  EXPECT_TRUE(token.error().display().starts_with("backend unreachable: connect failed: ")) << token.error();
  const auto retries =
      logs.find("vel_core::auth::device_flow", spdlog::level::debug, "device-flow poll transient error; retrying");
  // One fewer than the four failures, because the last one is returned and not logged as a retry.
  ASSERT_EQ(retries.size(), 3u);
  EXPECT_NE(retries[0].message.find("msg=backend unreachable: connect failed: "), std::string::npos)
      << retries[0].message;
}

}  // namespace
}  // namespace vel::auth
