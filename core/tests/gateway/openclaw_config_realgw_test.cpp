// Every openclaw.json the program writes passes the real gateway's own check, and a
// hand-edited one with comments is read but never rewritten. No gateway is started:
// `openclaw config validate --json` reads the file, with a scratch home and state folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gateway_env.hpp"
#include "vel/auth/provider.hpp"
#include "vel/gateway/config/config_rewrite.hpp"
#include "vel/gateway/config/openclaw_config.hpp"
#include "vel/gateway/config/provider_config.hpp"
#include "vel/testing/config_validation.hpp"
#include "vel/testing/support.hpp"
#include "vel/testing/test_peer.hpp"

namespace vel::gateway {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::GatewayEnv;
using Ids = std::vector<std::string>;

// regex_match has to cover the whole string, so exactly 64 lowercase hex digits pass; a longer
// token or one with capitals does not.
bool is_hex_token(const std::string& s) { return std::regex_match(s, std::regex("[0-9a-f]{64}")); }

// GoogleTest builds a new fixture object for each test, so every test starts with its own scratch
// folders, while the peer is looked up once and shared through a static pointer.
class WrittenConfigCheck : public ::testing::Test {
 protected:
  // Found before a test points HOME at its scratch folder: the peer lives in the real cache.
  static void SetUpTestSuite() { peer_ = new Result<vel::testing::TestPeer>(vel::testing::find_test_peer()); }
  // The suite owns the peer. Setting the pointer back to null leaves nothing dangling if the suite
  // is set up again in the same process, as with repeated runs.
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  // A fatal failure in SetUp keeps the test body from running, so check() can dereference both the
  // pointer and the Result without testing them.
  void SetUp() override { ASSERT_TRUE(*peer_) << peer_->error(); }

  // The gateway's report on openclaw.json as it is now.
  Json check() const {
    auto r = vel::testing::run_config_validate(**peer_, {.home = env_.home(),
                                                         .state = env_.state(),
                                                         .config = env_.config(),
                                                         .scratch = env_.tmp().path() / "cli"});
    // ASSERT macros return without a value and cannot be used in a function that returns Json,
    // hence an EXPECT followed by an early return of a null value.
    EXPECT_TRUE(r) << r.error();
    if (!r) return Json();
    Json report = vel::testing::config_validate_report(*r);
    EXPECT_TRUE(report.is_object()) << *r;
    if (!report.is_object()) return Json();
    EXPECT_EQ(report.value("path", ""), env_.config().string()) << "the file we wrote was checked";
    // The outcome of the run and the "valid" flag in its report must agree; a report without the
    // flag counts as invalid here.
    EXPECT_EQ(r->ok(), report.value("valid", false)) << *r;
    return report;
  }

  void expect_valid() const {
    const Json report = check();
    EXPECT_EQ(report.value("valid", false), true) << report.dump(2) << "\n" << env_.config_text();
  }

  // Constructed with the fixture object and so after SetUpTestSuite, which needs the real HOME.
  GatewayEnv env_;
  static Result<vel::testing::TestPeer>* peer_;
};

Result<vel::testing::TestPeer>* WrittenConfigCheck::peer_ = nullptr;

TEST_F(WrittenConfigCheck, TheLocalConfigFromNothingAndFromAnOlderHandMadeOne) {
  ASSERT_TRUE(write_local_gateway_config());
  EXPECT_TRUE(is_hex_token(env_.config_json()["gateway"]["auth"]["token"]));
  expect_valid();

  // Another auth mode, remote mode, daily resets and a main agent without a workspace.
  env_.write_config(R"({
    "agents": {"defaults": {"heartbeat": {"every": "0m"}}, "list": [{"id": "main"}, {"id": "helper"}]},
    "gateway": {"auth": {"mode": "password", "password": "p"}, "bind": "loopback", "mode": "remote", "port": 18789},
    "session": {"dmScope": "main", "reset": {"atHour": 4, "mode": "daily"},
                "resetByChannel": {"telegram": {"mode": "daily"}, "discord": {"idleMinutes": 60, "mode": "idle"}}},
    "update": {"checkOnStart": false}
  })");
  // The second write starts from settings that have to be changed, not just filled in: password
  // mode becomes token mode, and telegram's daily reset becomes idle like the one discord already
  // has.
  ASSERT_TRUE(write_local_gateway_config());
  const Json written = env_.config_json();
  EXPECT_EQ(written["gateway"]["auth"]["mode"], "token");
  EXPECT_EQ(written["session"]["resetByChannel"]["telegram"]["mode"], "idle");
  expect_valid();
}

