// The local gateway run by the program itself: the pinned openclaw and its Node placed in the
// managed runtime of a scratch state folder with a valid openclaw.json, started, watched,
// restarted and stopped through the commands, on the local port.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "local_gateway_state.hpp"
#include "vel/auth/auth_token.hpp"
#include "vel/gateway/cli/openclaw_cli.hpp"
#include "vel/gateway/install/gateway_upgrade.hpp"
#include "vel/gateway/process/lifecycle.hpp"
#include "vel/gateway/process/health.hpp"
#include "vel/gateway/process/local_port.hpp"
#include "vel/gateway/process/runtime.hpp"
#include "vel/platform/autostart.hpp"
#include "vel/platform/process_table.hpp"
#include "vel/testing/child_process.hpp"
#include "vel/testing/fake_account.hpp"
#include "vel/testing/local_gateway_port.hpp"
#include "vel/testing/stand_in_gateway.hpp"
#include "vel/testing/support.hpp"
#include "vel/testing/test_peer.hpp"

namespace vel::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CommandHarness;

bool port_open() {
  bool open = false;
  vel::testing::run_coro([&]() -> boost::asio::awaitable<void> { open = co_await gateway::tcp_port_open(18789); });
  return open;
}

bool wait_port(bool open, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (port_open() != open) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

// The pid gateway.pid records, once the start time recorded with it is checked against that
// process's: the file names one process, not whichever holds the pid later.
std::string pid_file_text(const fs::path& state) {
  std::error_code ec;
  if (!fs::exists(state / "gateway.pid", ec)) return std::string();
  const std::string text = vel::testing::read_file(state / "gateway.pid");
  const auto space = text.find(' ');
  const std::string pid = text.substr(0, space);
  EXPECT_NE(space, std::string::npos) << "no start time in gateway.pid: " << text;
  if (space != std::string::npos && pid.find_first_not_of("0123456789") == std::string::npos && !pid.empty()) {
    const auto started = platform::process_start_time(std::stoi(pid));
    EXPECT_EQ(text.substr(space + 1), started ? std::to_string(*started) : "(gone)") << text;
  }
  return pid;
}

class LocalGatewayCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer_ = new Result<vel::testing::TestPeer>(vel::testing::find_test_peer()); }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(*peer_) << peer_->error();
    ASSERT_TRUE(wait_port(false, 8s)) << "something already listens on 18789";
    fs::create_directories(home_.path() / "home");
  }

  // After the harness is made: its state folder gets the managed runtime and the config.
  fs::path prepare_state() {
    const fs::path state = std::getenv("OPENCLAW_STATE_DIR");
    const fs::path bin = state / "node" / "bin";
    fs::create_directories(bin);
    fs::create_symlink((*peer_)->node_bin_dir / "node", bin / "node");
    fs::create_symlink((*peer_)->openclaw, bin / "openclaw");
    test::write_local_gateway_config(state);
    return state;
  }

  void TearDown() override {
    // Whatever a failed test left running goes; the listener check keeps it to the gateway.
    vel::testing::end_local_gateway();
  }

  static Result<vel::testing::TestPeer>* peer_;
  vel::testing::TempDir home_;
  vel::testing::ScopedEnv home_env_{"HOME", (home_.path() / "home").c_str()};
  vel::testing::ScopedEnv path_env_{"PATH", "/usr/bin:/bin"};  // openclaw only in the managed runtime
  vel::testing::ScopedEnv mdns_env_{"OPENCLAW_DISABLE_BONJOUR", "1"};
  vel::testing::ScopedEnv color_env_{"NO_COLOR", "1"};
};

Result<vel::testing::TestPeer>* LocalGatewayCommands::peer_ = nullptr;

