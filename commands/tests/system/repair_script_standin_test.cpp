// The gateway-repair script run as the terminal runs it, against a stand-in gateway on a port of
// the test's own: it takes <state>/gateway.lock (waiting a bounded time while the program holds
// it), says it finished only when the gateway it started listens on the port, and keeps what it
// makes in the state folder private.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vel/gateway/process/gateway_process.hpp"
#include "vel/platform/process_table.hpp"
#include "vel/testing/child_process.hpp"
#include "vel/testing/ports.hpp"
#include "vel/testing/file_lock.hpp"
#include "vel/testing/support.hpp"

namespace vel::commands::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vel::testing::ChildSpec;
using vel::testing::CommandResult;

// The script is run by the shell the program runs it with, and by bash.
const char* const kShells[] = {"/bin/sh", "/bin/bash"};

// `openclaw` as the script uses it: `config validate` passes, and `gateway --port <port>` does
// what FAKE_GATEWAY says: listen on the port itself, have a child listen on it, fail at once,
// or listen on another port.
constexpr const char* kFakeOpenclaw = R"(#!/bin/sh
case "$1" in
  config) exit 0 ;;
  gateway) ;;
  *) exit 2 ;;
esac
port=""
while [ $# -gt 0 ]; do
  [ "$1" = --port ] && port="$2"
  shift
done
echo "stand-in gateway $$ port=$port"
case "$FAKE_GATEWAY" in
  listen) exec "$PORT_HOLDER" "$port" ;;
  child) "$PORT_HOLDER" "$port" & wait ;;
  fail) echo 'Gateway failed to start: another gateway instance is already listening' >&2; exit 1 ;;
  elsewhere) exec "$PORT_HOLDER" 0 ;;
esac
)";

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::optional<pid_t> pid_in(const fs::path& pidfile) {
  std::ifstream in(pidfile);
  pid_t pid = -1;
  if (in >> pid && pid > 1) return pid;
  return std::nullopt;
}

using vel::testing::file_lock_free;
using vel::testing::HeldFileLock;

struct ScriptRun {
  std::string fake = "listen";
  int lock_wait = 10;   // seconds
  int start_wait = 10;  // seconds
};

class RepairScriptStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home());
    fs::create_directories(state());
    vel::testing::write_file(bin() / "openclaw", kFakeOpenclaw);
    // The gateway's user service is none of these tests' business.
    vel::testing::write_file(bin() / "systemctl", "#!/bin/sh\nexit 0\n");
    fs::permissions(bin() / "openclaw", fs::perms::owner_all);
    fs::permissions(bin() / "systemctl", fs::perms::owner_all);
  }
  void TearDown() override { stop_started(); }

  fs::path home() const { return dir_.path() / "home"; }
  fs::path state() const { return state_; }
  fs::path bin() const { return dir_.path() / "bin"; }
  fs::path pidfile() const { return state() / "gateway.pid"; }
  fs::path lockfile() const { return state() / "gateway.lock"; }

  // Kills what the script started and left running (it is its own group leader).
  void stop_started() {
    if (auto pid = pid_in(pidfile())) ::kill(-*pid, SIGKILL);
  }

  ChildSpec spec(const char* shell, const ScriptRun& run) const {
    return ChildSpec{.program = shell,
                     .args = {VEL_REPAIR_SCRIPT},
                     .env = {{"HOME", home().string()},
                             {"OPENCLAW_STATE_DIR", state().string()},
                             {"PATH", bin().string() + ":/usr/bin:/bin"},
                             {"LC_ALL", "C"},
                             {"VEL_REPAIR_PORT", std::to_string(port_)},
                             {"VEL_REPAIR_LOCK_WAIT", std::to_string(run.lock_wait)},
                             {"VEL_REPAIR_START_WAIT", std::to_string(run.start_wait)},
                             {"FAKE_GATEWAY", run.fake},
                             {"PORT_HOLDER", VEL_PORT_HOLDER}},
                     .kill_with_parent = false};
  }

  // Runs the script to its end; standard input is empty, so it does not wait for Enter.
  CommandResult run_script(const char* shell, const ScriptRun& run) {
    auto r = vel::testing::run_command(spec(shell, run), dir_.path(), 60s);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : CommandResult{};
  }

  vel::testing::TempDir dir_;
  fs::path state_ = dir_.path() / "state";
  std::uint16_t port_ = vel::testing::closed_port();
};

