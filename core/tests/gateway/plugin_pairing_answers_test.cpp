// Reading what the gateway's command line answers for its plugins and its channels' pairing
// requests, and checking what goes onto its command line: recorded outputs (trimmed from real
// runs), the shapes the page gets, and the checks on ids, specs, channels, accounts and codes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "vel/gateway/cli/channel_pairing.hpp"
#include "vel/gateway/cli/channel_plugins.hpp"
#include "vel/gateway/cli/plugins.hpp"
#include "vel/testing/support.hpp"

namespace vel::gateway {
namespace {

using platform::ProgramOutput;

// `openclaw plugins list --json`, trimmed to two records of a real run.
constexpr const char* kRealPluginList = R"({
  "registry": {"source": "derived", "diagnostics": [{"level": "info", "code": "persisted-registry-missing",
    "message": "Persisted plugin registry is missing or invalid; using derived plugin index."}]},
  "plugins": [
    {"id": "active-memory", "name": "Active Memory", "description": "Runs a bounded memory sub-agent.",
     "format": "openclaw", "source": "/opt/openclaw/dist/extensions/active-memory/index.js",
     "origin": "bundled", "enabled": false, "compat": [], "status": "disabled", "channelIds": [],
     "providerIds": []},
    {"id": "telegram", "name": "Telegram", "version": "2026.7.1", "source": "/opt/openclaw/dist/extensions/telegram/index.js",
     "origin": "bundled", "enabled": true, "status": "loaded", "channelIds": ["telegram"]}
  ],
  "diagnostics": []
}
)";

// The exact text wanted for the first record above. That record has no version, so the key is
// still written, as null, while description, format, compat and providerIds are dropped.
constexpr const char* kActiveMemoryJson =
    R"({"id":"active-memory","name":"Active Memory","version":null,"source":"/opt/openclaw/dist/extensions/active-memory/index.js","origin":"bundled","enabled":false,"status":"disabled","channelIds":[]})";

// Serves any result type whose error has display(). It tests for a value first, so error() is
// asked only of a failed result.
std::string error_of(const auto& r) { return r ? std::string("(no error)") : r.error().display(); }

TEST(PluginList, ReadsTheRecordsInTheClisOrderAndWritesAllEightKeys) {
  auto plugins = parse_plugins_list(kRealPluginList);
  ASSERT_TRUE(plugins) << error_of(plugins);
  ASSERT_EQ(plugins->size(), 2u);
  // Compared as dumped text and not as parsed JSON, so the order of the keys counts as well as
  // their values.
  EXPECT_EQ(to_json((*plugins)[0]).dump(), kActiveMemoryJson);
  EXPECT_EQ((*plugins)[1].channel_ids, std::vector<std::string>{"telegram"});
  EXPECT_EQ((*plugins)[1].version, "2026.7.1");
}