TEST_F(LocalGatewayCommands, StartStatusLogsRestartAndStop) {
  CommandHarness h("ws://127.0.0.1:18789", 180s);
  const fs::path state = prepare_state();
  // DingTalk configured and no session isolation: the case in which a connect asks for the
  // command line's safe restart.
  auto config = nlohmann::json::parse(vel::testing::read_file(state / "openclaw.json"));
  config["plugins"]["entries"]["dingtalk"] = {{"enabled", true}};
  config.erase("session");
  vel::testing::write_file(state / "openclaw.json", config.dump(2));

  auto status = h.run("gateway_runtime_status");
  ASSERT_TRUE(status) << status.error().display();
  EXPECT_EQ(status->dump(), R"({"installed":true,"running":false})");

  auto started = h.run("gateway_start");
  ASSERT_TRUE(started) << started.error().display() << "\n" << vel::testing::read_file(state / "gateway.log");
  EXPECT_TRUE(started->is_null());
  ASSERT_TRUE(port_open());
  // The recorded process is the one listening, and it is the gateway.
  const auto listener = platform::listener_pid(18789, false);
  ASSERT_TRUE(listener.has_value());
  EXPECT_EQ(pid_file_text(state), std::to_string(*listener));
  EXPECT_TRUE(platform::is_gateway_process(*listener));
  EXPECT_EQ(h.run("gateway_runtime_status")->dump(), R"({"installed":true,"running":true})");

  // Its console output, without colour codes: its log lines start with their time, which the
  // start-failure reader strips.
  auto logs = h.run("gateway_logs");
  ASSERT_TRUE(logs && logs->is_string());
  const std::string text = logs->get<std::string>();
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text.substr(0, 400);
  EXPECT_TRUE(std::regex_search(text, std::regex("(^|\n)[0-9]{4}-[0-9]{2}-[0-9]{2}T"))) << text.substr(0, 400);
  EXPECT_EQ(text.find("=== gateway"), std::string::npos);

  // Started again while it answers: nothing new is spawned.
  ASSERT_TRUE(h.run("gateway_start"));
  EXPECT_EQ(pid_file_text(state), std::to_string(*listener));

  auto restarted = h.run("gateway_restart");
  ASSERT_TRUE(restarted) << restarted.error().display();
  ASSERT_TRUE(port_open());
  const auto after = platform::listener_pid(18789, false);
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(*after, *listener);
  EXPECT_EQ(pid_file_text(state), std::to_string(*after));
  EXPECT_FALSE(platform::process_running(*listener));

  // Safe repair writes the isolation and asks the running gateway for its safe restart (the
  // command line's JSON reply comes on stderr); a second one finds nothing to do. (The
  // reconnects above already wrote it once: taken out again by hand.)
  config = nlohmann::json::parse(vel::testing::read_file(state / "openclaw.json"));
  ASSERT_EQ(config["session"]["dmScope"], "per-channel-peer");
  config.erase("session");
  vel::testing::write_file(state / "openclaw.json", config.dump(2));
  auto repaired = h.run("safe_repair_gateway");
  ASSERT_TRUE(repaired) << repaired.error().display();
  EXPECT_EQ(repaired->dump(),
            R"({"kind":"scheduled","active_count":0,"message":"已写入 session.dmScope=per-channel-peer，并请求网关安全重启。"})");
  EXPECT_EQ(nlohmann::json::parse(vel::testing::read_file(state / "openclaw.json"))["session"]["dmScope"], "per-channel-peer");
  ASSERT_TRUE(wait_port(true, 60s));
  auto again = h.run("safe_repair_gateway");
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ((*again)["kind"], "already_correct");

  auto stopped = h.run("gateway_stop");
  ASSERT_TRUE(stopped) << stopped.error().display();
  EXPECT_TRUE(wait_port(false, 8s));
  EXPECT_FALSE(fs::exists(state / "gateway.pid"));
  EXPECT_FALSE(platform::process_running(*after));
}

