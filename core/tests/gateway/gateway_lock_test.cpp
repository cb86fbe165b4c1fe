// <state>/gateway.lock: every start, stop, restart and install of the local gateway holds it, so
// that the gateway-repair script, which takes the same lock, never works on the gateway at the
// same time. The other holder here is the test itself, with its own open of the file, as the
// script's `flock` has.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "gateway_env.hpp"
#include "vel/gateway/process/lifecycle.hpp"
#include "vel/gateway/process/health.hpp"
#include "vel/platform/program_runner.hpp"
#include "vel/testing/ports.hpp"
#include "vel/testing/file_lock.hpp"
#include "vel/testing/support.hpp"

namespace vel::gateway {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using vel::testing::file_lock_free;
using vel::testing::HeldFileLock;

// A search path with only the programs the stand-in gateway uses: the gateway's own user
// service (systemctl) is out of reach of these tests.
class ToolsOnPath {
 public:
  explicit ToolsOnPath(const fs::path& dir) {
    fs::create_directories(dir);
    for (const char* tool : {"sh", "flock", "true"}) {
      if (auto found = platform::find_program(tool, "/usr/bin:/bin")) fs::create_symlink(*found, dir / tool);
    }
    path_.emplace("PATH", dir.c_str());
  }

 private:
  std::optional<vel::testing::ScopedEnv> path_;
};

const HealthTimings kQuick{.probe_step = 300ms, .poll = 20ms, .close_wait = 300ms, .open_wait = 1500ms};

VoidResult stop_now(GatewayControlOptions o) {
  VoidResult r = fail(CoreError::internal("not run"));
  vel::testing::run_coro([&]() -> boost::asio::awaitable<void> { r = co_await stop_local_gateway(o); });
  return r;
}

TEST(GatewayLock, AStopWaitsForTheLockAndGivesUpAfterItsTime) {
  testing::GatewayEnv env;
  ToolsOnPath tools(env.tmp().path() / "tools");
  const vel::testing::HeldPort port;
  const fs::path lock = env.state() / "gateway.lock";
  HeldFileLock held(lock);

  const auto start = Clock::now();
  auto r = stop_now({.port = port.port(), .timings = kQuick, .file_lock_wait = 400ms});
  ASSERT_FALSE(r.has_value());
  EXPECT_GE(Clock::now() - start, 400ms);
  EXPECT_EQ(r.error(), CoreError::internal("another program is starting or stopping the local gateway: " +
                                           lock.string() + " stayed locked for 0.4 s"));

  // Released while the stop waits: the stop goes on.
  std::thread release([&held] {
    std::this_thread::sleep_for(300ms);
    held.release();
  });
  const auto again = Clock::now();
  r = stop_now({.port = port.port(), .timings = kQuick, .file_lock_wait = 10s});
  release.join();
  EXPECT_TRUE(r.has_value()) << r.error();
  EXPECT_GE(Clock::now() - again, 300ms);
  EXPECT_TRUE(file_lock_free(lock)) << "still held after the stop";
}

TEST(GatewayLock, TheGatewayIsStartedUnderTheLockAndDoesNotKeepIt) {
  testing::GatewayEnv env;
  ToolsOnPath tools(env.tmp().path() / "tools");
  // A stand-in gateway that tells whether the lock is held while it starts, then fails.
  const fs::path bin = env.state() / "node" / "bin";
  vel::testing::write_file(bin / "openclaw",
                           "#!/bin/sh\n"
                           "if flock -n gateway.lock true; then echo lock=free; else echo lock=held; fi\n"
                           "exit 78\n");
  fs::permissions(bin / "openclaw", fs::perms::owner_all);
  RespawnCooldown cooldown;
  const vel::testing::HeldPort port;

  VoidResult r = fail(CoreError::internal("not run"));
  vel::testing::run_coro([&]() -> boost::asio::awaitable<void> {
    r = co_await ensure_local_gateway_running({}, {.port = port.port(), .timings = kQuick, .cooldown = &cooldown});
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(vel::testing::read_file(env.state() / "gateway.log"), "lock=held\n");
  EXPECT_TRUE(file_lock_free(env.state() / "gateway.lock"));
}

TEST(GatewayLock, AMissingStateFolderIsMadePrivate) {
  testing::GatewayEnv env;
  ToolsOnPath tools(env.tmp().path() / "tools");
  const fs::path state = env.tmp().path() / "fresh" / "state";
  vel::testing::ScopedEnv state_env("OPENCLAW_STATE_DIR", state.c_str());
  const vel::testing::HeldPort port;

  const mode_t umask_before = ::umask(022);  // a desktop session's
  auto r = stop_now({.port = port.port(), .timings = kQuick});
  ::umask(umask_before);
  ASSERT_TRUE(r.has_value()) << r.error();
  for (const auto& [path, mode] : {std::pair{state.parent_path(), 0700u}, {state, 0700u}, {state / "gateway.lock", 0600u}}) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, mode) << path;
  }
}

}  // namespace
}  // namespace vel::gateway