// The parser skips text before the first brace but accepts only white space after the object, so a
// note printed behind the listing turns it into a parse error.
TEST(PluginList, ReadsOrRefusesEachShapeOfOutput) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // the first id read, "none" for an empty list, or the error's display text
  };
  // Stops inside the first record on purpose: each case appends its own keys and then closes the
  // record, the list and the object with }]}.
  const std::string rec = R"({"plugins":[{"id":"a")";
  // Absent and null are not the same for every key: without plugins the list is empty, but plugins
  // as null is refused, while enabled and status may be null. A wrong type is refused rather than
  // converted, and the message names the field and the index of the record. A repeated key is an
  // error too, where a plain JSON parse would keep one of the two values.
  const std::vector<Case> cases = {
      {"banner before the object", "Loading plugins...\n" + std::string(kRealPluginList), "active-memory"},
      {"white space after it", "{\"plugins\":[{\"id\":\"x\"}]}\n\n  ", "x"},
      {"empty object", "{}", "none"},
      {"enabled and status null", rec + R"(,"enabled":null,"status":null}]})", "a"},
      {"unknown keys ignored", rec + R"(,"extra":{"n":[1,2]}}]})", "a"},
      {"no brace", "no plugins here\n", "internal error: openclaw plugins list did not return JSON"},
      {"warning after the object", "{\"plugins\":[]}\n[state-migrations] done\n",
       "internal error: parse plugins list: parse error at line 2, column 1: syntax error while parsing value - "
       "unexpected '['; expected end of input"},
      {"missing id", R"({"plugins":[{"name":"n"}]})", "internal error: parse plugins list: missing field `id` at plugins[0]"},
      {"id not a string", R"({"plugins":[{"id":5}]})",
       "internal error: parse plugins list: invalid type: integer `5`, expected a string in field `id` at plugins[0]"},
      {"enabled as text", rec + R"(,"enabled":"yes"}]})",
       "internal error: parse plugins list: invalid type: string \"yes\", expected a boolean in field `enabled` at plugins[0]"},
      {"channel ids not all text", rec + R"(,"channelIds":["x",1]}]})",
       "internal error: parse plugins list: invalid type: integer `1`, expected a string in field `channelIds` at plugins[0]"},
      {"plugins null", R"({"plugins":null})",
       "internal error: parse plugins list: invalid type: null, expected a list of plugin records in field `plugins`"},
      {"a key twice", rec + R"(,"id":"b"}]})", "internal error: parse plugins list: duplicate field `id`"},
  };
  for (const Case& c : cases) {
    auto plugins = parse_plugins_list(c.text);
    // The order of the tests matters: the list may be read only once the error is ruled out, and
    // front() on an empty vector is undefined.
    std::string got = !plugins ? plugins.error().display() : plugins->empty() ? "none" : plugins->front().id;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// A readable listing outweighs both the exit code and the stream it came on. The exit code matters
// only when neither stream holds one: code 1 then reports what the program printed, code 0 reports
// that no JSON came back.
TEST(PluginList, TheAnswerOfARunByItsExitCodeAndStreams) {
  struct Case {
    const char* name;
    // The fields are the exit code, standard output and standard error, in that order.
    ProgramOutput run;
    std::string want;  // the ids read, joined by ",", or the error's display text
  };
  const std::string list = R"({"plugins":[{"id":"a"},{"id":"b"}]})";
  const std::vector<Case> cases = {
      {"exit 0", {0, list, ""}, "a,b"},
      // An informational line on standard error does not spoil a good listing.
      {"exit 0, a note on stderr", {0, list + "\n", "[state-migrations] Auto-migrated legacy state\n"}, "a,b"},
      {"exit 0, object on stderr only", {0, "", list}, "a,b"},
      {"exit 1 with a readable list", {1, list, "warning: registry stale\n"}, "a,b"},
      {"exit 1, no JSON", {1, "", "  [openclaw] Could not start the CLI.\n"},
       "internal error: openclaw plugins list failed: [openclaw] Could not start the CLI."},
      {"exit 0, no JSON", {0, "nothing\n", ""}, "internal error: openclaw plugins list did not return JSON"},
      {"ill-formed UTF-8 in a name", {0, "{\"plugins\":[{\"id\":\"a\",\"name\":\"\xff\"}]}", ""}, "a"},
  };
  for (const Case& c : cases) {
    auto plugins = plugins_list_answer(c.run);
    std::string got;
    if (!plugins) {
      got = plugins.error().display();
    } else {
      // The comma goes in only once something has been written, so a and b give "a,b" with none in
      // front.
      for (const auto& p : *plugins) got += (got.empty() ? "" : ",") + p.id;
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
  // The replaced byte reaches the page as U+FFFD.
  auto replaced = plugins_list_answer({0, "{\"plugins\":[{\"id\":\"a\",\"name\":\"\xff\"}]}", ""});
  ASSERT_TRUE(replaced);
  // The table compares only ids, so the name is checked here. The single byte FF can never occur
  // in UTF-8, and it comes out as the three bytes that encode U+FFFD; the rest of the listing is
  // still read.
  EXPECT_EQ(replaced->front().name, "\xEF\xBF\xBD");
}

// Checking an id and protecting the command line are two separate steps: the check lets leading
// hyphens through, and the argument builders keep such an id from being read as an option.
TEST(PluginIds, CheckedTrimmedAndPlacedAfterTheEndOfOptions) {
  struct Case {
    std::string id;
    std::string want;  // the id the CLI gets, or the error's display text
  };
  // 200 characters is the longest id accepted; the case with one more is refused.
  const std::string max(200, 'a');
  // Trimming comes before the test for emptiness, so an id of white space alone gets the same
  // error as an empty one. White space inside an id is not removed but refused, as are letters
  // outside ASCII such as the ü in plügin.
  const std::vector<Case> cases = {
      {"  @scope/my-plugin \t", "@scope/my-plugin"},
      {"\u3000npm:pkg@1.2.3\u00a0", "npm:pkg@1.2.3"},  // Unicode white space trimmed
      {max, max},
      {max + "b", "internal error: plugin id is empty or too long"},
      {"  \n ", "internal error: plugin id is empty or too long"},
      {"", "internal error: plugin id is empty or too long"},
      {"my plugin", "internal error: plugin id contains unsupported characters: my plugin"},
      {"plügin", "internal error: plugin id contains unsupported characters: plügin"},
      {"a;rm -rf", "internal error: plugin id contains unsupported characters: a;rm -rf"},
      {"--force", "--force"},
  };
  for (const Case& c : cases) {
    auto id = validate_plugin_id(c.id);
    EXPECT_EQ(id ? *id : id.error().display(), c.want) << c.id;
  }
  // The id --force passes the check above, so the "--" before it is what makes the CLI take it as
  // a name. Builders for further commands that take a plugin id need the same marker.
  EXPECT_EQ(plugin_switch_args("--force", true), (std::vector<std::string>{"plugins", "enable", "--", "--force"}));
  EXPECT_EQ(plugin_switch_args("x", false), (std::vector<std::string>{"plugins", "disable", "--", "x"}));
  EXPECT_EQ(plugin_install_args("--link"), (std::vector<std::string>{"plugins", "install", "--", "--link"}));
}

// Unlike the listings, a step such as enable has no output to read, so the exit code alone
// decides.
TEST(PluginSteps, ExitCodeZeroIsSuccessWhateverWasPrinted) {
  EXPECT_TRUE(cli_step_answer({0, "", "error-looking text\n"}, "openclaw plugins enable x"));
  auto failed = cli_step_answer({1, "Plugin not found: x.\n", " Try again.\n"}, "openclaw plugins enable x");
  ASSERT_FALSE(failed);
  // On failure both streams go into the message, standard output first. Only the outer white space
  // is trimmed: the line break and the space between the two texts stay.
  EXPECT_EQ(failed.error().display(), "internal error: openclaw plugins enable x failed: Plugin not found: x.\n Try again.");
}

// `openclaw pairing list --json telegram` of a real run with one pending request.
constexpr const char* kRealPairingList = R"({
  "channel": "telegram",
  "requests": [
    {"id": "12345", "code": "ABCD2345", "createdAt": "2026-12-16T00:50:55.000Z",
     "lastSeenAt": "2026-12-16T00:50:55.000Z", "meta": {"username": "bob"}}
  ]
}
)";

TEST(PairingList, ReadsTheRequestsAndWritesEveryKey) {
  auto list = parse_pairing_list(kRealPairingList);
  ASSERT_TRUE(list) << error_of(list);
  // The times stay the text the CLI gave, and the keys keep this order instead of being sorted by
  // name, since the comparison is of dumped text.
  EXPECT_EQ(to_json(*list).dump(),
            R"({"channel":"telegram","requests":[{"id":"12345","code":"ABCD2345","createdAt":"2026-12-16T00:50:55.000Z","lastSeenAt":"2026-12-16T00:50:55.000Z","meta":{"username":"bob"}}]})");
}

// The wanted text is the written answer, not just a field, so each good case also shows what is
// filled in for keys the input left out.
TEST(PairingList, ReadsOrRefusesEachShapeOfOutput) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // the answer as the page gets it, or the error's display text
  };
  // Left open inside the first request, for the cases to add keys and close it. It holds the three
  // keys a request is given in every good case: id, code and createdAt.
  const std::string req = R"({"channel":"c","requests":[{"id":"1","code":"ABCD","createdAt":"t")";
  // A missing lastSeenAt or meta is written as null, so the page finds the same keys on every
  // request. meta may have any JSON type and passes through untouched. A missing requests key
  // means an empty list, but null there is refused, and channel must be present.
  const std::vector<Case> cases = {
      {"no requests key", R"(x {"channel":"c"})", R"({"channel":"c","requests":[]})"},
      {"optional keys null", req + R"(,"lastSeenAt":null,"meta":null}]})",
       R"({"channel":"c","requests":[{"id":"1","code":"ABCD","createdAt":"t","lastSeenAt":null,"meta":null}]})"},
      {"nested meta kept as it is", req + R"(,"meta":{"a":{"b":[1,{"c":null}]},"n":2.5}}]})",
       R"({"channel":"c","requests":[{"id":"1","code":"ABCD","createdAt":"t","lastSeenAt":null,"meta":{"a":{"b":[1,{"c":null}]},"n":2.5}}]})"},
      {"meta a plain value", req + R"(,"meta":"note"}]})",
       R"({"channel":"c","requests":[{"id":"1","code":"ABCD","createdAt":"t","lastSeenAt":null,"meta":"note"}]})"},
      {"no channel", R"({"requests":[]})", "internal error: parse pairing list: missing field `channel`"},
      {"createdAt a number", R"({"channel":"c","requests":[{"id":"1","code":"ABCD","createdAt":17}]})",
       "internal error: parse pairing list: invalid type: integer `17`, expected a string in field `createdAt` at requests[0]"},
      {"no code", R"({"channel":"c","requests":[{"id":"1","createdAt":"t"}]})",
       "internal error: parse pairing list: missing field `code` at requests[0]"},
      {"requests null", R"({"channel":"c","requests":null})",
       "internal error: parse pairing list: invalid type: null, expected a list of pairing requests in field `requests`"},
      {"a key twice", R"({"channel":"c","channel":"d"})", "internal error: parse pairing list: duplicate field `channel`"},
      {"no brace", "Approved.\n", "internal error: openclaw pairing list did not return JSON"},
  };
  for (const Case& c : cases) {
    auto list = parse_pairing_list(c.text);
    EXPECT_EQ(list ? to_json(*list).dump() : list.error().display(), c.want) << c.name;
  }
}

