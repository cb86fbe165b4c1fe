// Maintenance of the local gateway. Safe repair of its session isolation: the outcome for each
// thing the gateway's command line can answer, replayed through a scripted runtime from
// recorded output, with openclaw.json in a real temp state folder and a gateway port of the
// test's own that is listening or held closed. Uninstalling where the state folder cannot be
// found. (The real gateway's safe restart and uninstall: gateway_runtime_realgw_test.cpp.)

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "vel/gateway/cli/safe_restart.hpp"
#include "vel/gateway/config/session_isolation.hpp"
#include "vel/gateway/process/runtime.hpp"
#include "vel/local/safe_repair.hpp"
#include "vel/platform/autostart.hpp"
#include "vel/testing/ports.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using local::SafeRepairKind;
using vel::testing::ScopedEnv;
using vel::testing::TempDir;

// `openclaw gateway restart --help` of the installed gateway, and of one without the safe
// restart.
constexpr const char* kSafeHelp =
    "Usage: openclaw gateway restart [options]\n\nRestart the Gateway service\n\nOptions:\n"
    "  --json     Output JSON (default: false)\n"
    "  --safe     Wait for active work before restarting (gateway.reload.deferralTimeoutMs; 0 waits "
    "indefinitely)\n  -h, --help  Display help for command\n";
constexpr const char* kOldHelp = "Usage: openclaw gateway restart [options]\n\nOptions:\n  --json  Output JSON\n";

// What `restart --safe --json` prints on standard error when no gateway answers (exit 1).
constexpr const char* kNoGatewayOutput =
    "[openclaw] Could not start the CLI.\n"
    "[openclaw] Reason: gateway closed (1006 abnormal closure (no close frame)): no close reason\n"
    "Gateway target: ws://127.0.0.1:18789\nSource: local loopback\n"
    "Run `openclaw doctor` for diagnostics.\n[openclaw] Try: openclaw doctor\n";

class ScriptedRuntime final : public gateway::LocalGatewayRuntime {
 public:
  ScriptedRuntime(std::string help, std::optional<std::string> safe_output, std::optional<std::string> restart_failure)
      : help_(std::move(help)), safe_output_(std::move(safe_output)), restart_failure_(std::move(restart_failure)) {}

  asio::awaitable<bool> openclaw_installed() override { co_return true; }
  asio::awaitable<VoidResult> restart_local_gateway(gateway::GatewayLaunch) override {
    ++restarts;
    if (restart_failure_) co_return fail(CoreError::internal(*restart_failure_));
    co_return VoidResult();
  }
  asio::awaitable<VoidResult> ensure_local_gateway_running(gateway::GatewayLaunch) override { co_return VoidResult(); }
  asio::awaitable<VoidResult> stop() override { co_return VoidResult(); }
  asio::awaitable<std::optional<std::string>> openclaw_version() override { co_return std::nullopt; }
  asio::awaitable<VoidResult> install_openclaw(std::string) override { co_return VoidResult(); }
  asio::awaitable<VoidResult> reinstall_openclaw(std::string, gateway::GatewayLaunch) override { co_return VoidResult(); }
  asio::awaitable<std::string> safe_restart_help_text() override {
    ++help_runs;
    co_return help_;
  }
  // The command line's output read as the real runtime reads it.
  asio::awaitable<std::optional<gateway::SafeRestartResponse>> request_safe_restart() override {
    ++safe_restarts;
    if (!safe_output_) co_return std::nullopt;
    co_return gateway::parse_safe_restart_response(*safe_output_);
  }

  std::atomic<int> help_runs{0}, safe_restarts{0}, restarts{0};

 private:
  std::string help_;
  std::optional<std::string> safe_output_;
  std::optional<std::string> restart_failure_;
};

Json dingtalk_unisolated() {
  return Json::parse(R"({"gateway":{"mode":"local","auth":{"mode":"token","token":"t0k3n"}},
                         "channels":{"dingtalk":{"clientId":"c"}}})");
}
Json isolated(Json config) {
  gateway::apply_session_isolation(config);
  return config;
}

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

