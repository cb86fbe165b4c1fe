// The process table against the pinned Node and the real OpenClaw gateway: how a retitled
// Node process reads, and the gateway found by its pid and by its port, then killed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "vel/platform/process_table.hpp"
#include "vel/testing/child_process.hpp"
#include "vel/testing/ports.hpp"
#include "vel/testing/real_gateway.hpp"
#include "vel/testing/support.hpp"
#include "vel/testing/test_peer.hpp"

namespace vel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool eventually_true(const std::function<bool()>& done) { return vel::testing::eventually(done, 30s); }

// /proc/<pid>/<entry> with NULs shown as '|', for the failure message.
std::string shown(pid_t pid, const char* entry) {
  std::string text = vel::testing::read_file(fs::path("/proc") / std::to_string(pid) / entry);
  for (char& c : text)
    if (c == '\0') c = '|';
  return text;
}

TEST(GatewayProcessNode, ANodeProgramCountsOnlyWithTheGatewaysTitle) {
  const auto peer = vel::testing::find_test_peer();
  ASSERT_TRUE(peer) << peer.error();
  const struct {
    const char* title;  // set by the script before it says it is ready; empty: none
    bool gateway;
  } cases[] = {
      {"openclaw-gateway", true},
      {"", false},
      {"openclaw", false},
      {"openclaw-gatewax", false},  // differs only beyond what comm keeps; the command line tells
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("title ") + c.title);
    vel::testing::TempDir scratch;
    std::string script = "console.log('ready'); setInterval(() => {}, 1000);";
    if (*c.title) script = "process.title = '" + std::string(c.title) + "'; " + script;
    vel::testing::WatchedChild node(
        vel::testing::ChildSpec{.program = peer->node_bin_dir / "node",
                                .args = {"-e", script},
                                .env = {{"PATH", peer->node_bin_dir.string() + ":/usr/bin:/bin"}}},
        scratch.path());
    ASSERT_TRUE(node.wait_output("ready", 30s)) << node.output();
    const pid_t pid = node.process().pid();
    EXPECT_EQ(is_gateway_process(pid), c.gateway) << "comm " << shown(pid, "comm") << " cmdline " << shown(pid, "cmdline");
  }
}

TEST(GatewayProcessReal, IsRecognisedFoundOnItsPortAndKilled) {
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(vel::testing::closed_port()) + "/v1";
  auto gw = vel::testing::RealGateway::start({.model_base_url = nowhere});
  ASSERT_TRUE(gw) << gw.error();
  const pid_t pid = (*gw)->pid();
  const std::uint16_t port = (*gw)->port();
  ASSERT_GT(pid, 1);
  const std::string seen = "comm " + shown(pid, "comm") + "cmdline " + shown(pid, "cmdline");

  EXPECT_TRUE(is_gateway_process(pid)) << seen;
  EXPECT_EQ(listener_pid(port, false), pid) << seen;
  EXPECT_EQ(listener_pid(port, true), pid);
  const auto exe = process_exe(pid);
  ASSERT_TRUE(exe.has_value());
  EXPECT_EQ(*exe, fs::canonical((*gw)->peer().node_bin_dir / "node"));
  EXPECT_TRUE(process_start_time(pid).has_value());

  kill_process_tree(pid);
  EXPECT_TRUE(eventually_true([&] { return !process_running(pid); })) << (*gw)->output_tail();
  EXPECT_TRUE(eventually_true([&] { return !listener_pid(port, true).has_value(); }));
  EXPECT_FALSE(is_gateway_process(pid));
}

}  // namespace
}  // namespace vel::platform