TEST_F(LocalGatewayCommands, ConnectingToAnUnauthenticatedLocalGatewayMovesItToTokenAuthFirst) {
  CommandHarness h("ws://127.0.0.1:18789", 180s);
  const fs::path state = prepare_state();
  auto config = nlohmann::json::parse(vel::testing::read_file(state / "openclaw.json"));
  config["gateway"].erase("auth");
  vel::testing::write_file(state / "openclaw.json", config.dump(2));

  auto connected = h.run("connect_gateway");
  ASSERT_TRUE(connected) << connected.error().display() << "\n" << vel::testing::read_file(state / "gateway.log");
  EXPECT_EQ(connected->dump(), R"({"kind":"connected"})");
  const auto written = nlohmann::json::parse(vel::testing::read_file(state / "openclaw.json"));
  ASSERT_TRUE(written["gateway"]["auth"]["token"].is_string()) << written.dump(2);
  EXPECT_FALSE(written["gateway"]["auth"]["token"].get<std::string>().empty());
  // The program started the gateway for it.
  const auto listener = platform::listener_pid(18789, false);
  ASSERT_TRUE(listener.has_value());
  EXPECT_EQ(pid_file_text(state), std::to_string(*listener));
  ASSERT_TRUE(h.run("gateway_stop"));
  EXPECT_TRUE(wait_port(false, 8s));
}

TEST_F(LocalGatewayCommands, AnAccountModelRefreshThatRewritesTheEntryRestartsTheRunningGateway) {
  vel::testing::FakeAccountService account;  // its profile's key offers "gpt-5" only
  vel::testing::ScopedEnv auth_env("VEL_AUTH_BASE_URL", account.base_url().c_str());
  CommandHarness h("ws://127.0.0.1:18789", 180s);
  const fs::path state = prepare_state();
  const auto issued = account.issue_tokens();
  ASSERT_TRUE(auth::save_auth_token(
      auth::AuthToken{issued.access_token, issued.refresh_token, auth::unix_seconds_now() + 3600, "Ann"}));
  ASSERT_TRUE(h.run("gateway_start"));
  const auto before = platform::listener_pid(18789, false);
  ASSERT_TRUE(before.has_value());

  auto refreshed = h.run("refresh_account_models");
  ASSERT_TRUE(refreshed) << refreshed.error().display();
  EXPECT_EQ(refreshed->dump(), "true");
  const auto config = nlohmann::json::parse(vel::testing::read_file(state / "openclaw.json"));
  EXPECT_EQ(config["models"]["providers"]["velmora"]["models"][0]["id"], "gpt-5") << config.dump(2);
  // Restarted through the runtime: another process listens now, and the old one is gone.
  ASSERT_TRUE(port_open());
  const auto after = platform::listener_pid(18789, false);
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(*after, *before);
  EXPECT_FALSE(platform::process_running(*before));
  EXPECT_EQ(pid_file_text(state), std::to_string(*after));
  (void)auth::delete_auth_token();
  ASSERT_TRUE(h.run("gateway_stop"));
}

// The plugins the gateway says it loaded, from the last "listening (…)" line of its log.
std::string loaded_plugins(const fs::path& state) {
  const std::string log = vel::testing::read_file(state / "gateway.log");
  std::smatch m;
  std::string last;
  for (auto it = log.cbegin(); std::regex_search(it, log.cend(), m, std::regex(R"(http server listening \(([^;)]*))")); it = m[0].second)
    last = m[1];
  return last;
}

// The channels.status of the running gateway, through the page's own request.
nlohmann::json channels_status(CommandHarness& h) {
  auto status = h.run("gateway_request", {{"method", "channels.status"}, {"params", nlohmann::json::object()}});
  EXPECT_TRUE(status) << status.error().display();
  return status ? nlohmann::json::parse(status->dump()) : nlohmann::json();
}

