// The plugin, channel pairing and WSL commands through the command table, with a stand-in
// `openclaw` in the managed runtime of the harness's state folder. The stand-in logs each
// argument list and answers from files the test writes: standard output, standard error and
// the exit code; another one takes its time over a plugin install and then edits openclaw.json.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "command_harness.hpp"
#include "vel/gateway/config/openclaw_config.hpp"
#include "vel/gateway/config/provider_config.hpp"
#include "vel/gateway/config/state_dir.hpp"
#include "vel/testing/support.hpp"

namespace vel::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CommandHarness;

// Create this after a CommandHarness, because the constructor installs the script under
// OPENCLAW_STATE_DIR. The answer files and the call log live in a temporary folder of their own,
// so preparing an answer changes nothing in the state folder that the listings watch.
class StandInCli {
 public:
  StandInCli() {
    const fs::path state = std::getenv("OPENCLAW_STATE_DIR");
    const fs::path bin = state / "node" / "bin";
    fs::create_directories(bin);
    const std::string d = dir_.path().string();
    // The script appends each argument in brackets and ends the run with a newline: plugins list
    // --json is logged as [plugins][list][--json]. It then replays the out and err files and exits
    // with the number in status, or with 0 while that file does not exist.
    vel::testing::write_file(bin / "openclaw", "#!/bin/sh\n"
                             "d='" + d + "'\n"
                             "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> \"$d/calls\"; echo >> \"$d/calls\"\n"
                             "cat \"$d/out\" 2>/dev/null; cat \"$d/err\" >&2 2>/dev/null\n"
                             "exit \"$(cat \"$d/status\" 2>/dev/null || echo 0)\"\n");
    // Sets the execute bit, without which the script could not be started.
    fs::permissions(bin / "openclaw", fs::perms::owner_all);
  }
  // Overwrites all three files, so an error text or exit code from an earlier answer does not leak
  // into the next one. An answer stays in force for every run until it is replaced.
  void answer(const std::string& out, const std::string& err = "", int status = 0) {
    vel::testing::write_file(dir_.path() / "out", out);
    vel::testing::write_file(dir_.path() / "err", err);
    vel::testing::write_file(dir_.path() / "status", std::to_string(status));
  }
  // Each run's arguments as "[a][b]...", one line per run; empty when it never ran.
  std::string calls() const {
    // The first run creates the log, so a missing file means that the CLI was never started. The
    // log only grows: tests compare against an earlier copy or count its lines.
    std::error_code ec;
    return fs::exists(dir_.path() / "calls", ec) ? vel::testing::read_file(dir_.path() / "calls") : std::string();
  }

 private:
  vel::testing::TempDir dir_;
};

class PluginCommands : public ::testing::Test {
 protected:
  CommandHarness h_{"ws://127.0.0.1:18789"};
  StandInCli cli_;
};

// One string for either outcome, so a table row can hold an expected answer and an expected error
// in the same field.
std::string text_of(const CommandResult& r) { return r ? r->dump() : r.error().display(); }