// The same rule as for the plugin listing: notes on standard error do no harm, and a readable list
// is accepted even with exit code 1.
TEST(PairingList, TheAnswerOfARunByItsExitCodeAndStreams) {
  const std::string list = R"({"channel":"telegram","requests":[]})";
  EXPECT_TRUE(pairing_list_answer({0, list, "[state-migrations] Auto-migrated legacy state\n"}));
  EXPECT_TRUE(pairing_list_answer({1, list, ""}));
  auto failed = pairing_list_answer({1, "", "[openclaw] Could not start the CLI.\n"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "internal error: openclaw pairing list failed: [openclaw] Could not start the CLI.");
}

TEST(PairingChecks, ChannelsAccountsAndCodes) {
  struct Case {
    char kind;  // 'c' channel, 'a' account, 'k' code
    std::string value;
    std::string want;  // the value the CLI gets ("-" for no account), or the error's display text
  };
  const std::vector<Case> cases = {
      {'c', "  dingtalk ", "dingtalk"},
      {'c', "x", "x"},
      {'c', "a" + std::string(63, 'z'), "a" + std::string(63, 'z')},
      {'c', "a" + std::string(64, 'z'), "internal error: unsupported pairing channel: a" + std::string(64, 'z')},
      {'c', "DingTalk", "internal error: unsupported pairing channel: DingTalk"},
      {'c', "1channel", "internal error: unsupported pairing channel: 1channel"},
      {'c', "-x", "internal error: unsupported pairing channel: -x"},
      {'c', "we.chat", "internal error: unsupported pairing channel: we.chat"},
      {'c', "  ", "internal error: unsupported pairing channel: "},
      {'c', "tele_gram-2", "tele_gram-2"},
      {'a', "", "-"},
      {'a', " \t", "-"},
      {'a', " work ", "work"},
      {'a', "Work", "internal error: unsupported pairing channel: Work"},
      {'a', "--config", "internal error: unsupported pairing channel: --config"},
      {'k', " ABCD2345 ", "ABCD2345"},
      {'k', "ABC", "internal error: unsupported pairing code: ABC"},
      {'k', "ABCD", "ABCD"},
      {'k', std::string(16, 'Z'), std::string(16, 'Z')},
      {'k', std::string(17, 'Z'), "internal error: unsupported pairing code: " + std::string(17, 'Z')},
      {'k', "abcd2345", "internal error: unsupported pairing code: abcd2345"},
      {'k', "ABCD0123", "internal error: unsupported pairing code: ABCD0123"},
      {'k', "ABIO2345", "internal error: unsupported pairing code: ABIO2345"},
  };
  for (const Case& c : cases) {
    std::string got;
    if (c.kind == 'c') {
      auto v = validate_pairing_channel(c.value);
      got = v ? *v : v.error().display();
    } else if (c.kind == 'a') {
      auto v = optional_pairing_account(c.value);
      // Two layers are opened here: the result, which may be an error, and inside it an optional
      // that is empty when no account was given. The "-" cannot hide a real account, as a leading
      // hyphen is refused.
      got = !v ? v.error().display() : *v ? **v : "-";
    } else {
      auto v = validate_pairing_code(c.value);
      got = v ? *v : v.error().display();
    }
    EXPECT_EQ(got, c.want) << c.kind << " " << c.value;
  }
  // No account at all is a success holding an empty optional, just like a blank one.
  EXPECT_FALSE(optional_pairing_account(std::nullopt).value().has_value());
  // There is no "--" before the channel here, so it is the channel check, which refuses a leading
  // hyphen, that keeps a value from being read as an option.
  EXPECT_EQ(pairing_list_args("telegram", std::nullopt), (std::vector<std::string>{"pairing", "list", "--json", "telegram"}));
  EXPECT_EQ(pairing_approve_args("telegram", "ABCD2345", "work"),
            (std::vector<std::string>{"pairing", "approve", "telegram", "ABCD2345", "--account", "work"}));
}

// A kept listing is good for ten minutes, and never past the hour after which the gateway
// drops the oldest of its requests (so that a dropped request does not stay on the badge).
TEST(PairingReading, KeptUntilTheLimitOrTheFirstRequestRunsOut) {
  using namespace std::chrono_literals;
  const auto now = std::chrono::system_clock::from_time_t(1'797'500'000);  // 2026-12-17T…Z
  // The age of a request is measured on the system clock, but the limit is returned on the steady
  // clock, which changes to the wall clock do not move. The test fixes both, so the results are
  // exact.
  const auto steady = std::chrono::steady_clock::time_point(1000h);
  // Makes a request created the given time before now, written in UTC as the CLI writes it. The
  // fraction .123 is there to be read past: if it counted, the request made 55 minutes ago would
  // be kept a little over 5 minutes.
  const auto made = [&](std::chrono::seconds ago) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now - ago);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.123Z", std::gmtime(&t));
    return PairingRequest{.id = "u", .code = "ABCD2345", .created_at = text};
  };
  struct Case {
    const char* name;
    std::vector<PairingRequest> requests;
    std::chrono::steady_clock::duration kept;
  };
  // The time kept is the smaller of 10 minutes and what is left of the oldest request's hour.
  // Requests 55 minutes and 1 minute old leave 5 and 59, so 5 it is. At 2 hours the remainder is
  // negative and becomes zero, and a time that cannot be read also gives zero, so such a listing
  // is not kept.
  const std::vector<Case> cases = {
      {"no requests", {}, 10min},
      {"a request just made", {made(0s)}, 10min},
      {"one made 55 minutes ago", {made(55min), made(1min)}, 5min},
      {"one past its hour", {made(2h)}, 0s},
      {"a time not understood", {PairingRequest{.id = "u", .code = "ABCD2345", .created_at = "yesterday"}}, 0s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pairing_reading_until(PairingList{"telegram", c.requests}, now, steady) - steady, c.kept) << c.name;
  }
}