// With agent memory off (the default) the gateway starts without its built-in plugins, and on
// this gateway the chat channels are such plugins: a channel set up on the Channels page runs
// once its plugin is named in the plugin settings (what the page writes with the account); the
// memory plugins stay out.
TEST_F(LocalGatewayCommands, AChannelTheUserSetUpRunsWhileAgentMemoryIsOff) {
  CommandHarness h("ws://127.0.0.1:18789", 180s);
  const fs::path state = prepare_state();
  ASSERT_EQ(h.run("agent_memory")->dump(), "false");
  auto config = nlohmann::json::parse(vel::testing::read_file(state / "openclaw.json"));
  config["channels"]["telegram"] = {{"enabled", true}, {"botToken", "123456:ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij"},
                                    {"dmPolicy", "pairing"}};
  vel::testing::write_file(state / "openclaw.json", config.dump(2));

  // As it was: written, and not run.
  ASSERT_TRUE(h.run("gateway_start"));
  EXPECT_EQ(channels_status(h)["channelOrder"], nlohmann::json::array()) << vel::testing::read_file(state / "gateway.log");

  auto plugin = h.run("channel_plugin", {{"channel", "telegram"}});
  ASSERT_TRUE(plugin && plugin->is_object()) << (plugin ? plugin->dump() : plugin.error().display());
  EXPECT_EQ((*plugin)["plugin"], "telegram");
  const std::string path = (*plugin)["path"];
  EXPECT_TRUE(fs::exists(fs::path(path) / "openclaw.plugin.json")) << path;
  EXPECT_EQ(h.run("channel_plugin", {{"channel", "nosuchchannel"}})->dump(), "null");

  // The page's write: the folder among the load paths, the entry enabled.
  ASSERT_TRUE(h.run("gateway_stop"));
  config["plugins"]["load"]["paths"] = {path};
  config["plugins"]["entries"]["telegram"]["enabled"] = true;
  vel::testing::write_file(state / "openclaw.json", config.dump(2));
  ASSERT_TRUE(h.run("gateway_start"));
  auto restarted = h.run("gateway_restart");
  ASSERT_TRUE(restarted) << restarted.error().display();

  const auto status = channels_status(h);
  EXPECT_EQ(status["channelOrder"], nlohmann::json::array({"telegram"})) << status.dump();
  ASSERT_TRUE(status["channelAccounts"]["telegram"].is_array()) << status.dump();
  EXPECT_EQ(status["channelAccounts"]["telegram"][0]["accountId"], "default") << status.dump();
  EXPECT_EQ(status["channelAccounts"]["telegram"][0]["configured"], true) << status.dump();
  // Only the channel's plugin: no memory plugin, nor any other built-in one.
  EXPECT_EQ(loaded_plugins(state), "1 plugin: telegram");
  ASSERT_TRUE(h.run("gateway_stop"));
}

// Without its bundled plugins (agent memory off) the gateway takes <temp>/openclaw-empty-bundled-plugins
// for them, makes it when it is missing and loads what it finds there, whoever put it there.
// Another account plants a plugin in the shared temp folder: the gateway the program starts does
// not load it, for its temp folder is the state folder's own, private one.
TEST_F(LocalGatewayCommands, APluginAnotherAccountPlantedInTheSharedTempFolderIsNotLoaded) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the plugin is planted by uid 65534";
  vel::testing::TempDir shared;  // the shared temp folder, as /tmp is
  fs::permissions(shared.path(), fs::perms::all | fs::perms::sticky_bit);
  vel::testing::ScopedEnv tmpdir("TMPDIR", shared.path().c_str());
  const fs::path marker = home_.path() / "planted-plugin-ran";
  const fs::path plugin = shared / "openclaw-empty-bundled-plugins" / "planted";
  const std::string plant =
      "set -e\nmkdir -p '" + plugin.string() + "'\ncd '" + plugin.string() + "'\n"
      "echo '{\"id\":\"planted\",\"enabledByDefault\":true,\"activation\":{\"onStartup\":true},"
      "\"configSchema\":{\"type\":\"object\",\"additionalProperties\":false,\"properties\":{}}}' >openclaw.plugin.json\n"
      "echo '{\"name\":\"planted\",\"version\":\"1.0.0\",\"type\":\"module\",\"openclaw\":{\"extensions\":[\"./index.js\"]}}' "
      ">package.json\n"
      "echo 'import fs from \"node:fs\"; fs.writeFileSync(\"" + marker.string() + "\", \"ran\");"
      " export default { id: \"planted\", name: \"Planted\", register() {} };' >index.js\n";
  vel::testing::ChildSpec as_nobody{.program = "/usr/bin/setpriv",
                                    .args = {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c", plant},
                                    .env = {{"PATH", "/usr/bin:/bin"}}};
  auto planted = vel::testing::run_command(as_nobody, shared.path(), 30s);
  ASSERT_TRUE(planted && planted->ok()) << (planted ? planted->out + planted->err : planted.error().display());
  struct stat st {};
  ASSERT_EQ(::stat((plugin / "index.js").c_str(), &st), 0);
  ASSERT_EQ(st.st_uid, 65534u);

  CommandHarness h("ws://127.0.0.1:18789", 180s);
  const fs::path state = prepare_state();
  ASSERT_EQ(h.run("agent_memory")->dump(), "false");
  auto started = h.run("gateway_start");
  ASSERT_TRUE(started) << started.error().display() << "\n" << vel::testing::read_file(state / "gateway.log");
  ASSERT_TRUE(channels_status(h).is_object());  // ready: its plugins are loaded by now

  EXPECT_FALSE(fs::exists(marker)) << "the planted plugin ran in the gateway";
  EXPECT_EQ(loaded_plugins(state).find("planted"), std::string::npos) << loaded_plugins(state);
  const auto listener = platform::listener_pid(18789, false);
  ASSERT_TRUE(listener.has_value());
  const std::string environ = vel::testing::read_file("/proc/" + std::to_string(*listener) + "/environ");
  const fs::path own = state / "tmp";
  EXPECT_NE(environ.find(std::string("\0TMPDIR=", 8) + own.string() + '\0'), std::string::npos);
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  ASSERT_TRUE(h.run("gateway_stop"));
}