TEST_F(PluginCommands, EachCommandGivesTheCliItsCheckedArgumentsAndPassesTheAnswerOn) {
  struct Case {
    const char* command;
    nlohmann::json args;
    std::string out, err;
    int status;
    std::string want_call;    // the argument list the CLI got, "" when it must not run
    std::string want_answer;  // the answer or the error's display text
  };
  // The CLI output in the first row has a heading line before this JSON, and the command still has
  // to find it.
  const std::string list = R"({"plugins":[{"id":"a","enabled":true}]})";
  const std::string a_json = R"([{"id":"a","name":null,"version":null,"source":null,"origin":null,"enabled":true,"status":null,"channelIds":null}])";
  // Rows share one harness, so order matters: the second plugin listing needs fresh, or it would
  // get the first row's kept answer and never see the failure. A double dash goes before plugin
  // ids and specs so that --force is read as a name. Blanks around arguments are trimmed, and an
  // account of blanks only drops --account. In the last row both code and account are odd, and the
  // code is reported.
  const std::vector<Case> cases = {
      {"list_gateway_plugins", nlohmann::json::object(), "Plugins:\n" + list, "[state-migrations] note\n", 0,
       "[plugins][list][--json]", a_json},
      {"list_gateway_plugins", {{"fresh", true}}, "", "boom\n", 2, "[plugins][list][--json]",
       "internal error: openclaw plugins list failed: boom"},
      {"set_gateway_plugin_enabled", {{"id", " @scope/my-plugin "}, {"enabled", false}}, "", "", 0,
       "[plugins][disable][--][@scope/my-plugin]", "null"},
      {"set_gateway_plugin_enabled", {{"id", "--force"}, {"enabled", true}}, "", "Plugin not found: --force.\n", 1,
       "[plugins][enable][--][--force]", "internal error: openclaw plugins enable --force failed: Plugin not found: --force."},
      {"set_gateway_plugin_enabled", {{"id", "a b"}, {"enabled", true}}, "", "", 0, "",
       "internal error: plugin id contains unsupported characters: a b"},
      {"install_gateway_plugin", {{"spec", "npm:@acme/tool@1.0.0"}}, "Installed\n", "", 0,
       "[plugins][install][--][npm:@acme/tool@1.0.0]", "null"},
      {"install_gateway_plugin", {{"spec", "./x"}}, "", "not found\n", 1, "[plugins][install][--][./x]",
       "internal error: openclaw plugins install ./x failed: not found"},
      {"pairing_list", {{"channel", " telegram "}, {"accountId", " work "}},
       R"({"channel":"telegram","requests":[]})", "", 0, "[pairing][list][--json][telegram][--account][work]",
       R"({"channel":"telegram","requests":[]})"},
      {"pairing_list", {{"channel", "telegram"}, {"accountId", "  "}}, R"({"channel":"telegram"})", "", 0,
       "[pairing][list][--json][telegram]", R"({"channel":"telegram","requests":[]})"},
      {"pairing_approve", {{"channel", "telegram"}, {"code", " ABCD2345 "}}, "Approved telegram sender 1.\n", "", 0,
       "[pairing][approve][telegram][ABCD2345]", "null"},
      {"pairing_approve", {{"channel", "telegram"}, {"code", "ZZZZ2345"}, {"accountId", "work"}}, "",
       "[openclaw] Could not start the CLI.\n", 1, "[pairing][approve][telegram][ZZZZ2345][--account][work]",
       "internal error: openclaw pairing approve failed: [openclaw] Could not start the CLI."},
      // The channel is checked before the code.
      {"pairing_approve", {{"channel", "Tele"}, {"code", "bad"}}, "", "", 0, "",
       "internal error: unsupported pairing channel: Tele"},
      {"pairing_approve", {{"channel", "tele"}, {"code", "bad"}, {"accountId", "--x"}}, "", "", 0, "",
       "internal error: unsupported pairing code: bad"},
  };
  for (const Case& c : cases) {
    // The log holds all earlier rows too. After the first row it is 24 characters long, so the
    // second row's call is what follows position 24.
    const std::string before = cli_.calls();
    cli_.answer(c.out, c.err, c.status);
    EXPECT_EQ(text_of(h_.run(c.command, c.args)), c.want_answer) << c.command << " " << c.args;
    const std::string call = cli_.calls().substr(before.size());
    // Comparing the whole remainder also catches a command that starts the CLI twice; an empty
    // want_call demands that nothing was logged.
    EXPECT_EQ(call, c.want_call.empty() ? "" : c.want_call + "\n") << c.command << " " << c.args;
  }
}

