// The plugin and channel pairing commands on the real command line of the pinned gateway, in
// the managed runtime of a scratch state folder with a valid openclaw.json. No gateway is
// started: the CLI reads and writes the state folder itself.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "vel/platform/program_runner.hpp"
#include "vel/testing/gateway_config.hpp"
#include "vel/testing/support.hpp"
#include "vel/testing/test_peer.hpp"

namespace vel::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CommandHarness;

// Now as the gateway writes times: 2026-12-16T00:50:55.000Z.
std::string iso_now() {
  // The clock is cut to whole seconds here, which is why the milliseconds below are a fixed .000.
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  // gmtime_r gives UTC, as the trailing Z promises; local time would shift the stamp by the zone's
  // offset.
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  // The finished text is 24 characters plus the terminating null, so 32 bytes hold it; strftime
  // writes nothing usable when the buffer is too small.
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
  return buf;
}

// Folds success and failure into one string to compare; a command that succeeds without a value
// reads "null".
std::string shown(const CommandResult& r) { return r ? r->dump() : r.error().display(); }

// Members initialise in the order they are declared, and this fixture depends on it: the scratch
// home exists before HOME points into it, and state_ reads OPENCLAW_STATE_DIR only after the
// harness h_ has been built.
class RealCliCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto peer = vel::testing::find_test_peer();
    ASSERT_TRUE(peer) << peer.error().display();
    // HOME already names this folder since construction, but nothing has created it until now.
    fs::create_directories(home_.path() / "home");
    // Links to the test peer's node and openclaw make up the managed runtime. PATH is cut down to
    // the system folders, so the CLI can be found only here.
    const fs::path bin = state_ / "node" / "bin";
    fs::create_directories(bin);
    fs::create_symlink(peer->node_bin_dir / "node", bin / "node");
    fs::create_symlink(peer->openclaw, bin / "openclaw");
    config_ = state_ / "openclaw.json";
    // The port is the one in the harness's URL, and the first test reads it back after the CLI has
    // rewritten the file.
    vel::testing::write_file(config_, vel::testing::test_gateway_config({.port = 18789,
                                                                         .token = vel::testing::random_token(),
                                                                         .model_base_url = "http://127.0.0.1:9/v1",
                                                                         .log_file = state_ / "file.log"})
                                          .dump(2));
  }

  // Reads the file afresh on each call, so a test sees what the CLI has just written; text that is
  // not strict JSON throws and fails the test.
  nlohmann::json config() const { return nlohmann::json::parse(vel::testing::read_file(config_)); }

  // The CLI's own verdict on openclaw.json.
  nlohmann::json validate() const {
    // Runs the CLI directly instead of through the command table, so the verdict does not depend
    // on the commands under test. The runtime's bin folder comes first in the path.
    platform::ProgramCall call{.argv = {"openclaw", "config", "validate", "--json"},
                               .path = (state_ / "node" / "bin").string() + ":/usr/bin:/bin"};
    auto run = platform::run_program(call);
    EXPECT_TRUE(run.has_value());
    // Lines printed before the first brace are dropped. With exceptions off, broken JSON becomes a
    // discarded value, which does not equal true in the caller's check.
    return run ? nlohmann::json::parse(run->out.substr(run->out.find('{')), nullptr, false) : nlohmann::json();
  }

  vel::testing::TempDir home_;
  vel::testing::ScopedEnv home_env_{"HOME", (home_.path() / "home").c_str()};
  vel::testing::ScopedEnv path_env_{"PATH", "/usr/bin:/bin"};  // openclaw only in the managed runtime
  // Keeps colour codes out of the CLI's output, since the tests compare error text literally.
  vel::testing::ScopedEnv color_env_{"NO_COLOR", "1"};
  CommandHarness h_{"ws://127.0.0.1:18789", 120s};
  fs::path state_ = std::getenv("OPENCLAW_STATE_DIR");
  fs::path config_;
};