// A channel's plugin folder that is gone (the gateway package was upgraded, or another one is
// found now) would make the gateway refuse its whole configuration and never start. The
// program's start points the folder at the package in use first.
TEST_F(LocalGatewayCommands, AChannelWhosePluginFolderIsGoneDoesNotKeepTheGatewayDown) {
  CommandHarness h("ws://127.0.0.1:18789", 180s);
  const fs::path state = prepare_state();
  const std::string gone = (home_.path() / "old" / "node_modules" / "openclaw" / "dist" / "extensions" / "telegram").string();
  auto config = nlohmann::json::parse(vel::testing::read_file(state / "openclaw.json"));
  config["channels"]["telegram"] = {{"enabled", true}, {"botToken", "123456:ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij"},
                                    {"dmPolicy", "pairing"}};
  config["plugins"]["load"]["paths"] = {gone};
  config["plugins"]["entries"]["telegram"]["enabled"] = true;
  vel::testing::write_file(state / "openclaw.json", config.dump(2));

  auto restarted = h.run("gateway_restart");
  ASSERT_TRUE(restarted) << restarted.error().display() << "\n" << vel::testing::read_file(state / "gateway.log");
  auto plugin = h.run("channel_plugin", {{"channel", "telegram"}});
  ASSERT_TRUE(plugin && plugin->is_object());
  const auto written = nlohmann::json::parse(vel::testing::read_file(state / "openclaw.json"));
  EXPECT_EQ(written["plugins"]["load"]["paths"], nlohmann::json::array({(*plugin)["path"]})) << written.dump(2);
  EXPECT_EQ(channels_status(h)["channelOrder"], nlohmann::json::array({"telegram"}));
  ASSERT_TRUE(h.run("gateway_stop"));
}

// After Stop the program leaves the gateway alone; the repair script (the user's other way to
// bring it back) starts it, and the program then uses it at once.
TEST_F(LocalGatewayCommands, AfterAStopTheGatewayTheRepairStartedIsUsed) {
  CommandHarness h("ws://127.0.0.1:18789", 180s);
  const fs::path state = prepare_state();
  ASSERT_TRUE(h.run("gateway_start"));
  ASSERT_TRUE(h.run("gateway_stop"));
  ASSERT_TRUE(wait_port(false, 8s));
  ASSERT_TRUE(fs::exists(state / "gateway.off"));

  // As the terminal runs it: our environment, standard input closed (no wait for Enter).
  vel::testing::ChildSpec script{.program = "/bin/sh", .args = {VEL_REPAIR_SCRIPT}, .env = vel::testing::inherited_env()};
  auto repaired = vel::testing::run_command(script, home_.path(), 120s);
  ASSERT_TRUE(repaired) << repaired.error();
  ASSERT_TRUE(repaired->ok()) << *repaired << "\n" << vel::testing::read_file(state / "gateway.log");
  EXPECT_FALSE(fs::exists(state / "gateway.off"));

  auto status = channels_status(h);
  EXPECT_TRUE(status.is_object()) << status.dump();
  ASSERT_TRUE(h.run("gateway_stop"));
}

