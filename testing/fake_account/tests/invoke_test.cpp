// The sign-in and account commands through vel-invoke, the built executable, which reaches the
// fake account service only through VEL_AUTH_BASE_URL (and keeps the token in the Secret Service
// under a service name of this test's own).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vel/testing/fake_account.hpp"
#include "vel/testing/support.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vel::testing::FakeAccountService;
using vel::testing::TempDir;

// Runs vel-invoke with `script` on standard input and the test's environment plus `env`;
// answers its standard output by line.
std::vector<std::string> run_invoke(const TempDir& dir, const std::string& script,
                                    const std::vector<std::string>& env_extra) {
  vel::testing::write_file(dir / "script", script);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string var(*e);
    bool replaced = false;
    for (const auto& x : env_extra) replaced = replaced || var.starts_with(x.substr(0, x.find('=') + 1));
    if (!replaced) env.push_back(var);
  }
  env.insert(env.end(), env_extra.begin(), env_extra.end());
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  const std::string in = (dir / "script").string(), out = (dir / "out").string(), err = (dir / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = VEL_INVOKE_EXE;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_GT(pid, 0);
  if (pid <= 0) return {};

  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << vel::testing::read_file(dir / "err");
  std::vector<std::string> lines;
  std::istringstream text(vel::testing::read_file(dir / "out"));
  for (std::string l; std::getline(text, l);) lines.push_back(l);
  return lines;
}

TEST(VelInvokeAccount, SignInUseRefreshAndSignOutThroughTheCommandTable) {
  FakeAccountService fake({.pending_polls = 0, .token_lifetime = 0});
  TempDir dir;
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
                              {"VEL_AUTH_BASE_URL=" + fake.base_url() + "/", "VEL_KEYRING_SERVICE=" + service,
                               "VEL_DATA_DIR=" + (dir / "data").string(), "VEL_GATEWAY_URL=ws://127.0.0.1:1",
                               "OPENCLAW_STATE_DIR=" + (dir / "state").string(), "LANG=en_US.UTF-8", "NO_COLOR=1"});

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
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    if (!expected[i].empty()) {
      EXPECT_EQ(out[i], expected[i]);
    }
  }
  const auto profile = json::parse(out[6]);
  EXPECT_EQ(profile["ok"], true);
  EXPECT_EQ(profile["value"], vel::testing::FakeAccountOptions{}.profile);
  const auto billing = json::parse(out[7]);
  EXPECT_EQ(billing["value"], vel::testing::FakeAccountOptions{}.keys_billing);

  // What went over the wire: the base's trailing slash dropped, the bearer of the sign-in, the
  // locale from LANG.
  const auto register_body = json::parse(fake.requests("/api/auth/device-register").at(0).body);
  EXPECT_EQ(register_body["language"], "en-US");
  EXPECT_EQ(fake.requests("/api/user/profile").at(0).bearer(), "at-2");
  EXPECT_EQ(fake.requests("/api/user/keys-billing").at(0).bearer(), "at-2");
  EXPECT_EQ(fake.count("/api/auth/refresh"), 1u);
}

}  // namespace