// The sidebar's count asks every 15 seconds: the command line runs again only when the pairing
// store or openclaw.json changed, when asked to (fresh), or after an approval.
TEST_F(PluginCommands, APairingListRunsTheCommandLineOnlyWhenWhatItReadsChanged) {
  const fs::path state = std::getenv("OPENCLAW_STATE_DIR");
  // Each run logs exactly one line, so counting newlines counts the runs. Approvals are counted as
  // well as listings.
  const auto runs = [&] {
    const std::string calls = cli_.calls();
    return std::count(calls.begin(), calls.end(), '\n');
  };
  const nlohmann::json telegram = {{"channel", "telegram"}};
  cli_.answer(R"({"channel":"telegram","requests":[]})");
  // The pairing store does not exist yet, and its absence counts as unchanged too: four listings,
  // one run.
  for (int round = 0; round < 4; ++round) EXPECT_EQ(text_of(h_.run("pairing_list", telegram)), R"({"channel":"telegram","requests":[]})");
  EXPECT_EQ(runs(), 1);
  // Another account is another listing; the page and the sidebar asking at once share one run.
  const nlohmann::json work = {{"channel", "telegram"}, {"accountId", "work"}};
  // Two threads ask for the same listing. Whether the second joins the run in progress or finds
  // its result already kept depends on timing, but either way the total grows by one, from 1 to 2.
  auto page = std::async(std::launch::async, [&] { return h_.run("pairing_list", work); });
  auto sidebar = std::async(std::launch::async, [&] { return h_.run("pairing_list", work); });
  EXPECT_EQ(text_of(page.get()), text_of(sidebar.get()));
  EXPECT_EQ(runs(), 2);

  // A sender asks: the gateway writes the store.
  const std::string request = R"({"id":"u1","code":"ABCD2345","createdAt":"2099-01-01T00:00:00Z","lastSeenAt":null,"meta":null})";
  // The store appears for the first time, which must count as a change. The next listing makes run
  // 3, and the two after it are answered without another.
  vel::testing::write_file(state / "credentials" / "telegram-pairing.json", R"({"version":1,"requests":[)" + request + "]}");
  cli_.answer(R"({"channel":"telegram","requests":[)" + request + "]}");
  for (int round = 0; round < 3; ++round) EXPECT_EQ(text_of(h_.run("pairing_list", telegram)), R"({"channel":"telegram","requests":[)" + request + "]}");
  EXPECT_EQ(runs(), 3);

  // Refresh runs it, and so does the next listing after an approval, failed or not.
  ASSERT_TRUE(h_.run("pairing_list", {{"channel", "telegram"}, {"fresh", true}}));
  EXPECT_EQ(runs(), 4);
  // The code is well formed, so the approval does reach the CLI and fails there. It is run 5, and
  // the listing after it is run 6 although the store file was not touched.
  cli_.answer("", "no such code\n", 1);
  EXPECT_FALSE(h_.run("pairing_approve", {{"channel", "telegram"}, {"code", "ABCD2345"}}));
  cli_.answer(R"({"channel":"telegram","requests":[]})");
  ASSERT_TRUE(h_.run("pairing_list", telegram));
  EXPECT_EQ(runs(), 6);
  // A failed listing is not kept.
  cli_.answer("", "boom\n", 2);
  // Both calls fail and each one starts the CLI, which takes the count from 6 to 8.
  EXPECT_FALSE(h_.run("pairing_list", {{"channel", "telegram"}, {"fresh", true}}));
  EXPECT_FALSE(h_.run("pairing_list", {{"channel", "telegram"}, {"fresh", true}}));
  EXPECT_EQ(runs(), 8);
}

TEST_F(PluginCommands, ThePluginListRunsTheCommandLineOnlyWhenWhatItReadsChanged) {
  const fs::path state = std::getenv("OPENCLAW_STATE_DIR");
  // Counts every CLI run, so switching a plugin adds to the number just as a listing does.
  const auto runs = [&] {
    const std::string calls = cli_.calls();
    return std::count(calls.begin(), calls.end(), '\n');
  };
  cli_.answer(R"({"plugins":[{"id":"a","enabled":true}]})");
  for (int round = 0; round < 3; ++round) ASSERT_TRUE(h_.run("list_gateway_plugins"));
  EXPECT_EQ(runs(), 1);
  // Writing openclaw.json makes the next listing run the CLI again; the second one finds nothing
  // new, so two listings add one run.
  vel::testing::write_file(state / "openclaw.json", R"({"plugins":{"entries":{"a":{"enabled":false}}}})");
  ASSERT_TRUE(h_.run("list_gateway_plugins"));
  ASSERT_TRUE(h_.run("list_gateway_plugins"));
  EXPECT_EQ(runs(), 2);
  // openclaw.json stays as it was here; a new folder under extensions is enough to make the kept
  // list stale.
  fs::create_directories(state / "extensions" / "b");  // a plugin installed from a terminal
  ASSERT_TRUE(h_.run("list_gateway_plugins"));
  EXPECT_EQ(runs(), 3);
  ASSERT_TRUE(h_.run("set_gateway_plugin_enabled", {{"id", "a"}, {"enabled", true}}));
  ASSERT_TRUE(h_.run("list_gateway_plugins"));
  EXPECT_EQ(runs(), 5);
  // Nothing has changed since the last listing, so only the fresh flag accounts for run 6.
  ASSERT_TRUE(h_.run("list_gateway_plugins", {{"fresh", true}}));
  EXPECT_EQ(runs(), 6);
}

