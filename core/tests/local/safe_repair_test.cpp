// Safe repair of the local gateway's session isolation: for each thing the gateway's command
// line can answer (replayed through the scripted runtime from recorded output), the outcome and
// the steps asked of the runtime, with openclaw.json in a real scratch state folder and a
// gateway port of the test's own that is listening or held closed. (The command's answer and
// the real command line: commands/tests/install/maintenance_test.cpp.)
#include "vel/local/safe_repair.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "local_fixture.hpp"
#include "vel/testing/ports.hpp"
#include "vel/testing/safe_restart_texts.hpp"

namespace vel::local {
namespace {

using test::Json;
using test::LocalFixture;
using test::Steps;
using vel::testing::dingtalk_unisolated;
using vel::testing::kOldHelp;
using vel::testing::kSafeHelp;
using vel::testing::kNoGatewayOutput;
using vel::testing::session_isolated;

// The calls expected of the runtime, in order. The help text is asked for first, as it tells
// whether a safe restart exists; an empty list means the repair had no reason to ask.
const Steps kNone{};
const Steps kHelpOnly{"safe_restart_help"};
const Steps kSafeRestart{"safe_restart_help", "safe_restart"};
const Steps kPlainRestart{"safe_restart_help", "restart"};

// Each row sets the configuration, the help text, the safe restart's output and the port, then
// checks the outcome, its count and message, the calls made and the file left behind.
TEST(SafeRepair, EachReplyOfTheCommandLineGivesItsOutcome) {
  // Both ports are kept for the whole test, so a row picks an open or a closed one by number and
  // no other program can take it in between.
  const vel::testing::ListeningPort listening;
  const vel::testing::HeldPort held;
  // A log line comes before the JSON, so the reply has to be found within the output and not
  // parsed from its first byte.
  const std::string scheduled_out = "gateway restart requested\n" R"({"ok":true,"result":"scheduled","message":"restart scheduled"})" "\n";
  // Isolation is already in place here, but the extra robotCode means the file still has to
  // change, so the outcome is not already_correct.
  Json legacy_key = session_isolated(dingtalk_unisolated());
  legacy_key["channels"]["dingtalk"]["robotCode"] = "r";
  // Channels and session are removed again, which leaves the plugin entry as the only sign of
  // DingTalk and the isolation still to be written.
  Json plugin_only = session_isolated(Json::object());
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
    Steps steps;
  };
  // Shared by the rows where the file is written, no restart follows and the command line gave no
  // usable message of its own.
  const std::string no_restart_now =
      "已写入 session.dmScope=per-channel-peer。当前核心不支持安全重启，配置将在下次网关启动后生效。";
  // The port matters only with the old help text: the plugin row is scheduled although its port is
  // closed. Without totalActive the other counts are added, 1 + 2 = 3; when present it wins even
  // at 0, over a queueSize of 5. Verdicts are matched with their case, so "Deferred" is treated as
  // scheduled but keeps its count of 2. A refusal passes its message on, and a blank one counts as
  // none.
  const Case cases[] = {
      {"isolation in place, no DingTalk", session_isolated(Json::object()), kSafeHelp, scheduled_out, true,
       SafeRepairKind::already_correct, 0, "私聊隔离已经是 per-channel-peer，无需修改。", kNone},
      {"no DingTalk", Json::object(), kSafeHelp, scheduled_out, true, SafeRepairKind::config_only, 0,
       "已写入 session.dmScope=per-channel-peer。未检测到钉钉渠道，未重启网关。", kHelpOnly},
      {"scheduled", dingtalk_unisolated(), kSafeHelp, scheduled_out, true, SafeRepairKind::scheduled, 0,
       "已写入 session.dmScope=per-channel-peer，并请求网关安全重启。", kSafeRestart},
      {"DingTalk as a plugin entry", plugin_only, kSafeHelp, scheduled_out, false, SafeRepairKind::scheduled, 0,
       "已写入 session.dmScope=per-channel-peer，并请求网关安全重启。", kSafeRestart},
      {"isolated, a legacy key removed", legacy_key, kSafeHelp, scheduled_out, true, SafeRepairKind::scheduled, 0,
       "已写入 session.dmScope=per-channel-peer，并请求网关安全重启。", kSafeRestart},
      {"deferred", dingtalk_unisolated(), kSafeHelp,
       R"({"ok":true,"result":"deferred","preflight":{"counts":{"totalActive":3}}})", true, SafeRepairKind::deferred, 3,
       "已写入私聊隔离。网关有 3 个活动任务，将在任务结束后自动重启。", kSafeRestart},
      {"coalesced, counts added", dingtalk_unisolated(), kSafeHelp,
       R"({"ok":true,"result":"coalesced","preflight":{"counts":{"queueSize":1,"cronRuns":2}}})", true,
       SafeRepairKind::coalesced, 3, "已写入私聊隔离。已有一次安全重启在排队（活动任务 3）。", kSafeRestart},
      {"scheduled, totalActive 0 wins", dingtalk_unisolated(), kSafeHelp,
       R"({"ok":true,"result":"scheduled","preflight":{"counts":{"totalActive":0,"queueSize":5}}})", true,
       SafeRepairKind::scheduled, 0, "已写入 session.dmScope=per-channel-peer，并请求网关安全重启。", kSafeRestart},
      {"a verdict in another case", dingtalk_unisolated(), kSafeHelp,
       R"({"ok":true,"result":"Deferred","preflight":{"counts":{"totalActive":2}}})", true, SafeRepairKind::scheduled, 2,
       "已写入 session.dmScope=per-channel-peer，并请求网关安全重启。", kSafeRestart},
      {"refused", dingtalk_unisolated(), kSafeHelp, R"({"ok":false,"message":"restart already running"})", true,
       SafeRepairKind::config_only, 0, "restart already running", kSafeRestart},
      {"refused without a word", dingtalk_unisolated(), kSafeHelp, R"({"ok":false,"error":" "})", true,
       SafeRepairKind::config_only, 0, no_restart_now, kSafeRestart},
      {"no gateway: no JSON", dingtalk_unisolated(), kSafeHelp, kNoGatewayOutput, true, SafeRepairKind::config_only, 0,
       no_restart_now, kSafeRestart},
      {"command line not run", dingtalk_unisolated(), kSafeHelp, std::nullopt, true, SafeRepairKind::config_only, 0,
       no_restart_now, kSafeRestart},
      {"no safe restart, listening", dingtalk_unisolated(), kOldHelp, scheduled_out, true, SafeRepairKind::restarted, 0,
       "已写入私聊隔离并重启本机网关。当前核心不支持「等任务结束再重启」。", kPlainRestart},
      {"no safe restart, not listening", dingtalk_unisolated(), kOldHelp, scheduled_out, false,
       SafeRepairKind::config_only, 0, no_restart_now, kHelpOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row gives an empty call list and a fresh state folder; that folder
    // must exist before the configuration is written.
    LocalFixture f;
    f.write_config(c.config);
    f.runtime->script.safe_restart_help = c.help;
    f.runtime->script.safe_restart = c.safe_output;
    const SafeRepairOptions opts{.gateway_port = c.port_open ? listening.port() : held.port()};
    auto got = f.await([opts](CoreClient client) { return safe_repair_gateway(client, opts); });
    ASSERT_TRUE(got) << got.error().display();
    // Compared by name so that a failure prints readable words instead of numbers.
    EXPECT_EQ(safe_repair_kind_name(got->kind), safe_repair_kind_name(c.kind));
    EXPECT_EQ(got->active_count, c.count);
    EXPECT_EQ(got->message, c.message);
    EXPECT_EQ(f.runtime->calls(), c.steps);
    // Holds for every row, refused and failed restarts included: the outcome of the restart does
    // not undo the written isolation.
    EXPECT_TRUE(gateway::session_isolation_in_place(f.config())) << f.config().dump(2);
  }
}

// A plain restart that fails fails the repair, with the configuration written before it; the
// restart is the user's, so it brings back a gateway the user stopped.
TEST(SafeRepair, AFailedPlainRestartFailsTheRepairWithTheFileWritten) {
  // The port must be open: with the old help text a closed one would end in config_only, without
  // the restart this test makes fail.
  const vel::testing::ListeningPort listening;
  LocalFixture f;
  f.write_config(dingtalk_unisolated());
  f.runtime->script.safe_restart_help = kOldHelp;
  // Unlike a safe restart that could not be run, which still counts as config_only, this error is
  // handed back to the caller unchanged.
  f.runtime->script.restart = fail(CoreError::internal("spawn gateway: no node"));
  const SafeRepairOptions opts{.gateway_port = listening.port()};
  auto failed = f.await([opts](CoreClient client) { return safe_repair_gateway(client, opts); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "internal error: spawn gateway: no node");
  EXPECT_EQ(f.runtime->calls(), kPlainRestart);
  // Stops the test before the index below if no launch was recorded.
  ASSERT_EQ(f.runtime->launches().size(), 1u);
  EXPECT_EQ(f.runtime->launches()[0].launch.by, gateway::LaunchBy::user);
  EXPECT_TRUE(gateway::session_isolation_in_place(f.config()));
}

}  // namespace
}  // namespace vel::local