TEST_F(MaintenanceTest, EachReplyOfTheCommandLineGivesItsOutcome) {
  const vel::testing::ListeningPort listening;
  const vel::testing::HeldPort held;
  const std::string scheduled_out = "gateway restart requested\n" R"({"ok":true,"result":"scheduled","message":"restart scheduled"})" "\n";
  Json legacy_key = isolated(dingtalk_unisolated());
  legacy_key["channels"]["dingtalk"]["robotCode"] = "r";
  Json plugin_only = isolated(Json::object());
  plugin_only.erase("channels");
  plugin_only["plugins"]["entries"]["dingtalk"] = {{"enabled", true}};
  plugin_only.erase("session");

  struct Case {
    const char* name;
    Json config;
    std::string help;
    std::optional<std::string> safe_output;  // none: the command line could not be run
    bool port_open;
    SafeRepairKind kind;
    std::uint32_t count;
    std::string message;
    int help_runs, safe_restarts, restarts;
  };
  const std::string no_restart_now =
      "已写入 session.dmScope=per-channel-peer。当前核心不支持安全重启，配置将在下次网关启动后生效。";
  const Case cases[] = {
      {"isolation in place, no DingTalk", isolated(Json::object()), kSafeHelp, scheduled_out, true,
       SafeRepairKind::already_correct, 0, "私聊隔离已经是 per-channel-peer，无需修改。", 0, 0, 0},
      {"no DingTalk", Json::object(), kSafeHelp, scheduled_out, true, SafeRepairKind::config_only, 0,
       "已写入 session.dmScope=per-channel-peer。未检测到钉钉渠道，未重启网关。", 1, 0, 0},
      {"scheduled", dingtalk_unisolated(), kSafeHelp, scheduled_out, true, SafeRepairKind::scheduled, 0,
       "已写入 session.dmScope=per-channel-peer，并请求网关安全重启。", 1, 1, 0},
      {"DingTalk as a plugin entry", plugin_only, kSafeHelp, scheduled_out, false, SafeRepairKind::scheduled, 0,
       "已写入 session.dmScope=per-channel-peer，并请求网关安全重启。", 1, 1, 0},
      {"isolated, a legacy key removed", legacy_key, kSafeHelp, scheduled_out, true, SafeRepairKind::scheduled, 0,
       "已写入 session.dmScope=per-channel-peer，并请求网关安全重启。", 1, 1, 0},
      {"deferred", dingtalk_unisolated(), kSafeHelp,
       R"({"ok":true,"result":"deferred","preflight":{"counts":{"totalActive":3}}})", true, SafeRepairKind::deferred, 3,
       "已写入私聊隔离。网关有 3 个活动任务，将在任务结束后自动重启。", 1, 1, 0},
      {"coalesced, counts added", dingtalk_unisolated(), kSafeHelp,
       R"({"ok":true,"result":"coalesced","preflight":{"counts":{"queueSize":1,"cronRuns":2}}})", true,
       SafeRepairKind::coalesced, 3, "已写入私聊隔离。已有一次安全重启在排队（活动任务 3）。", 1, 1, 0},
      {"scheduled, totalActive 0 wins", dingtalk_unisolated(), kSafeHelp,
       R"({"ok":true,"result":"scheduled","preflight":{"counts":{"totalActive":0,"queueSize":5}}})", true,
       SafeRepairKind::scheduled, 0, "已写入 session.dmScope=per-channel-peer，并请求网关安全重启。", 1, 1, 0},
      {"a verdict in another case", dingtalk_unisolated(), kSafeHelp,
       R"({"ok":true,"result":"Deferred","preflight":{"counts":{"totalActive":2}}})", true, SafeRepairKind::scheduled, 2,
       "已写入 session.dmScope=per-channel-peer，并请求网关安全重启。", 1, 1, 0},
      {"refused", dingtalk_unisolated(), kSafeHelp, R"({"ok":false,"message":"restart already running"})", true,
       SafeRepairKind::config_only, 0, "restart already running", 1, 1, 0},
      {"refused without a word", dingtalk_unisolated(), kSafeHelp, R"({"ok":false,"error":" "})", true,
       SafeRepairKind::config_only, 0, no_restart_now, 1, 1, 0},
      {"no gateway: no JSON", dingtalk_unisolated(), kSafeHelp, kNoGatewayOutput, true, SafeRepairKind::config_only, 0,
       no_restart_now, 1, 1, 0},
      {"command line not run", dingtalk_unisolated(), kSafeHelp, std::nullopt, true, SafeRepairKind::config_only, 0,
       no_restart_now, 1, 1, 0},
      {"no safe restart, listening", dingtalk_unisolated(), kOldHelp, scheduled_out, true, SafeRepairKind::restarted, 0,
       "已写入私聊隔离并重启本机网关。当前核心不支持「等任务结束再重启」。", 1, 0, 1},
      {"no safe restart, not listening", dingtalk_unisolated(), kOldHelp, scheduled_out, false,
       SafeRepairKind::config_only, 0, no_restart_now, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_config(c.config);
    auto runtime = std::make_shared<ScriptedRuntime>(c.help, c.safe_output, std::nullopt);
    h_.client()->local_runtime = runtime;
    const local::SafeRepairOptions opts{.gateway_port = c.port_open ? listening.port() : held.port()};
    auto got = h_.await([opts](CoreClient client) { return local::safe_repair_gateway(client, opts); });
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(local::safe_repair_kind_name(got->kind), local::safe_repair_kind_name(c.kind));
    EXPECT_EQ(got->active_count, c.count);
    EXPECT_EQ(got->message, c.message);
    EXPECT_EQ(runtime->help_runs.load(), c.help_runs);
    EXPECT_EQ(runtime->safe_restarts.load(), c.safe_restarts);
    EXPECT_EQ(runtime->restarts.load(), c.restarts);
    EXPECT_TRUE(gateway::session_isolation_in_place(config())) << config().dump(2);
  }
}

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

  auto answered = h_.run("safe_repair_gateway");
  ASSERT_TRUE(answered) << answered.error().display();
  EXPECT_EQ(answered->dump(),
            R"({"kind":"config_only","active_count":0,"message":"Gateway restart timed out after 60s waiting for health checks."})");
  EXPECT_TRUE(gateway::session_isolation_in_place(config())) << config().dump(2);
}

// The command's answer as the page gets it, and the failures: another gateway than the local
// one (the file untouched), a file that cannot be read, a plain restart that fails.
TEST_F(MaintenanceTest, CommandAnswersInOrderAndFailsOnlyWhereItMust) {
  write_config(isolated(Json::object()));
  h_.client()->local_runtime = std::make_shared<ScriptedRuntime>(kSafeHelp, std::nullopt, std::nullopt);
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

  const vel::testing::ListeningPort listening;
  write_config(dingtalk_unisolated());
  auto runtime = std::make_shared<ScriptedRuntime>(kOldHelp, std::nullopt, "spawn gateway: no node");
  h_.client()->local_runtime = runtime;
  const local::SafeRepairOptions opts{.gateway_port = listening.port()};
  auto failed = h_.await([opts](CoreClient client) { return local::safe_repair_gateway(client, opts); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "internal error: spawn gateway: no node");
  EXPECT_EQ(runtime->restarts.load(), 1);
  EXPECT_TRUE(gateway::session_isolation_in_place(config()));  // written before the restart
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
