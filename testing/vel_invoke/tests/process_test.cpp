// vel-invoke as reviewers run it: the built executable, a script on standard input, the
// environment of the test plus the variables start-up reads.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vel/testing/fake_gateway.hpp"
#include "vel/testing/ports.hpp"
#include "vel/testing/program_run.hpp"
#include "vel/testing/support.hpp"

namespace {

using namespace std::chrono_literals;
using vel::testing::FakeGateway;
using vel::testing::TempDir;

using InvokeRun = vel::testing::ProgramRun;

// The process id keeps test processes running side by side apart, and the counter keeps calls
// within one process apart: process 4242 gets names ending in 4242-0, then 4242-1.
std::string unique_service() {
  static std::atomic<int> n{0};
  return "vel-invoke-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
}

// Runs vel-invoke with `script` as its standard input and the test's environment with
// `overrides` replacing or adding variables; killed after `limit`.
InvokeRun run_invoke(const TempDir& dir, const std::string& script,
                     const std::vector<std::pair<std::string, std::string>>& overrides,
                     std::chrono::seconds limit = 60s) {
  return vel::testing::run_program(VEL_INVOKE_EXE, dir, script, overrides, limit);
}

// Data and state folders lie inside the test's temporary folder, and each call makes a new keyring
// service name, so runs do not share stored state. VEL_DATA_DIR must stay first, because the test
// of a failing start replaces entry 0.
std::vector<std::pair<std::string, std::string>> env_for(const TempDir& dir, const std::string& gateway_url) {
  return {{"VEL_DATA_DIR", (dir / "data").string()},
          {"VEL_GATEWAY_URL", gateway_url},
          {"VEL_KEYRING_SERVICE", unique_service()},
          {"OPENCLAW_STATE_DIR", (dir / "state").string()},
          {"VEL_LOG", "debug"},
          {"NO_COLOR", "1"}};
}

// Sends one script through the whole program and checks the answers by position. The order of the
// script matters: the status lines show the connection state left by the connect and disconnect
// lines before them.
TEST(VelInvoke, RunsAScriptLineByLine) {
  FakeGateway gw;
  TempDir dir;
  const std::string script =
      "# connect, reuse, disconnect\n"
      "\n"
      "gateway_status\n"
      "connect_gateway {}\n"
      "connect_gateway\n"
      "  gateway_status   {\"extra\":[1,2]}  \n"
      "no_such_command {\"a\":1}\n"
      "Gateway_status\n"
      "gateway_status {\"a\":\n"
      "wait-event chat:event 30\n"
      "wait-event chat:event 0 final\n"
      "sleep 5\n"
      "sleep soon\n"
      "wait-event chat:event\n"
      "disconnect_gateway\n"
      "gateway_status";  // no newline at the end
  InvokeRun r = run_invoke(dir, script, env_for(dir, gw.url()));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Sixteen script lines give thirteen answers: the comment, the blank line and the good "sleep 5"
  // print nothing. An ASSERT, because the loop below indexes r.out.
  ASSERT_EQ(r.out.size(), 13u) << r.err;
  const std::vector<std::string> expected = {
      R"({"command":"gateway_status","ok":true,"value":{"kind":"disconnected"}})",
      R"({"command":"connect_gateway","ok":true,"value":{"kind":"connected"}})",
      R"({"command":"connect_gateway","ok":true,"value":{"kind":"connected"}})",
      R"({"command":"gateway_status","ok":true,"value":{"kind":"connected"}})",
      R"({"command":"no_such_command","ok":false,"error":"Command no_such_command not found"})",
      R"({"command":"Gateway_status","ok":false,"error":"Command Gateway_status not found"})",
      "",  // the bad JSON: checked below
      R"({"wait":"chat:event","ok":false})",
      R"({"wait":"chat:event","ok":false})",
      R"({"command":"sleep","ok":false,"error":"usage: sleep <ms>"})",
      R"({"command":"wait-event","ok":false,"error":"usage: wait-event <name> <timeout ms> [<text>]"})",
      R"({"command":"disconnect_gateway","ok":true,"value":{"kind":"disconnected"}})",
      R"({"command":"gateway_status","ok":true,"value":{"kind":"disconnected"}})",
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    // Only the start of this answer is compared; what follows the colon is the detail of the parse
    // error.
    if (i == 6) {
      EXPECT_TRUE(r.out[i].starts_with(
          R"({"command":"gateway_status","ok":false,"error":"invalid JSON args for command `gateway_status`: )"))
          << r.out[i];
      continue;
    }
    EXPECT_EQ(r.out[i], expected[i]);
  }
  // The script connects twice, yet the gateway must have counted a single handshake.
  EXPECT_EQ(gw.handshakes(), 1u) << "the second connect reused the connection";
  // Debug logging was on: it went to standard error, none of it to standard output.
  EXPECT_NE(r.err.find("vel_invoke"), std::string::npos) << r.err;
}

using vel::testing::closed_port;

// A failed connect is answered as a line of output and does not end the run: the next command is
// still answered, and the exit code stays 0.
TEST(VelInvoke, AnUnreachableGatewayIsAFailedCommand) {
  TempDir dir;
  InvokeRun r = run_invoke(dir, "connect_gateway\ngateway_status\n",
                     env_for(dir, "ws://127.0.0.1:" + std::to_string(closed_port())));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.out.size(), 2u) << r.err;
  auto failed = nlohmann::json::parse(r.out[0]);
  EXPECT_EQ(failed["command"], "connect_gateway");
  EXPECT_EQ(failed["ok"], false);
  EXPECT_TRUE(failed["error"].get<std::string>().starts_with("backend unreachable: ")) << r.out[0];
  // Exactly command, ok and error, so a failed call carries no value key.
  EXPECT_EQ(failed.size(), 3u);
  EXPECT_EQ(r.out[1], R"({"command":"gateway_status","ok":true,"value":{"kind":"disconnected"}})");
}

// The address holds private text in its user part, query and fragment, and the log may show only
// scheme, host, port and path.
TEST(VelInvoke, TheGatewayAddressIsLoggedWithoutItsCredentials) {
  TempDir dir;
  const std::string port = std::to_string(closed_port());
  InvokeRun r = run_invoke(dir, "gateway_status\n",
                           env_for(dir, "ws://ann:hunter2@127.0.0.1:" + port + "/gw?token=s3cret#fr4g"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The blank after the path is part of the check: the log line goes on with data_dir there, so
  // nothing may follow the path. The host directly after the scheme shows that the user name is
  // gone too.
  EXPECT_NE(r.err.find("starting vel-invoke gateway_url=ws://127.0.0.1:" + port + "/gw "), std::string::npos) << r.err;
  // Searches all of standard error, with debug logging on, and not just the starting line.
  for (const char* secret : {"hunter2", "s3cret", "fr4g"}) EXPECT_EQ(r.err.find(secret), std::string::npos) << secret;
}

// When the core cannot be made, main returns 1 before it reads any input, so the command in the
// script gets no answer and standard output stays empty.
TEST(VelInvoke, ACoreThatCannotStartEndsTheRunWithTheFatalText) {
  TempDir dir;
  // A plain file stands where the data folder should be, so the folder cannot be created.
  vel::testing::write_file(dir / "not-a-folder", "x");
  auto env = env_for(dir, "ws://127.0.0.1:1");
  env[0].second = (dir / "not-a-folder").string();  // VEL_DATA_DIR
  InvokeRun r = run_invoke(dir, "gateway_status\n", env);
  EXPECT_NE(r.exit_code, 0);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(r.out.empty()) << r.out.front();
  EXPECT_NE(r.err.find("vel-core failed to initialize \u2014 fatal: Internal(\"create data_dir "), std::string::npos)
      << r.err;
}

}  // namespace