TEST_F(PluginCommands, ArgumentErrorsComeBeforeAnyRun) {
  // The calls cover a missing argument and one of the wrong type. Flags must be real booleans:
  // neither "yes" nor the number 1 is converted.
  EXPECT_FALSE(h_.run("set_gateway_plugin_enabled", {{"id", "a"}}));
  EXPECT_FALSE(h_.run("set_gateway_plugin_enabled", {{"id", "a"}, {"enabled", "yes"}}));
  EXPECT_FALSE(h_.run("pairing_approve", {{"channel", "telegram"}}));
  EXPECT_FALSE(h_.run("install_gateway_plugin", nlohmann::json::object()));
  EXPECT_FALSE(h_.run("pairing_list", {{"channel", "telegram"}, {"fresh", "yes"}}));
  EXPECT_FALSE(h_.run("list_gateway_plugins", {{"fresh", 1}}));
  // One check at the end is enough, since the log would have kept a trace of any of the six calls.
  EXPECT_EQ(cli_.calls(), "");
}

TEST_F(PluginCommands, SwitchingAPluginWaitsForTheProgramsOwnConfigWriters) {
  cli_.answer("");
  // The test thread plays the part of another config writer. The command has to run on a second
  // thread, because it waits for this same mutex.
  std::unique_lock held(gateway::openclaw_config_mutex());
  auto switched = std::async(std::launch::async, [&] {
    return h_.run("set_gateway_plugin_enabled", {{"id", "active-memory"}, {"enabled", true}});
  });
  // While one of our writers holds openclaw.json, the CLI is not started.
  EXPECT_EQ(switched.wait_for(300ms), std::future_status::timeout);
  // The timeout alone could also mean a slow CLI; the empty log shows that it was not started at
  // all.
  EXPECT_EQ(cli_.calls(), "");
  // Must come before get(), which would otherwise wait for a command that is itself waiting for
  // the lock. The checks above are EXPECT for the same reason: an early return would destroy the
  // future first, and that waits for its task while the lock is still held.
  held.unlock();
  EXPECT_EQ(text_of(switched.get()), "null");
  EXPECT_EQ(cli_.calls(), "[plugins][enable][--][active-memory]\n");
}

// A plugin install that takes a while and then writes openclaw.json the way the real command
// line does: read afresh, edited, a new file renamed over the old one.
void slow_plugin_install(const fs::path& config, const fs::path& marks) {
  // The same path as the StandInCli script, which this one replaces; from then on runs leave no
  // line in the call log.
  const fs::path cli = fs::path(std::getenv("OPENCLAW_STATE_DIR")) / "node" / "bin" / "openclaw";
  vel::testing::write_file(cli, "#!/bin/sh\n"
                           ": > '" + (marks / "started").string() + "'\n"
                           "sleep 3\n"
                           "sed '1a\\  \"pluginInstalled\": true,' '" + config.string() + "' > '" + config.string() + ".cli'\n"
                           "mv '" + config.string() + ".cli' '" + config.string() + "'\n"
                           "echo 'Installed plugin: x'\n");
  fs::permissions(cli, fs::perms::owner_all);
}