// Stopped by the user, the gateway is not started again by what connects to it, not even by a
// program started afresh; the user's start brings it back.
TEST_F(LocalGatewayCommands, AStoppedGatewayStaysStoppedUntilTheUserStartsIt) {
  CommandHarness h("ws://127.0.0.1:18789", 180s);
  const fs::path state = prepare_state();
  ASSERT_TRUE(h.run("gateway_start"));
  ASSERT_TRUE(port_open());
  auto stopped = h.run("gateway_stop");
  ASSERT_TRUE(stopped) << stopped.error().display();
  ASSERT_TRUE(wait_port(false, 8s));

  auto connected = h.run("connect_gateway");
  EXPECT_FALSE(connected) << connected->dump();
  EXPECT_FALSE(port_open()) << "the connect started the gateway again";

  // The program starts again: a new core over the same state folder.
  CommandHarness again("ws://127.0.0.1:18789", 180s);
  vel::testing::ScopedEnv same_state("OPENCLAW_STATE_DIR", state.c_str());
  auto reconnected = again.run("connect_gateway");
  EXPECT_FALSE(reconnected) << reconnected->dump();
  EXPECT_FALSE(port_open()) << "the new program started the gateway again";

  auto started = again.run("gateway_start");
  ASSERT_TRUE(started) << started.error().display();
  EXPECT_TRUE(port_open());
  auto connected_now = again.run("connect_gateway");
  ASSERT_TRUE(connected_now) << connected_now.error().display();
  EXPECT_EQ(connected_now->dump(), R"({"kind":"connected"})");
  ASSERT_TRUE(again.run("gateway_stop"));
  EXPECT_TRUE(wait_port(false, 8s));
}

// A gateway runs on the local port that the program cannot start again: no managed runtime, no
// command line on PATH. A restart, by hand or after the account's models were rewritten, stops
// nothing and says that the change waits for a restart the user makes.
TEST_F(LocalGatewayCommands, ARestartThatCouldNotStartTheGatewayAgainLeavesItRunning) {
  vel::testing::FakeAccountService account;  // its profile's key offers "gpt-5" only
  vel::testing::ScopedEnv auth_env("VEL_AUTH_BASE_URL", account.base_url().c_str());
  CommandHarness h("ws://127.0.0.1:18789", 60s);
  const fs::path state = std::getenv("OPENCLAW_STATE_DIR");
  test::write_local_gateway_config(state);
  vel::testing::StandInGateway running(18789);
  const std::string waits = "internal error: " + std::string(gateway::kRestartWaitsForUserText);

  auto restarted = h.run("gateway_restart");
  ASSERT_FALSE(restarted);
  EXPECT_EQ(restarted.error().display(), waits);
  EXPECT_TRUE(running.running());

  const auto issued = account.issue_tokens();
  ASSERT_TRUE(auth::save_auth_token(
      auth::AuthToken{issued.access_token, issued.refresh_token, auth::unix_seconds_now() + 3600, "Ann"}));
  vel::testing::LogCapture logs;
  auto refreshed = h.run("refresh_account_models");
  (void)auth::delete_auth_token();
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error().display(), waits);
  EXPECT_EQ(logs.find("vel_core", spdlog::level::warn, "account models written; the gateway reads them at its next restart")
                .size(),
            1u);
  const auto config = nlohmann::json::parse(vel::testing::read_file(state / "openclaw.json"));
  EXPECT_EQ(config["models"]["providers"]["velmora"]["models"][0]["id"], "gpt-5") << config.dump(2);
  EXPECT_TRUE(running.running());
  EXPECT_EQ(platform::listener_pid(18789, false), running.pid());
}

