// The gateway-repair script against the real gateway: it stops the gateway named in
// gateway.pid and nothing else, and puts the last good openclaw.json back privately.

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "local_gateway.hpp"
#include "vel/gateway/process/gateway_process.hpp"
#include "vel/platform/process_table.hpp"
#include "vel/testing/child_process.hpp"
#include "vel/testing/http_probe.hpp"
#include "vel/testing/support.hpp"

namespace vel::commands::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vel::testing::ChildProcess;
using vel::testing::ChildSpec;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::string read_text(const fs::path& p) { return vel::testing::read_file(p); }

pid_t pid_in(const fs::path& pidfile) {
  std::ifstream in(pidfile);
  pid_t pid = -1;
  in >> pid;
  return pid;
}

// Kills the gateway the script started (it is its own session and group leader) and waits until
// it has let go of the port: the kill only asks, and the next test starts a gateway there.
void kill_started(const fs::path& pidfile) {
  if (pid_t pid = pid_in(pidfile); pid > 1) ::kill(-pid, SIGKILL);
  for (int i = 0; i < 100 && !vel::testing::loopback_port_free(vel::testing::kDefaultGatewayPort); ++i)
    std::this_thread::sleep_for(100ms);
}

class RepairScript : public ::testing::Test {
 protected:
  void SetUp() override {
    auto local = start_local_gateway();
    ASSERT_TRUE(local) << local.error();
    local_ = std::move(*local);
  }
  void TearDown() override {
    if (local_.gateway) kill_started(pidfile());  // none when the set-up failed
  }

  const vel::testing::RealGateway& gw() const { return *local_.gateway; }
  fs::path pidfile() const { return gw().state_dir() / "gateway.pid"; }

  // Runs the script as the terminal would, with the gateway's environment and the openclaw
  // command on PATH; standard input is closed, so it does not wait for Enter.
  vel::testing::CommandResult run_script() {
    auto env = gw().env();
    for (auto& [k, v] : env)
      if (k == "PATH") v = gw().peer().openclaw.parent_path().string() + ":" + v;
    ChildSpec spec{.program = "/bin/sh", .args = {VEL_REPAIR_SCRIPT}, .env = env, .kill_with_parent = false};
    auto r = vel::testing::run_command(spec, dir_.path(), 120s);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : vel::testing::CommandResult{};
  }

  vel::testing::TempDir dir_;
  LocalGateway local_;
};

TEST_F(RepairScript, LeavesAnotherNodeProcessWithTheGatewaysPidAlone) {
  auto decoy = ChildProcess::spawn({.program = gw().peer().node_bin_dir / "node",
                                    .args = {"-e", "setInterval(() => {}, 1000)"}});
  ASSERT_TRUE(decoy) << decoy.error();
  vel::testing::write_file(pidfile(), std::to_string(decoy->pid()) + "\n");

  auto r = run_script();
  EXPECT_EQ(r.out.find("Stopping the gateway"), std::string::npos) << r.out;
  EXPECT_FALSE(decoy->poll()) << "a node process that is not the gateway was stopped";
  EXPECT_TRUE(local_.gateway->running());
  // The gateway it did not stop still has the port: no second one is started beside it, and the
  // script says why.
  EXPECT_EQ(r.status, (vel::testing::ExitStatus{.code = 1})) << r;
  EXPECT_NE(r.out.find("Port 18789 is taken by another program (process " + std::to_string(gw().pid()) + ", "),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(pidfile()));
}

TEST_F(RepairScript, StopsTheGatewayAndRestoresTheLastGoodConfigPrivately) {
  const fs::path config = gw().config_path();
  const std::string good = read_text(config);
  vel::testing::write_file(config.string() + ".last-good", good);
  ::chmod((config.string() + ".last-good").c_str(), 0644);
  vel::testing::write_file(config, "{ \"gateway\": ");
  ::chmod(config.c_str(), 0644);
  vel::testing::write_file(pidfile(), std::to_string(gw().pid()) + "\n");
  struct stat before {};
  ASSERT_EQ(::stat(config.c_str(), &before), 0);

  auto r = run_script();
  EXPECT_TRUE(r.ok()) << r;
  EXPECT_NE(r.out.find("Stopping the gateway (process " + std::to_string(gw().pid()) + ")"), std::string::npos)
      << r.out;
  EXPECT_FALSE(local_.gateway->running());

  EXPECT_EQ(read_text(config), good);
  EXPECT_EQ(mode_of(config), 0600u);
  struct stat after {};
  ASSERT_EQ(::stat(config.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "the good copy was written into the file in place, not renamed over it";
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(gw().state_dir())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".restore."), std::string::npos) << "left behind: " << name;
    if (name.starts_with("openclaw.json.broken-")) {
      ++kept;
      EXPECT_EQ(read_text(entry.path()), "{ \"gateway\": ");
      EXPECT_EQ(mode_of(entry.path()), 0600u);
    }
  }
  EXPECT_EQ(kept, 1);
  EXPECT_GT(pid_in(pidfile()), 1) << "the gateway was not started again";
  EXPECT_NE(r.out.find("Repair finished: the gateway (process " + std::to_string(pid_in(pidfile())) +
                       ") listens on 127.0.0.1:18789."),
            std::string::npos)
      << r.out;
}

// The program records its gateway as "<pid> <start time>"; the script stops that process too,
// and records the gateway it starts the same way: the program's reader takes that record for
// the gateway, and a record of another start time for no gateway of ours.
TEST_F(RepairScript, StopsTheGatewayTheProgramRecordedWithItsStartTime) {
  const auto started = platform::process_start_time(gw().pid());
  ASSERT_TRUE(started.has_value());
  vel::testing::write_file(pidfile(), std::to_string(gw().pid()) + " " + std::to_string(*started));

  auto r = run_script();
  EXPECT_TRUE(r.ok()) << r;
  EXPECT_NE(r.out.find("Stopping the gateway (process " + std::to_string(gw().pid()) + ")"), std::string::npos)
      << r.out;
  EXPECT_FALSE(local_.gateway->running());

  const auto record = gateway::parse_gateway_pid_record(read_text(pidfile()));
  ASSERT_TRUE(record) << read_text(pidfile());
  const auto restarted = platform::process_start_time(record->pid);
  ASSERT_TRUE(restarted);
  EXPECT_EQ(record->start_time, restarted);
  EXPECT_EQ(gateway::recorded_gateway_start(*record, vel::testing::kDefaultGatewayPort), restarted);
  const gateway::GatewayPidRecord later{record->pid, *restarted + 1};
  EXPECT_EQ(gateway::recorded_gateway_start(later, vel::testing::kDefaultGatewayPort), std::nullopt);
}

// A record whose start time is not the process's names a process that has since ended: the
// gateway now at that pid is not the one recorded, and the script leaves it alone.
TEST_F(RepairScript, LeavesTheGatewayAloneWhenTheRecordedStartTimeIsAnother) {
  const auto started = platform::process_start_time(gw().pid());
  ASSERT_TRUE(started.has_value());
  vel::testing::write_file(pidfile(), std::to_string(gw().pid()) + " " + std::to_string(*started + 1));

  auto r = run_script();
  EXPECT_EQ(r.out.find("Stopping the gateway"), std::string::npos) << r.out;
  EXPECT_TRUE(local_.gateway->running());
  EXPECT_EQ(r.status, (vel::testing::ExitStatus{.code = 1})) << r;
  EXPECT_NE(r.out.find("Port 18789 is taken by another program (process " + std::to_string(gw().pid()) + ", "),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(pidfile()));
}

}  // namespace
}  // namespace vel::commands::test