TEST_F(RealCliCommands, ListsTheBundledPluginsAndSwitchesOneOnAndOffInOpenclawJson) {
  // Asks for the list anew each time. A failed run or an absent id records a failure and returns
  // null, which equals neither true nor false, so the caller's comparison fails as well.
  const auto enabled_in_list = [&](const std::string& id) -> nlohmann::ordered_json {
    auto list = h_.run("list_gateway_plugins");
    EXPECT_TRUE(list) << shown(list);
    if (!list) return {};
    for (const auto& p : *list) {
      if (p["id"] == id) return p["enabled"];
    }
    ADD_FAILURE() << id << " is not listed: " << list->dump().substr(0, 400);
    return {};
  };
  // The plugin must start switched off, otherwise the true further down would prove nothing.
  EXPECT_EQ(enabled_in_list("active-memory"), false);

  // The blanks around the id are trimmed: the entry checked next is keyed by the bare name.
  EXPECT_EQ(shown(h_.run("set_gateway_plugin_enabled", {{"id", " active-memory "}, {"enabled", true}})), "null");
  EXPECT_EQ(config()["plugins"]["entries"]["active-memory"]["enabled"], true);
  EXPECT_EQ(enabled_in_list("active-memory"), true);

  EXPECT_EQ(shown(h_.run("set_gateway_plugin_enabled", {{"id", "active-memory"}, {"enabled", false}})), "null");
  EXPECT_EQ(config()["plugins"]["entries"]["active-memory"]["enabled"], false);
  EXPECT_EQ(validate()["valid"], true) << vel::testing::read_file(config_);
  // Our own settings in the file survive the CLI's rewrite.
  EXPECT_EQ(config()["gateway"]["port"], 18789);

  // An id that looks like an option reaches the CLI as a plugin's name, and no plugin has it.
  const std::string before = vel::testing::read_file(config_);
  auto injected = h_.run("set_gateway_plugin_enabled", {{"id", "--force"}, {"enabled", true}});
  ASSERT_FALSE(injected);
  EXPECT_TRUE(injected.error().display().starts_with(
      "internal error: openclaw plugins enable --force failed: Plugin not found: --force."))
      << injected.error().display();
  // Compared as text and not as parsed JSON, so even a reformatting by the refused call would
  // show.
  EXPECT_EQ(vel::testing::read_file(config_), before);
}

TEST_F(RealCliCommands, ASeededPairingRequestIsListedApprovedAndGone) {
  const std::string now = iso_now();
  fs::create_directories(state_ / "credentials");
  // Writing the pairing store directly takes the place of a real sender's message, so neither a
  // gateway nor a Telegram account is needed.
  vel::testing::write_file(state_ / "credentials" / "telegram-pairing.json",
                           nlohmann::json{{"version", 1},
                                          {"requests",
                                           {{{"id", "424242"},
                                             {"code", "ABCD2345"},
                                             {"createdAt", now},
                                             {"lastSeenAt", now},
                                             {"meta", {{"username", "ada"}}}}}}}
                               .dump());

  auto listed = h_.run("pairing_list", {{"channel", "telegram"}});
  ASSERT_TRUE(listed) << shown(listed);
  EXPECT_EQ((*listed)["channel"], "telegram");
  ASSERT_EQ((*listed)["requests"].size(), 1u) << listed->dump();
  EXPECT_EQ((*listed)["requests"][0]["code"], "ABCD2345");
  EXPECT_EQ((*listed)["requests"][0]["id"], "424242");
  EXPECT_EQ((*listed)["requests"][0]["meta"]["username"], "ada");

  // This code has the same shape as the real one, so it passes the command's own check and the
  // refusal comes from the CLI, as the error's prefix shows.
  auto wrong = h_.run("pairing_approve", {{"channel", "telegram"}, {"code", "ZZZZ2345"}});
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().display().starts_with("internal error: openclaw pairing approve failed: ")) << shown(wrong);
  EXPECT_NE(wrong.error().display().find("ZZZZ2345"), std::string::npos) << shown(wrong);

  // Approving after the failed attempt also shows that a wrong code does not use up the waiting
  // request.
  EXPECT_EQ(shown(h_.run("pairing_approve", {{"channel", "telegram"}, {"code", "ABCD2345"}})), "null");
  EXPECT_EQ(shown(h_.run("pairing_list", {{"channel", "telegram"}})), R"({"channel":"telegram","requests":[]})");
}

}  // namespace
}  // namespace vel::commands
