// The sign-in and account commands through vel-invoke, the built executable, which reaches the
// fake account service only through VEL_AUTH_BASE_URL (and keeps the token in the Secret Service
// under a service name of this test's own).

#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vel/testing/fake_account.hpp"
#include "vel/testing/program_run.hpp"
#include "vel/testing/support.hpp"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using vel::testing::FakeAccountService;
using vel::testing::TempDir;

// Runs vel-invoke with `script` on standard input and the test's environment plus `env`;
// answers its standard output by line.
std::vector<std::string> run_invoke(const TempDir& dir, const std::string& script,
                                    const std::vector<std::pair<std::string, std::string>>& env) {
  const auto run = vel::testing::run_program(VEL_INVOKE_EXE, dir, script, env, 60s);
  // Holds for scripts with failing commands too: a command that fails says so on its output line.
  // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return run.out;
}

// Walks one account through sign-in, use, refresh, a second sign-in and sign-out in a single
// process. The fake numbers codes and tokens from one counter, which makes the literals in the
// script predictable: dc-1, at-2 and rt-2 for the first sign-in, at-3 and rt-3 for the refresh,
// dc-4, then at-5 and rt-5. A command added in between that registers, signs in or refreshes
// shifts the later numbers.
TEST(VelInvokeAccount, SignInUseRefreshAndSignOutThroughTheCommandTable) {
  // With no pending answers the first poll completes. A lifetime of 0 reaches the client as
  // expires_in 0, and the stored session is then expected to show expires_at null.
  FakeAccountService fake({.pending_polls = 0, .token_lifetime = 0});
  TempDir dir;
  // The process id keeps runs at the same time from sharing a stored token.
  const std::string service = "vel-fake-account-invoke-" + std::to_string(::getpid());
  const std::string script =
      "is_authenticated\n"
      "current_auth_token\n"
      "account_profile\n"
      "start_device_flow\n"
      "poll_device_flow {\"deviceCode\":\"dc-1\"}\n"
      "is_authenticated\n"
      "account_profile\n"
      "account_keys_billing\n"
      "refresh_session_if_needed\n"
      "refresh_access_token {\"refreshToken\":\"rt-2\"}\n"
      "start_device_flow\n"
      "complete_device_flow {\"session\":{\"device_code\":\"dc-4\",\"login_url\":\"u\",\"expires_in\":60}}\n"
      "current_auth_token\n"
      "logout\n"
      "logout\n"
      "is_authenticated\n"
      "refresh_session_if_needed\n"
      "poll_device_flow {}\n";
  const auto out = run_invoke(dir, script,
                              {{"VEL_AUTH_BASE_URL", fake.base_url() + "/"},
                               {"VEL_KEYRING_SERVICE", service},
                               {"VEL_DATA_DIR", (dir / "data").string()},
                               {"VEL_GATEWAY_URL", "ws://127.0.0.1:1"},
                               {"OPENCLAW_STATE_DIR", (dir / "state").string()},
                               {"LANG", "en_US.UTF-8"},
                               {"NO_COLOR", "1"}});

  // The session as the commands print it. The fake's refresh reply names no user, so "Test User"
  // beside at-3 shows that the name from the sign-in is kept.
  auto token = [](const std::string& at, const std::string& rt) {
    return R"({"access_token":")" + at + R"(","refresh_token":")" + rt +
           R"(","expires_at":null,"user_display_name":"Test User"})";
  };
  auto ok = [](const std::string& command, const std::string& value) {
    return R"({"command":")" + command + R"(","ok":true,"value":)" + value + "}";
  };
  const std::string session1 = R"({"device_code":"dc-1","verification_url":")" + fake.base_url() +
                               R"(/activate?code=dc-1","expires_in_seconds":600})";
  const std::string session4 = R"({"device_code":"dc-4","verification_url":")" + fake.base_url() +
                               R"(/activate?code=dc-4","expires_in_seconds":600})";
  // One entry for each command of the script, in the same order; the loop below skips an empty
  // one.
  const std::vector<std::string> expected = {
      ok("is_authenticated", "false"),
      ok("current_auth_token", "null"),
      R"({"command":"account_profile","ok":false,"error":"not authenticated"})",
      ok("start_device_flow", session1),
      ok("poll_device_flow", R"({"status":"completed","tokens":{"access_token":"at-2","refresh_token":"rt-2",)"
                             R"("expires_in_seconds":0,"user_id":"42","user_display_name":"Test User"}})"),
      ok("is_authenticated", "true"),
      "",  // the profile: compared as JSON below
      "",  // keys and billing: the same
      ok("refresh_session_if_needed", token("at-2", "rt-2")),
      ok("refresh_access_token", token("at-3", "rt-3")),
      ok("start_device_flow", session4),
      ok("complete_device_flow", token("at-5", "rt-5")),
      ok("current_auth_token", token("at-5", "rt-5")),
      ok("logout", "null"),
      ok("logout", "null"),
      ok("is_authenticated", "false"),
      ok("refresh_session_if_needed", "null"),
      R"({"command":"poll_device_flow","ok":false,"error":"invalid args `deviceCode` for command `poll_device_flow`: )"
      R"(command poll_device_flow missing required key deviceCode"})",
  };
  // ASSERT, since the code below indexes out by position and must not run on a shorter one.
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    if (!expected[i].empty()) {
      EXPECT_EQ(out[i], expected[i]);
    }
  }
  // Parsed, so that the order of keys does not matter.
  const auto profile = Json::parse(out[6]);
  EXPECT_EQ(profile["ok"], true);
  // The fake was built with its profile and billing data left at their defaults, so a
  // default-constructed options object holds what it served.
  EXPECT_EQ(profile["value"], vel::testing::FakeAccountOptions{}.profile);
  const auto billing = Json::parse(out[7]);
  EXPECT_EQ(billing["value"], vel::testing::FakeAccountOptions{}.keys_billing);

  // What went over the wire: the base's trailing slash dropped, the bearer of the sign-in, the
  // locale from LANG.
  const auto register_body = Json::parse(fake.requests("/api/auth/device-register").at(0).body);
  EXPECT_EQ(register_body["language"], "en-US");
  // The first recorded request already bears at-2, so the account_profile before the sign-in
  // failed without reaching the service.
  EXPECT_EQ(fake.requests("/api/user/profile").at(0).bearer(), "at-2");
  EXPECT_EQ(fake.requests("/api/user/keys-billing").at(0).bearer(), "at-2");
  // The one refresh belongs to refresh_access_token; neither refresh_session_if_needed sent a
  // request.
  EXPECT_EQ(fake.count("/api/auth/refresh"), 1u);
}

}  // namespace
