// The sign-in and account commands through the command table, against the fake account service
// (reached through VEL_AUTH_BASE_URL, as start-up reads it) and the real Secret Service.

#include <future>
#include <set>

#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "vel/auth/auth_token.hpp"
#include "vel/testing/fake_account.hpp"
#include "vel/testing/ports.hpp"

namespace vel::commands {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using vel::testing::AccountReply;
using vel::testing::FakeAccountService;
using vel::testing::ScopedEnv;

using vel::testing::closed_port;

// A harness whose core reaches the account service at `base_url`; signs out at the end.
struct AuthHarness {
  // The variable must be set before the harness starts its core. Members are built in declaration
  // order, so env has to stay above h.
  explicit AuthHarness(const std::string& base_url) : env("VEL_AUTH_BASE_URL", base_url.c_str()) {}
  // The destructor body runs before the members go, so the token is deleted while the harness
  // still stands. Deleting matters because the credential store outlives the test, and a leftover
  // token would sign the next one in.
  ~AuthHarness() { (void)auth::delete_auth_token(); }
  ScopedEnv env;
  test::CommandHarness h{"ws://127.0.0.1:1"};
};

// Puts success and failure into one comparable string. A JSON string keeps its quotes, so the text
// s shows as "s", and a null answer shows as the word null.
std::string shown(const CommandResult& r) { return r ? r->dump() : "error: " + r.error().display(); }

TEST(AccountCommands, PassTheServiceReplyThroughOrItsFailure) {
  FakeAccountService fake;
  AuthHarness a(fake.base_url());
  struct Case {
    const char* name;
    bool signed_in;
    AccountReply reply;
    std::string expected;  // exact, or a prefix when it ends in "…"
  };
  // Any valid JSON is passed on, not just objects, but re-serialized: the object row loses its
  // blanks and comes out with a before b. A successful status with an unparsable body counts as
  // unreachable, while an error status keeps its body as text, with an invalid byte replaced by
  // U+FFFD.
  const Case cases[] = {
      {"no token", false, AccountReply::json({{"a", 1}}), "error: not authenticated"},
      {"array", true, AccountReply::text(200, "[1]", "application/json"), "[1]"},
      {"number", true, AccountReply::text(200, "7"), "7"},
      {"string", true, AccountReply::text(200, "\"s\""), "\"s\""},
      {"object", true, AccountReply::text(200, R"( {"b":[true,null],"a":1.5} )"), R"({"a":1.5,"b":[true,null]})"},
      {"empty body", true, AccountReply::text(200, ""), "error: backend unreachable: …"},
      {"not JSON", true, AccountReply::text(200, "<html>"), "error: backend unreachable: …"},
      {"401", true, AccountReply::text(401, "nope"), "error: backend error (401): nope"},
      {"service error body", true, AccountReply::error(500, "internal", "boom"),
       R"(error: backend error (500): {"error":"internal","message":"boom"})"},
      {"not UTF-8", true, AccountReply::text(502, "bad\xFF"), "error: backend error (502): bad\xEF\xBF\xBD"},
  };
  for (const char* command : {"account_profile", "account_keys_billing"}) {
    // Both commands run through the same table, so they are held to identical behaviour and differ
    // only in the path they ask for.
    const std::string path = std::string(command) == "account_profile" ? "/api/user/profile" : "/api/user/keys-billing";
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.name);
      (void)auth::delete_auth_token();
      // Each case stores its own access token, such as "at-401", so the bearer check below cannot
      // be met by a token left from an earlier case. With an expiry of 1 second after the epoch, a
      // command that looked at expiry would have reason to refresh.
      const auth::AuthToken stored{"at-" + std::string(c.name), std::nullopt, 1, "Ann"};  // long expired
      if (c.signed_in) {
        ASSERT_TRUE(auth::save_auth_token(stored));
      }
      fake.on("GET", path, c.reply);
      // The fake keeps its requests across cases, so only the difference from this count tells
      // what the present case sent.
      const auto before = fake.count(path);

      const std::string got = shown(a.h.run(command));
      // The ellipsis takes three bytes in UTF-8, so cutting three from the size leaves exactly the
      // prefix to compare.
      if (c.expected.ends_with("…"))
        EXPECT_TRUE(got.starts_with(c.expected.substr(0, c.expected.size() - 3))) << got;
      else
        EXPECT_EQ(got, c.expected);

      const auto sent = fake.requests(path);
      // The case without a token must fail before anything is sent, and the others must send
      // exactly one request: no retry after a 401 or a 5xx.
      ASSERT_EQ(sent.size() - before, c.signed_in ? 1u : 0u);
      if (!c.signed_in) continue;
      EXPECT_EQ(sent.back().bearer(), stored.access_token) << "the stored token, as it is";
      auto after = auth::load_auth_token();
      ASSERT_TRUE(after && *after);
      // Compares the whole record, so even the 401 case must leave the stored token as it was.
      EXPECT_EQ(**after, stored) << "no refresh, no sign-out";
    }
  }
  // Checked once for all 20 runs, ten cases for each of the two commands.
  EXPECT_EQ(fake.count("/api/auth/refresh"), 0u);
}

