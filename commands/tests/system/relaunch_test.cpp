// Restarting the program: the relauncher outlives the process that starts it and runs the
// program again only once that process has ended. The program here is a small probe that
// restarts itself and, started again, writes what it saw.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vel/platform/relaunch.hpp"
#include "vel/testing/support.hpp"

extern char** environ;

namespace vel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
  const pid_t probe = spawn({VEL_RELAUNCH_PROBE, "restart"});
  EXPECT_EQ(wait_exit(probe), 0);  // restart_app ended the process with code 0

  auto seen = await_marker(marker_);
  ASSERT_FALSE(seen.empty()) << "the program was not started again";
  EXPECT_EQ(seen["args"], "0");            // started again without arguments
  EXPECT_EQ(seen["original_alive"], "0");  // only after the old process had ended
  EXPECT_NE(seen["ppid"], std::to_string(::getpid()));  // not our child, nor the old process's
  EXPECT_NE(seen["ppid"], std::to_string(probe));
  EXPECT_NE(seen["sid"], std::to_string(::getsid(0)));  // in a session of its own
}

TEST_F(Relaunch, WaitsUntilTheProcessItOutlivesHasEnded) {
  const pid_t sleeper = spawn({"sleep", "1"});
  vel::testing::ScopedEnv original("VEL_RELAUNCH_ORIGINAL_PID", std::to_string(sleeper).c_str());
  ASSERT_TRUE(spawn_relauncher({.exe = VEL_RELAUNCH_PROBE, .wait_for = sleeper, .max_wait = 20s}));
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(marker_));  // still waiting: the sleeper runs for a second

  auto seen = await_marker(marker_);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen["original_alive"], "0");  // an ended, unreaped process counts as gone
  EXPECT_EQ(wait_exit(sleeper), 0);
}

TEST_F(Relaunch, StartsAnywayWhenTheWaitRunsOut) {
  const pid_t sleeper = spawn({"sleep", "30"});
  vel::testing::ScopedEnv original("VEL_RELAUNCH_ORIGINAL_PID", std::to_string(sleeper).c_str());
  ASSERT_TRUE(spawn_relauncher({.exe = VEL_RELAUNCH_PROBE, .wait_for = sleeper, .max_wait = 100ms}));
  auto seen = await_marker(marker_);
  ::kill(sleeper, SIGKILL);
  wait_exit(sleeper);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen["original_alive"], "1");
}

}  // namespace
}  // namespace vel::platform