TEST_F(PluginCommands, RepairAndOurConfigWritesDoNotWaitForAPluginInstall) {
  const auto config = gateway::openclaw_config_path();
  ASSERT_TRUE(config);
  // With a byte-order mark, so that the repair has a rewrite to make.
  vel::testing::write_file(*config, "\xEF\xBB\xBF{\n  \"gateway\": {\n    \"mode\": \"local\"\n  }\n}\n");
  vel::testing::TempDir marks;
  slow_plugin_install(*config, marks.path());

  auto installing = std::async(std::launch::async, [&] { return h_.run("install_gateway_plugin", {{"spec", "x"}}); });
  // Waits up to 500 times 20 ms, about ten seconds, for the script's mark. Without it the repair
  // could finish before the install has begun, and the timing below would say nothing.
  for (int i = 0; i < 500 && !fs::exists(marks.path() / "started"); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fs::exists(marks.path() / "started"));

  // The install sleeps for three seconds, so a repair that waited for it could not finish within
  // this one-second limit.
  const auto asked = std::chrono::steady_clock::now();
  const auto repaired = h_.run("repair_gateway");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  // (No repair script beside the test program: the answer comes after the configuration step.)
  EXPECT_EQ(text_of(repaired), "internal error: gateway-repair utility was not bundled with this build");
  // A second writer of openclaw.json, the program's own, also has to get through while the install
  // is running.
  const nlohmann::json provider = {{"apiKey", "sk-test"}, {"models", nlohmann::json::array({{{"id", "glm-5.1"}}})}};
  EXPECT_TRUE(gateway::write_provider_config(provider));
  // A wait of zero only asks for the state: timeout means the install has not finished yet.
  EXPECT_EQ(installing.wait_for(0s), std::future_status::timeout);  // all of it while the install ran

  // Wait for the install before reading the file, since the script renames its edited copy into
  // place near its end.
  EXPECT_EQ(text_of(installing.get()), "null");
  const std::string text = vel::testing::read_file(*config);
  // The repair removed the byte-order mark, and the install's later rewrite has not brought the
  // old text back.
  EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF")) << text;
  const auto doc = nlohmann::json::parse(text);
  // Each of these values comes from a different writer: the flag from the install script, the key
  // from write_provider_config and the mode from the original file. All of them must be in the
  // final document, so no writer has overwritten another's work.
  EXPECT_EQ(doc.value("pluginInstalled", false), true) << text;
  EXPECT_EQ(doc["models"]["providers"]["velmora"]["apiKey"], "sk-test") << text;
  EXPECT_EQ(doc["gateway"]["mode"], "local") << text;
}

TEST(PluginCommandsElsewhere, OnlyTheLocalGatewayIsManagedAndNoProcessStarts) {
  // Three ways of not being the managed gateway: this machine on another port, another machine on
  // the usual port, and a remote host over wss.
  for (const char* url : {"ws://localhost:18790", "ws://192.168.1.20:18789", "wss://gw.example.com"}) {
    CommandHarness h(url);
    // Built after the harness of the same round, whose state folder it uses.
    StandInCli cli;
    // Has the keys that both listings look for, so a CLI run by mistake would not be hidden behind
    // a parse error.
    cli.answer(R"({"plugins":[],"channel":"x"})");
    EXPECT_EQ(text_of(h.run("list_gateway_plugins")),
              "internal error: plugin management is only available for the local managed gateway") << url;
    // The id has a blank in it, which the id check would reject with its own message. Getting the
    // gateway message instead shows that the gateway is checked first; the upper-case channel
    // below does the same for the pairing listing.
    EXPECT_EQ(text_of(h.run("set_gateway_plugin_enabled", {{"id", "bad id"}, {"enabled", true}})),
              "internal error: plugin management is only available for the local managed gateway") << url;
    EXPECT_EQ(text_of(h.run("install_gateway_plugin", {{"spec", "x"}})),
              "internal error: plugin management is only available for the local managed gateway") << url;
    EXPECT_EQ(text_of(h.run("pairing_list", {{"channel", "BAD"}})),
              "internal error: channel pairing list is only available for the local managed gateway") << url;
    // These arguments are well formed, so the gateway's address is the only ground for the
    // refusal.
    EXPECT_EQ(text_of(h.run("pairing_approve", {{"channel", "telegram"}, {"code", "ABCD2345"}})),
              "internal error: channel pairing approve is only available for the local managed gateway") << url;
    EXPECT_EQ(cli.calls(), "") << url;
  }
}

TEST(WslCommands, WslDoesNotApplyOnThisSystem) {
  CommandHarness h("ws://127.0.0.1:18789");
  // Not applicable is an ordinary answer and not an error, and the autofix variant gives the same
  // one.
  EXPECT_EQ(text_of(h.run("wsl_state")), R"({"kind":"not_applicable"})");
  EXPECT_EQ(text_of(h.run("wsl_state_autofix")), R"({"kind":"not_applicable"})");
}

}  // namespace
}  // namespace vel::commands