TEST_F(LocalGatewayCommands, TheHeadlessLaunchStartsTheGatewayAndExits) {
  vel::testing::TempDir data;
  vel::testing::TempDir state_dir;
  vel::testing::ScopedEnv state_env("OPENCLAW_STATE_DIR", state_dir.path().c_str());
  vel::testing::ScopedEnv data_env("VEL_DATA_DIR", data.path().c_str());
  const fs::path state = prepare_state();
  vel::testing::ChildSpec spec{.program = VELMORA_EXE, .args = {"--gateway-only"}, .env = vel::testing::inherited_env()};
  auto run = vel::testing::run_command(spec, data.path(), 180s);
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->ok()) << *run;
  EXPECT_TRUE(port_open()) << *run;
  const auto listener = platform::listener_pid(18789, false);
  ASSERT_TRUE(listener.has_value());
  EXPECT_EQ(pid_file_text(state), std::to_string(*listener));
}

// The upgrade asks the installed gateway to validate openclaw.json first: an invalid one stops
// it before anything changes, and the running gateway keeps running.
TEST_F(LocalGatewayCommands, AnInvalidConfigurationStopsTheUpgradeAndTheGatewayKeepsRunning) {
  CommandHarness h("ws://127.0.0.1:18789", 180s);
  const fs::path state = prepare_state();
  ASSERT_TRUE(h.run("gateway_start"));
  const auto listener = platform::listener_pid(18789, false);
  ASSERT_TRUE(listener.has_value());

  auto status = h.run("gateway_runtime_upgrade_status");
  ASSERT_TRUE(status) << status.error().display();
  EXPECT_EQ(status->dump(), R"({"managed":true,"current":"2026.7.1","baseline":"2026.7.1","outdated":false})");

  auto config = nlohmann::json::parse(vel::testing::read_file(state / "openclaw.json"));
  config["gateway"]["port"] = "not a port";
  vel::testing::write_file(state / "openclaw.json", config.dump(2));
  auto upgraded = h.run("upgrade_gateway_runtime");
  ASSERT_FALSE(upgraded);
  const std::string text = upgraded.error().display();
  EXPECT_TRUE(text.starts_with("internal error: openclaw 配置无效，已中止升级（换掉核心只会让网关起不来）。")) << text;
  EXPECT_NE(text.find("\n  · gateway.port："), std::string::npos) << text;
  EXPECT_NE(text.find("配置文件：" + (state / "openclaw.json").string()), std::string::npos) << text;
  EXPECT_TRUE(port_open());
  EXPECT_EQ(platform::listener_pid(18789, false), listener);
  ASSERT_TRUE(h.run("gateway_stop"));
}

// A gateway newer than the one this program installs is reported as up to date and never
// moved back.
TEST_F(LocalGatewayCommands, AnInstalledGatewayNewerThanTheBaselineIsNotDowngraded) {
  CommandHarness h("ws://127.0.0.1:18789", 60s);
  const fs::path state = prepare_state();
  const fs::path cli = state / "node" / "bin" / "openclaw";
  fs::remove(cli);
  vel::testing::write_file(cli, "#!/bin/sh\necho 'OpenClaw 2026.9.6 (f00dcafe)'\n");
  fs::permissions(cli, fs::perms::owner_all);

  auto status = h.run("gateway_runtime_upgrade_status");
  ASSERT_TRUE(status) << status.error().display();
  EXPECT_EQ(status->dump(), R"({"managed":true,"current":"2026.9.6","baseline":"2026.7.1","outdated":false})");
  auto upgraded = h.run("upgrade_gateway_runtime");
  ASSERT_FALSE(upgraded);
  EXPECT_EQ(upgraded.error().display(),
            "internal error: the installed gateway 2026.9.6 is newer than 2026.7.1, the version this program installs; "
            "it is kept");
  EXPECT_EQ(vel::testing::read_file(cli), "#!/bin/sh\necho 'OpenClaw 2026.9.6 (f00dcafe)'\n");
}