TEST(AccountCommands, BaseWithSlashesAndARefusedPort) {
  FakeAccountService fake;
  {
    // The base ends in two slashes and the path begins with one, yet the request target must carry
    // a single slash. The block ends this harness before the next one sets the same environment
    // variable.
    AuthHarness a(fake.base_url() + "//");
    const auto pair = fake.issue_tokens();
    ASSERT_TRUE(auth::save_auth_token({pair.access_token, pair.refresh_token, std::nullopt, "Ann"}));
    auto profile = a.h.run("account_profile");
    ASSERT_TRUE(profile) << profile.error();
    EXPECT_EQ(fake.requests().back().target, "/api/user/profile");
  }
  // A port with no listener makes the connection itself fail, which is reported with its own
  // "connect failed" reason, unlike the bad-body cases above.
  AuthHarness refused("http://127.0.0.1:" + std::to_string(closed_port()));
  ASSERT_TRUE(auth::save_auth_token({"at", std::nullopt, std::nullopt, "Ann"}));
  const std::string got = shown(refused.h.run("account_keys_billing"));
  EXPECT_TRUE(got.starts_with("error: backend unreachable: connect failed: ")) << got;
}

TEST(RefreshCommands, TenConcurrentChecksOfADueTokenMakeOneRequest) {
  FakeAccountService fake;
  AccountReply slow = vel::testing::refreshed("at-new", "rt-new", 3600);
  // The delay holds the first refresh open long enough for the other calls to arrive while it is
  // in flight; with an instant reply they might simply find the new token stored.
  slow.delay = 50ms;
  fake.on("POST", "/api/auth/refresh", slow);
  AuthHarness a(fake.base_url());
  // The token has not expired yet: 100 seconds of life left already counts as due, so the check
  // refreshes ahead of time.
  const auth::AuthToken due{"at-old", "rt-old", auth::unix_seconds_now() + 100, "Ann"};
  ASSERT_TRUE(auth::save_auth_token(due));

  std::vector<std::future<CommandResult>> calls;
  for (int i = 0; i < 10; ++i)
    calls.push_back(std::async(std::launch::async, [&a] { return a.h.run("refresh_session_if_needed"); }));
  // Equal answers collapse in the set, so a size of one means that all ten callers got the same
  // result, including those that sent no request.
  std::set<std::string> answers;
  for (auto& c : calls) answers.insert(shown(c.get()));

  ASSERT_EQ(answers.size(), 1u);
  const auto token = Json::parse(*answers.begin());
  EXPECT_EQ(token["access_token"], "at-new");
  EXPECT_EQ(token["refresh_token"], "rt-new");
  EXPECT_EQ(token["user_display_name"], "Ann");
  EXPECT_EQ(fake.count("/api/auth/refresh"), 1u);
  // The request body holds the old refresh token and nothing else. Comparing parsed JSON keeps the
  // check free of key order and spacing.
  EXPECT_EQ(Json::parse(fake.requests("/api/auth/refresh").at(0).body), Json({{"refresh_token", "rt-old"}}));
  auto stored = auth::load_auth_token();
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->access_token, "at-new");

  // The service refuses the new refresh token too: the next due check signs out.
  fake.on("POST", "/api/auth/refresh", AccountReply::error(401, "invalid_refresh_token"));
  // Saving the token again with an expiry of now makes it due; the one just refreshed has about an
  // hour left and would not be.
  ASSERT_TRUE(auth::save_auth_token({"at-new", "rt-new", auth::unix_seconds_now(), "Ann"}));
  // A refused refresh is not an error of this command: it answers null, and the next line shows
  // that the session is gone.
  EXPECT_EQ(shown(a.h.run("refresh_session_if_needed")), "null");
  EXPECT_EQ(shown(a.h.run("is_authenticated")), "false");
  EXPECT_EQ(shown(a.h.run("refresh_access_token", {{"refreshToken", "rt-new"}})), "error: not authenticated");
}

