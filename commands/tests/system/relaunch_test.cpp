// Restarting the program: the relauncher outlives the process that starts it and runs the
// program again only once that process has ended. The program here is a small probe that
// restarts itself and, started again, writes what it saw.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vel/platform/relaunch.hpp"
#include "vel/testing/child_process.hpp"
#include "vel/testing/support.hpp"

namespace vel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using vel::testing::ChildProcess;

// `program` with `args` and the test's environment; ended with the test at the latest.
ChildProcess spawn(const fs::path& program, std::vector<std::string> args) {
  auto child = ChildProcess::spawn({.program = program, .args = std::move(args), .env = vel::testing::inherited_env()});
  if (!child) throw std::runtime_error(child.error().display());
  return std::move(*child);
}

// The exit code once it has ended (reaped here); -1 when a signal ended it.
int wait_exit(ChildProcess& child) {
  auto status = child.wait_for(60s);
  EXPECT_TRUE(status) << "still running";
  return status && status->exited() ? status->code : -1;
}

// The marker's key=value lines, once it appears (empty when it never does).
std::map<std::string, std::string> await_marker(const fs::path& marker, std::chrono::seconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  std::map<std::string, std::string> fields;
  if (!fs::exists(marker)) return fields;
  std::istringstream in(vel::testing::read_file(marker));
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

class Relaunch : public ::testing::Test {
 protected:
  vel::testing::TempDir dir_;
  fs::path marker_ = dir_ / "marker";
  vel::testing::ScopedEnv marker_env_{"VEL_RELAUNCH_MARKER", marker_.c_str()};
};

TEST_F(Relaunch, RestartAppRunsTheProgramAgainAfterItEnded) {
  ChildProcess probe = spawn(VEL_RELAUNCH_PROBE, {"restart"});
  EXPECT_EQ(wait_exit(probe), 0);  // restart_app ended the process with code 0

  auto seen = await_marker(marker_);
  ASSERT_FALSE(seen.empty()) << "the program was not started again";
  EXPECT_EQ(seen["args"], "0");            // started again without arguments
  EXPECT_EQ(seen["original_alive"], "0");  // only after the old process had ended
  EXPECT_NE(seen["ppid"], std::to_string(::getpid()));  // not our child, nor the old process's
  EXPECT_NE(seen["ppid"], std::to_string(probe.pid()));
  EXPECT_NE(seen["sid"], std::to_string(::getsid(0)));  // in a session of its own
}

// Started again, the program gets the environment the user gave it, not the variables it set
// for itself: it then sets them anew, and keeps them from the user's programs as before.
TEST_F(Relaunch, TheProgramStartedAgainGetsTheUsersEnvironment) {
  const struct {
    const char* name;
    const char* users;  // MALLOC_ARENA_MAX as the user started the program
    const char* seen;
  } cases[] = {
      {"the program set it", nullptr, "unset"},
      {"the user set it", "4", "4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(marker_);
    vel::testing::ScopedEnv users("MALLOC_ARENA_MAX", c.users);
    ChildProcess probe = spawn(VEL_RELAUNCH_PROBE, {"restart"});
    EXPECT_EQ(wait_exit(probe), 0);
    auto seen = await_marker(marker_);
    ASSERT_FALSE(seen.empty()) << "the program was not started again";
    EXPECT_EQ(seen["arena"], c.seen);
  }
}

TEST_F(Relaunch, WaitsUntilTheProcessItOutlivesHasEnded) {
  ChildProcess sleeper = spawn("/usr/bin/sleep", {"1"});
  vel::testing::ScopedEnv original("VEL_RELAUNCH_ORIGINAL_PID", std::to_string(sleeper.pid()).c_str());
  ASSERT_TRUE(spawn_relauncher({.exe = VEL_RELAUNCH_PROBE, .wait_for = sleeper.pid(), .max_wait = 20s}));
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(marker_));  // still waiting: the sleeper runs for a second

  auto seen = await_marker(marker_);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen["original_alive"], "0");  // an ended, unreaped process counts as gone
  EXPECT_EQ(wait_exit(sleeper), 0);
}

TEST_F(Relaunch, StartsAnywayWhenTheWaitRunsOut) {
  ChildProcess sleeper = spawn("/usr/bin/sleep", {"30"});
  vel::testing::ScopedEnv original("VEL_RELAUNCH_ORIGINAL_PID", std::to_string(sleeper.pid()).c_str());
  ASSERT_TRUE(spawn_relauncher({.exe = VEL_RELAUNCH_PROBE, .wait_for = sleeper.pid(), .max_wait = 100ms}));
  auto seen = await_marker(marker_);
  sleeper.kill();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen["original_alive"], "1");
}

}  // namespace
}  // namespace vel::platform