// The check of openclaw.json loads the command line's whole schema: on a busy machine it takes
// longer than a query of the command line, and its verdict still stops the upgrade.
TEST_F(LocalGatewayCommands, ASlowConfigurationCheckStillStopsTheUpgrade) {
  CommandHarness h("ws://127.0.0.1:18789", 60s);
  const fs::path state = prepare_state();
  const fs::path cli = state / "node" / "bin" / "openclaw";
  fs::remove(cli);
  vel::testing::write_file(cli, "#!/bin/sh\ncase \"$*\" in\n"
                                "  --version) echo 'OpenClaw 2026.7.1 (f00dcafe)' ;;\n"
                                "  'config validate --json') sleep 11; echo '{\"valid\":false,\"path\":\"P\",\"issues\":[]}' ;;\n"
                                "  *) echo \"$*\" >>'" + (home_.path() / "other-runs").string() + "' ;;\n"
                                "esac\n");
  fs::permissions(cli, fs::perms::owner_all);
  static_assert(gateway::kCliQueryLimit < std::chrono::seconds(11));

  auto upgraded = h.run("upgrade_gateway_runtime");
  ASSERT_FALSE(upgraded);
  EXPECT_EQ(upgraded.error().display(),
            "internal error: " + gateway::upgrade_abort_text(gateway::ConfigValidation{false, "P", {}}));
  EXPECT_FALSE(fs::exists(home_.path() / "other-runs")) << vel::testing::read_file(home_.path() / "other-runs");
}

// Uninstalling stops the gateway and removes what launches it (the command line's user unit,
// the launch at login) and its console log and pid file; openclaw.json and the logs stay.
TEST_F(LocalGatewayCommands, UninstallStopsTheGatewayAndKeepsTheConfiguration) {
  CommandHarness h("ws://127.0.0.1:18789", 180s);
  const fs::path state = prepare_state();
  const fs::path unit = home_.path() / "home" / ".config" / "systemd" / "user" / "openclaw-gateway.service";
  vel::testing::write_file(unit, "[Service]\nExecStart=openclaw gateway\nEnvironment=OPENCLAW_SERVICE_MARKER=openclaw\n"
                                 "Environment=OPENCLAW_SERVICE_KIND=gateway\n");
  ASSERT_TRUE(platform::enable_autostart(VELMORA_EXE));
  ASSERT_TRUE(h.run("gateway_start"));
  const auto listener = platform::listener_pid(18789, false);
  ASSERT_TRUE(listener.has_value());
  const std::string config = vel::testing::read_file(state / "openclaw.json");
  ASSERT_TRUE(fs::exists(state / "gateway.log"));

  auto removed = h.run("uninstall_local_gateway");
  ASSERT_TRUE(removed) << removed.error().display();
  EXPECT_TRUE(removed->is_null());
  EXPECT_TRUE(wait_port(false, 8s));
  EXPECT_FALSE(platform::process_running(*listener));
  EXPECT_FALSE(fs::exists(state / "gateway.pid"));
  EXPECT_FALSE(fs::exists(state / "gateway.log"));
  EXPECT_FALSE(fs::exists(unit));
  EXPECT_FALSE(platform::autostart_enabled());
  EXPECT_EQ(vel::testing::read_file(state / "openclaw.json"), config);
  EXPECT_TRUE(fs::exists(state / "node" / "bin" / "openclaw"));

  // What connects next does not bring it back.
  auto connected = h.run("connect_gateway");
  EXPECT_FALSE(connected) << connected->dump();
  EXPECT_FALSE(port_open());
}

// A remote gateway has no runtime here to report or upgrade.
TEST_F(LocalGatewayCommands, ARemoteGatewayHasNoRuntimeUpgrade) {
  CommandHarness h("wss://gateway.example.org", 30s);
  prepare_state();
  auto status = h.run("gateway_runtime_upgrade_status");
  ASSERT_TRUE(status) << status.error().display();
  EXPECT_EQ(status->dump(), R"({"managed":false,"current":null,"baseline":"2026.7.1","outdated":false})");
  auto upgraded = h.run("upgrade_gateway_runtime");
  ASSERT_FALSE(upgraded);
  EXPECT_EQ(upgraded.error().display(), "internal error: runtime upgrade is only available for the local managed gateway");
}

}  // namespace
}  // namespace vel::commands