TEST(TokenCommands, StoredTokenAsIsAndItsFailures) {
  FakeAccountService fake;
  AuthHarness a(fake.base_url());
  const std::string expired =
      R"({"access_token":"a","refresh_token":null,"expires_at":5,"user_display_name":"Ann"})";
  ASSERT_TRUE(auth::save_auth_token({"a", std::nullopt, 5, "Ann"}));
  EXPECT_EQ(shown(a.h.run("is_authenticated")), "true") << "expiry is not looked at";
  // The absent refresh token is written out as null rather than left out, and the past expiry of 5
  // is returned unchanged.
  EXPECT_EQ(shown(a.h.run("current_auth_token")), expired);

  auto entry = auth::open_credential_entry(auth::kAuthTokenAccount);
  ASSERT_TRUE(entry);
  // Writes to the credential entry directly, because save_auth_token takes a complete token and
  // could not store a record that lacks fields.
  ASSERT_TRUE(entry->write(R"({"access_token":"a"})"));
  EXPECT_EQ(shown(a.h.run("is_authenticated")), "false") << "an unreadable token counts as none";
  // The same broken record is an error here, though is_authenticated just answered false. Column
  // 20 is the closing brace of the 20-character text, where the parser learns that the field is
  // missing.
  EXPECT_EQ(shown(a.h.run("current_auth_token")),
            "error: internal error: json: missing field `user_display_name` at line 1 column 20");
  // Signing out must work on a record that cannot be read, and again when nothing is stored; both
  // times the answer is null.
  EXPECT_EQ(shown(a.h.run("logout")), "null");
  EXPECT_EQ(shown(a.h.run("logout")), "null");
  EXPECT_EQ(shown(a.h.run("current_auth_token")), "null");
  EXPECT_EQ(fake.requests().size(), 0u);
}

TEST(SignInCommands, ArgumentsAreReadBeforeAnythingIsSent) {
  FakeAccountService fake;
  AuthHarness a(fake.base_url());
  struct Case {
    const char* command;
    Json args;
    std::string expected;
  };
  // The fourth row gives both verification_url and login_url: they are two names for one field, so
  // having both is a duplicate, even with equal values. The third row shows that the lifetime
  // field is required, and is reported under its longer name.
  const Case cases[] = {
      {"poll_device_flow", {{"deviceCode", 5}}, "invalid args `deviceCode` for command `poll_device_flow`: "},
      {"complete_device_flow", Json::object(),
       "invalid args `session` for command `complete_device_flow`: command complete_device_flow missing required key "
       "session"},
      {"complete_device_flow", {{"session", {{"device_code", "d"}, {"verification_url", "u"}}}},
       "invalid args `session` for command `complete_device_flow`: missing field `expires_in_seconds`"},
      {"complete_device_flow",
       {{"session", {{"device_code", "d"}, {"verification_url", "u"}, {"login_url", "u"}, {"expires_in", 1}}}},
       "invalid args `session` for command `complete_device_flow`: duplicate field `verification_url`"},
      {"refresh_access_token", {{"refreshToken", nullptr}}, "invalid args `refreshToken` for command "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const std::string got = shown(a.h.run(c.command, c.args));
    // Only the beginning is compared, since some rows stop before the reason that follows the
    // prefix.
    EXPECT_TRUE(got.starts_with("error: " + c.expected)) << got;
  }
  // Counts requests to any path, so a bad argument in any row must have been refused before the
  // network was touched.
  EXPECT_EQ(fake.requests().size(), 0u);
}

}  // namespace
}  // namespace vel::commands
