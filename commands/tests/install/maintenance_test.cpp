// Maintenance of the local gateway through the command table: the safe repair's answer as the
// page gets it, and where it fails (another gateway, an unreadable file, a refusal of the
// installed command line); uninstalling where the state folder cannot be found. (Each outcome
// of the safe repair: core/tests/local/safe_repair_test.cpp; the real gateway's safe restart
// and uninstall: gateway_runtime_realgw_test.cpp.)

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "vel/local/safe_repair.hpp"
#include "vel/platform/autostart.hpp"
#include "vel/testing/safe_restart_texts.hpp"
#include "vel/testing/scripted_runtime.hpp"
#include "vel/testing/stand_in_gateway.hpp"

namespace vel::commands {
namespace {

using Json = nlohmann::json;
using vel::testing::ScopedEnv;
using vel::testing::TempDir;
using vel::testing::dingtalk_unisolated;
using vel::testing::kSafeHelp;
using vel::testing::session_isolated;

class MaintenanceTest : public ::testing::Test {
 protected:
  void write_config(const Json& config) { vel::testing::write_file(config_, config.dump(2)); }
  Json config() const { return Json::parse(vel::testing::read_file(config_)); }

  TempDir dir_;
  ScopedEnv home_{"HOME", dir_.path().c_str()};
  ScopedEnv config_path_{"OPENCLAW_CONFIG_PATH", nullptr};
  test::CommandHarness h_{"ws://127.0.0.1:18789"};  // points OPENCLAW_STATE_DIR at a folder of its own
  std::filesystem::path config_ = std::filesystem::path(std::getenv("OPENCLAW_STATE_DIR")) / "openclaw.json";
};

// The installed command line refuses the safe restart, printing its JSON on standard error and
// exiting 1 as it does for a gateway action that failed: the outcome is the gateway's own
// message, and the configuration stays written for the gateway's next start.
TEST_F(MaintenanceTest, ARefusedSafeRestartAnswersWithTheGatewaysMessage) {
  const std::filesystem::path cli = config_.parent_path() / "node" / "bin" / "openclaw";
  vel::testing::write_file(cli, std::string("#!/bin/sh\n"
                                            "case \"$*\" in\n"
                                            "  'gateway restart --help') cat <<'EOF'\n") +
                                    kSafeHelp +
                                    "EOF\n"
                                    "    ;;\n"
                                    "  'gateway restart --safe --json') cat >&2 <<'EOF'\n"
                                    "{\n"
                                    "  \"action\": \"restart\",\n"
                                    "  \"ok\": false,\n"
                                    "  \"error\": \"Gateway restart timed out after 60s waiting for health checks.\",\n"
                                    "  \"hints\": [\"openclaw gateway status --deep\", \"openclaw doctor\"]\n"
                                    "}\n"
                                    "EOF\n"
                                    "    exit 1 ;;\n"
                                    "  *) exit 2 ;;\n"
                                    "esac\n");
  std::filesystem::permissions(cli, std::filesystem::perms::owner_all);
  ScopedEnv path("PATH", "/usr/bin:/bin");
  write_config(dingtalk_unisolated());
  // The command line dials the gateway with its token: it is run only with ours on the port.
  const vel::testing::StandInGateway gateway(18789);

  auto answered = h_.run("safe_repair_gateway");
  ASSERT_TRUE(answered) << answered.error().display();
  EXPECT_EQ(answered->dump(),
            R"({"kind":"config_only","active_count":0,"message":"Gateway restart timed out after 60s waiting for health checks."})");
  EXPECT_TRUE(gateway::session_isolation_in_place(config())) << config().dump(2);
}

// The command's answer as the page gets it, and the failures: another gateway than the local
// one (the file untouched), a file that cannot be read. (A plain restart that fails:
// core/tests/local/safe_repair_test.cpp.)
TEST_F(MaintenanceTest, CommandAnswersInOrderAndFailsOnlyWhereItMust) {
  write_config(session_isolated(Json::object()));
  auto runtime = std::make_shared<vel::testing::ScriptedRuntime>();
  runtime->script.safe_restart_help = kSafeHelp;
  h_.client()->local_runtime = runtime;
  auto answered = h_.run("safe_repair_gateway");
  ASSERT_TRUE(answered) << answered.error().display();
  EXPECT_EQ(answered->dump(), R"({"kind":"already_correct","active_count":0,"message":"私聊隔离已经是 per-channel-peer，无需修改。"})");

  {
    test::CommandHarness remote("ws://gateway.example.test:18789");
    const auto remote_config = std::filesystem::path(std::getenv("OPENCLAW_STATE_DIR")) / "openclaw.json";
    vel::testing::write_file(remote_config, dingtalk_unisolated().dump(2));
    auto refused = remote.run("safe_repair_gateway");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "internal error: safe repair is only available for the local managed gateway");
    EXPECT_EQ(vel::testing::read_file(remote_config), dingtalk_unisolated().dump(2));
  }

  vel::testing::write_file(config_, R"({"gateway": )");
  auto unreadable = h_.run("safe_repair_gateway");
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().display().starts_with("internal error: parse openclaw.json: ")) << unreadable.error().display();
  EXPECT_EQ(vel::testing::read_file(config_), R"({"gateway": )");
}

// Without a home folder the stop cannot find the gateway's files: the uninstall fails at once
// and removes nothing, not even the launch at login.
TEST_F(MaintenanceTest, UninstallWithoutAHomeFolderFailsAndRemovesNothing) {
  const TempDir config_home;
  ScopedEnv xdg("XDG_CONFIG_HOME", config_home.path().c_str());
  ASSERT_TRUE(platform::enable_autostart("/usr/bin/velmora"));
  ScopedEnv no_home("HOME", nullptr);
  auto removed = h_.run("uninstall_local_gateway");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().display(), "internal error: HOME is not set");
  EXPECT_TRUE(platform::autostart_enabled());
}

}  // namespace
}  // namespace vel::commands