TEST_F(RepairScriptStandIn, SaysItFinishedWhenTheGatewayItStartedListens) {
  for (const char* shell : kShells) {
    for (const char* fake : {"listen", "child"}) {
      SCOPED_TRACE(std::string(shell) + ", " + fake);
      auto r = run_script(shell, {.fake = fake});
      EXPECT_TRUE(r.ok()) << r;
      const auto pid = pid_in(pidfile());
      ASSERT_TRUE(pid) << r;
      EXPECT_NE(r.out.find("Repair finished: the gateway (process " + std::to_string(*pid) +
                           ") listens on 127.0.0.1:" + std::to_string(port_) + "."),
                std::string::npos)
          << r;
      EXPECT_TRUE(vel::testing::process_alive(*pid));
      // The running gateway does not keep the lock: the program can start and stop it again.
      EXPECT_TRUE(file_lock_free(lockfile()));
      stop_started();
    }
  }
}

// gateway.pid holds what the program writes for its own gateway: the pid and the start time the
// program reads, so that a stop by this record never ends a later process with the same pid.
TEST_F(RepairScriptStandIn, RecordsTheGatewayItStartedAsTheProgramDoes) {
  for (const char* shell : kShells) {
    SCOPED_TRACE(shell);
    auto r = run_script(shell, {});
    EXPECT_TRUE(r.ok()) << r;
    const std::string text = vel::testing::read_file(pidfile());
    const auto record = vel::gateway::parse_gateway_pid_record(text);
    ASSERT_TRUE(record) << text;
    EXPECT_TRUE(vel::testing::process_alive(record->pid));
    const auto started = platform::process_start_time(record->pid);
    ASSERT_TRUE(started);
    EXPECT_EQ(record->start_time, started) << text;
    EXPECT_EQ(text, vel::gateway::gateway_pid_record_text(*record));  // to the byte
    stop_started();
  }
}

TEST_F(RepairScriptStandIn, SaysItFailedWhenTheGatewayItStartedDoesNotListen) {
  const std::string port = std::to_string(port_);
  for (const char* shell : kShells) {
    {
      SCOPED_TRACE(std::string(shell) + ", the gateway ends");
      auto r = run_script(shell, {.fake = "fail"});
      EXPECT_EQ(r.status, (vel::testing::ExitStatus{.code = 1})) << r;
      EXPECT_EQ(r.out.find("Repair finished"), std::string::npos) << r;
      EXPECT_NE(r.out.find("The gateway ended without listening on 127.0.0.1:" + port + "."), std::string::npos) << r;
      // What it said before it ended, from its log.
      EXPECT_NE(r.out.find("  Gateway failed to start: another gateway instance is already listening"),
                std::string::npos)
          << r;
      EXPECT_FALSE(fs::exists(pidfile()));
    }
    {
      SCOPED_TRACE(std::string(shell) + ", the gateway listens elsewhere");
      auto r = run_script(shell, {.fake = "elsewhere", .start_wait = 2});
      EXPECT_EQ(r.status, (vel::testing::ExitStatus{.code = 1})) << r;
      EXPECT_EQ(r.out.find("Repair finished"), std::string::npos) << r;
      EXPECT_NE(r.out.find("The gateway did not listen on 127.0.0.1:" + port + " within 2 s; it was stopped."),
                std::string::npos)
          << r;
      EXPECT_FALSE(fs::exists(pidfile()));
      // The stand-in is gone: its log names its pid.
      const std::string log = vel::testing::read_file(state() / "gateway.log");
      const auto at = log.rfind("stand-in gateway ");
      ASSERT_NE(at, std::string::npos) << log;
      const pid_t started = std::stoi(log.substr(at + std::string("stand-in gateway ").size()));
      EXPECT_FALSE(vel::testing::process_alive(started));
    }
  }
}