// The gateway package's own plugin for a channel, found by the manifests of dist/extensions.
TEST(ChannelPlugin, FoundByTheManifestThatListsTheChannel) {
  namespace fs = std::filesystem;
  vel::testing::TempDir dir;
  const fs::path package = dir.path() / "lib" / "node_modules" / "openclaw";
  const fs::path extensions = package / "dist" / "extensions";
  const auto plugin = [&](const std::string& folder, const std::string& manifest) {
    fs::create_directories(extensions / folder);
    vel::testing::write_file(extensions / folder / "openclaw.plugin.json", manifest);
  };
  // A manifest without a channels key is passed over, not treated as an error.
  plugin("memory-core", R"({"id":"memory-core","kind":"memory"})");
  // Cut off before its closing brace, so it does not parse. It must not stop the search: telegram
  // is still found below, though imessage, named only here, is not.
  plugin("broken", R"({"id":"broken","channels":["imessage")");
  // Lists its channel properly but has no id, so it does not count as a plugin for irc.
  plugin("no-id", R"({"channels":["irc"]})");
  plugin("telegram", R"({"id":"telegram","channels":["telegram"]})");
  plugin("tg-beta", R"({"id":"tg-beta","channels":["telegram"]})");  // a second one: the first folder's wins

  // The folder is returned along with the id. A directory iterator promises no order, so the
  // choice of telegram over tg-beta must not rest on the order in which the folders happen to be
  // listed.
  EXPECT_EQ(bundled_channel_plugin(package, "telegram"), (BundledChannelPlugin{"telegram", extensions / "telegram"}));
  EXPECT_EQ(bundled_channel_plugin(package, "imessage"), std::nullopt);
  EXPECT_EQ(bundled_channel_plugin(package, "irc"), std::nullopt);
  EXPECT_EQ(bundled_channel_plugin(package, "discord"), std::nullopt);
  // A package folder that does not exist is answered with nothing found, not with an exception.
  EXPECT_EQ(bundled_channel_plugin(dir.path() / "nothing", "telegram"), std::nullopt);

  // The package of the `openclaw` found on PATH, through npm's link in the bin folder.
  vel::testing::write_file(package / "package.json", R"({"name":"openclaw","version":"2026.7.1"})");
  vel::testing::write_file(package / "openclaw.mjs", "#!/usr/bin/env node\n");
  // The link leads to this file, so it needs the execute permission to count as a program on PATH.
  fs::permissions(package / "openclaw.mjs", fs::perms::owner_all);
  fs::create_directories(dir.path() / "bin");
  // The target is relative to the folder of the link, bin, so it climbs one level and goes down
  // through lib to the package.
  fs::create_symlink("../lib/node_modules/openclaw/openclaw.mjs", dir.path() / "bin" / "openclaw");
  vel::testing::ScopedEnv state("OPENCLAW_STATE_DIR", (dir.path() / "state").c_str());  // no managed runtime
  {
    vel::testing::ScopedEnv path("PATH", (dir.path() / "bin").c_str());
    // Compared with the canonical path because the temporary folder may itself lie behind a link,
    // and the answer has all links resolved.
    EXPECT_EQ(openclaw_package_root(), fs::canonical(package));
  }
  // The lib folder exists but has no openclaw directly in it, only further down under
  // node_modules, and the search does not descend.
  vel::testing::ScopedEnv path("PATH", (dir.path() / "lib").c_str());
  EXPECT_EQ(openclaw_package_root(), std::nullopt);
}

}  // namespace
}  // namespace vel::gateway