TEST_F(WrittenConfigCheck, TheIsolationBootstrapFromNothingAndWithALegacyDingtalkChannel) {
  auto created = migrate_local_gateway_config();
  ASSERT_TRUE(created) << created.error();
  EXPECT_TRUE(created->changed);
  expect_valid();

  // Without a DingTalk plugin the gateway knows no such channel: a stand-in declares it, with a
  // channel schema that refuses the keys older plugin versions wrote, as current ones do.
  const fs::path plugin = env_.tmp().path() / "dingtalk-plugin";
  vel::testing::write_file(plugin / "openclaw.plugin.json", R"({
    "id": "dingtalk", "channels": ["dingtalk"],
    "configSchema": {"type": "object", "additionalProperties": false, "properties": {}},
    "channelConfigs": {"dingtalk": {"schema": {"type": "object", "additionalProperties": false, "properties": {
      "clientId": {"type": "string"},
      "accounts": {"type": "object", "additionalProperties": {
        "type": "object", "additionalProperties": false, "properties": {"clientId": {"type": "string"}}}}}}}}
  })");
  vel::testing::write_file(plugin / "index.js", "export default { id: \"dingtalk\", register() {} };\n");
  // Legacy keys sit at two depths, in the channel itself and in its "team" account, so the
  // migration has to clean both.
  Json legacy = {
      {"plugins", {{"load", {{"paths", {plugin.string()}}}}}},
      {"channels",
       {{"dingtalk",
         {{"clientId", "c"},
          {"robotCode", "r"},
          {"requireMention", true},
          {"accounts", {{"team", {{"clientId", "t"}, {"enableAICard", true}}}}}}}}},
      {"session", {{"dmScope", "main"}}},
  };
  env_.write_config(legacy.dump(2));
  const Json before = check();
  // The default of true makes a report without the flag fail this test. Were the legacy file
  // accepted here, the valid result at the end would prove nothing about the migration.
  EXPECT_EQ(before.value("valid", true), false) << "the stand-in refuses the legacy keys";
  // Finding the key in the report ties the refusal to the legacy keys and not to some other fault
  // in the file.
  EXPECT_NE(before.dump().find("robotCode"), std::string::npos) << before.dump(2);

  int passes = 0;
  // The first two passes report a change and the third reports none, which ends the loop with
  // passes at 3. The cap of 4 stops a migration that never settles, and the count below then
  // fails.
  for (bool changed = true; changed && passes < 4; ++passes) {
    auto migrated = migrate_local_gateway_config();
    ASSERT_TRUE(migrated) << migrated.error();
    changed = migrated->changed;
  }
  EXPECT_EQ(passes, 3) << "session settings, then the legacy keys, then nothing";
  EXPECT_EQ(env_.config_json()["channels"]["dingtalk"],
            Json::parse(R"({"accounts": {"team": {"clientId": "t"}}, "clientId": "c"})"));
  expect_valid();
}

TEST_F(WrittenConfigCheck, TheProviderEntryOverTheLocalConfig) {
  ASSERT_TRUE(write_local_gateway_config());
  // The provider entry goes into the file that the local write has just made; the checks below
  // show that the gateway token survives it.
  ASSERT_TRUE(write_provider_config(auth::build_velmora_provider("sk-test", Ids{"glm-5.1", "gpt-5.5", "kimi-k2.6"})));
  const Json written = env_.config_json();
  EXPECT_TRUE(written["agents"]["defaults"]["models"].contains("velmora/*"));
  EXPECT_TRUE(is_hex_token(written["gateway"]["auth"]["token"]));
  expect_valid();
}

TEST_F(WrittenConfigCheck, AHandEditedFileIsReadForItsTokenButNeverRewritten) {
  const std::string text =
      "\xEF\xBB\xBF{\n"
      "  // set up by hand\n"
      "  \"gateway\": {\n"
      "    \"mode\": \"local\",\n"
      "    \"auth\": {\"mode\": \"token\", \"token\": \"hand-token\",}, /* no reload setting */\n"
      "  },\n"
      "  \"session\": {\"dmScope\": \"main\",},\n"
      "}\n";
  env_.write_config(text);
  expect_valid();  // the gateway reads it as JSON5

  EXPECT_EQ(config_gateway_token(), "hand-token");
  EXPECT_FALSE(local_gateway_unauthenticated());

  // The three writers must refuse with the same text, so it is built once from the path of the
  // scratch file.
  const std::string refusal = "internal error: " + env_.config().string() +
                              " has comments or trailing commas; it was left unchanged so that they are not lost: "
                              "remove them to let Velmora update it";
  auto local = write_local_gateway_config();
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error().display(), refusal);
  // Comparing the raw text, not the parsed document, also catches a lost comment, mark or blank.
  // It is repeated after each writer, so each one is known to start from the untouched file.
  EXPECT_EQ(env_.config_text(), text);

  auto migrated = migrate_local_gateway_config();
  ASSERT_FALSE(migrated);
  EXPECT_EQ(migrated.error().display(), refusal);
  EXPECT_EQ(env_.config_text(), text);

  auto provider = write_provider_config(auth::build_velmora_provider("sk-test", Ids{"glm-5.1"}));
  ASSERT_FALSE(provider);
  EXPECT_EQ(provider.error().display(), refusal);
  EXPECT_EQ(env_.config_text(), text);
}

TEST_F(WrittenConfigCheck, AnEmptyTokenIsReplacedWithAFreshOne) {
  env_.write_config(R"({"gateway": {"auth": {"mode": "token", "token": ""}, "mode": "local"}})");
  // An empty token reads as no token at all, which in local mode makes the gateway count as
  // unauthenticated.
  EXPECT_EQ(config_gateway_token(), std::nullopt);
  EXPECT_TRUE(local_gateway_unauthenticated());

  ASSERT_TRUE(write_local_gateway_config());
  const std::string token = env_.config_json()["gateway"]["auth"]["token"];
  EXPECT_TRUE(is_hex_token(token)) << token;
  // The reader must return the very token that was written, since an equal shape alone would not
  // show that both use the same field.
  EXPECT_EQ(config_gateway_token(), token);
  expect_valid();
}

}  // namespace
}  // namespace vel::gateway