TEST_F(RepairScriptStandIn, SaysItFailedWhenAnotherProgramHoldsThePort) {
  // This test program listens on the port; the stand-in would listen elsewhere.
  const vel::testing::ListeningPort other;
  port_ = other.port();
  for (const char* shell : kShells) {
    SCOPED_TRACE(shell);
    auto r = run_script(shell, {.fake = "elsewhere", .start_wait = 2});
    EXPECT_EQ(r.status, (vel::testing::ExitStatus{.code = 1})) << r;
    EXPECT_EQ(r.out.find("Repair finished"), std::string::npos) << r;
    EXPECT_NE(r.out.find("Port " + std::to_string(port_) + " is taken by another program (process " +
                         std::to_string(::getpid()) + ", "),
              std::string::npos)
        << r;
    EXPECT_FALSE(fs::exists(pidfile()));
  }
}

TEST_F(RepairScriptStandIn, WaitsWhileTheProgramHoldsTheLock) {
  for (const char* shell : kShells) {
    SCOPED_TRACE(shell);
    HeldFileLock held(lockfile());
    vel::testing::WatchedChild script(spec(shell, {.lock_wait = 30}), dir_.path());
    EXPECT_TRUE(script.wait_output("Waiting for Velmora to finish starting or stopping the gateway (up to 30 s)", 10s))
        << script.output();
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(script.process().poll().has_value()) << script.output();
    EXPECT_FALSE(fs::exists(state() / "gateway.log")) << "started while the program held the lock";

    held.release();
    EXPECT_EQ(script.wait_exit(30s), 0) << script.output();
    EXPECT_NE(script.output().find("Repair finished"), std::string::npos) << script.output();
    stop_started();
    fs::remove(state() / "gateway.log");
  }
}

TEST_F(RepairScriptStandIn, GivesUpWhenTheLockStaysHeld) {
  for (const char* shell : kShells) {
    SCOPED_TRACE(shell);
    HeldFileLock held(lockfile());
    vel::testing::write_file(pidfile(), "1234567\n");
    auto r = run_script(shell, {.lock_wait = 1});
    EXPECT_EQ(r.status, (vel::testing::ExitStatus{.code = 1})) << r;
    EXPECT_NE(r.out.find("Velmora is still starting or stopping the gateway (" + lockfile().string() +
                         " stayed locked for 1 s); nothing was changed. Run this again when it is done."),
              std::string::npos)
        << r;
    EXPECT_EQ(r.out.find("Repair finished"), std::string::npos) << r;
    // Nothing was stopped, checked or started.
    EXPECT_EQ(vel::testing::read_file(pidfile()), "1234567\n");
    EXPECT_FALSE(fs::exists(state() / "gateway.log"));
  }
}

TEST_F(RepairScriptStandIn, AStateFolderItMakesIsPrivate) {
  for (const char* shell : kShells) {
    SCOPED_TRACE(shell);
    state_ = dir_.path() / fs::path(shell).filename() / "state";  // two folders to make
    const mode_t umask_before = ::umask(022);          // a desktop session's, inherited by the script
    auto r = run_script(shell, {});
    ::umask(umask_before);
    EXPECT_TRUE(r.ok()) << r;
    EXPECT_EQ(mode_of(state().parent_path()), 0700u);
    EXPECT_EQ(mode_of(state()), 0700u);
    for (const char* file : {"gateway.lock", "gateway.log", "gateway.pid"}) EXPECT_EQ(mode_of(state() / file), 0600u) << file;
    stop_started();
  }
}

}  // namespace
}  // namespace vel::commands::test
