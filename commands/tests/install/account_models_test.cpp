// Refreshing the account's models in openclaw.json: through the command table against the
// fake account service and the real Secret Service, and with a gateway listening on a port of
// the test's own, whose restart goes through a recording runtime.

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "vel/auth/auth_token.hpp"
#include "vel/auth/provider.hpp"
#include "vel/gateway/config/account_models.hpp"
#include "vel/gateway/config/openclaw_config.hpp"
#include "vel/gateway/config/provider_config.hpp"
#include "vel/gateway/process/runtime.hpp"
#include "vel/local/account_model_refresh.hpp"
#include "vel/testing/fake_account.hpp"
#include "vel/testing/scripted_runtime.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using vel::testing::AccountReply;
using vel::testing::FakeAccountService;
using vel::testing::ScopedEnv;
using vel::testing::TempDir;

using Ids = std::vector<std::string>;

// The ids go under the API key, while the membership's own model list stays empty, so models that
// reach the configuration can only have come from the key.
Json profile_with_key(const Ids& ids) {
  return {{"user_id", "u1"},
          {"nickname", "Ann"},
          {"membership", {{"level", "pro"}, {"models", Json::array()}}},
          {"api_keys", {{{"key_id", "k1"}, {"key", "sk-account"}, {"status", 1}, {"models", ids}}}}};
}

// A configuration as provisioning leaves it: the entry for `ids` and every default filled in.
Json provisioned(const Ids& ids) {
  Json root = Json::object();
  // The key here is "sk-old" and the profile offers "sk-account". The up-to-date case below still
  // expects no rewrite, so a different key alone does not make an entry stale.
  EXPECT_TRUE(gateway::apply_provider_entry(root, auth::build_velmora_provider("sk-old", ids)));
  return root;
}

// A runtime whose restart works, or fails with `failure`.
std::shared_ptr<vel::testing::ScriptedRuntime> restarting_runtime(std::optional<std::string> failure) {
  auto runtime = std::make_shared<vel::testing::ScriptedRuntime>();
  runtime->script.installed = false;
  // Wrapped as an internal error, "no way" is displayed as "internal error: no way", the text the
  // restart test expects.
  if (failure) runtime->script.restart = fail(CoreError::internal(*failure));
  return runtime;
}

// The order of the fields matters: the fake service and the folder exist before the environment
// variables that point at them, and the harness is made last, with both variables already set.
// Destruction runs the other way round, so the harness goes first.
class AccountModelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An expiry 3600 seconds ahead keeps the token current, so the profile request carries
    // "at-live" as saved; the first test checks that bearer.
    const std::int64_t in_an_hour = auth::unix_seconds_now() + 3600;
    ASSERT_TRUE(auth::save_auth_token(auth::AuthToken{"at-live", "rt-live", in_an_hour, "Ann"}));
  }
  // The result is dropped because a test may already have deleted the token itself.
  void TearDown() override { (void)auth::delete_auth_token(); }

  void write_config(const Json& root) { vel::testing::write_file(config_, root.dump(2)); }
  Json config() const { return Json::parse(vel::testing::read_file(config_)); }
  Ids config_ids() const { return auth::model_ids_of(config()["models"]["providers"]["velmora"]); }

  FakeAccountService account_;
  ScopedEnv auth_env_{"VEL_AUTH_BASE_URL", account_.base_url().c_str()};
  TempDir dir_;
  std::filesystem::path config_ = dir_.path() / "openclaw.json";
  ScopedEnv config_env_{"OPENCLAW_CONFIG_PATH", config_.c_str()};
  test::CommandHarness h_{"ws://127.0.0.1:1"};
};

// Nothing listens on the local gateway port while this suite runs (it holds the port's lock),
// so every rewrite here ends without a restart.
TEST_F(AccountModelsTest, RewritesOnlyAConfigurationThatHasFallenBehind) {
  const Ids configured{"glm-5.1", "grok-4.1-fast"};
  struct Case {
    const char* name;
    Json root;
    Json profile;
    bool rewritten;
    // Kept apart from `rewritten` because a refresh can leave the file alone in two ways: without
    // a provisioned entry it ends before any request, while with no API key it finds that out only
    // from the profile.
    bool asks_profile;
  };
  Json no_input = provisioned(configured);
  // One model lacking one field is enough to make the whole entry stale, although the ids still
  // match the account's.
  no_input["models"]["providers"]["velmora"]["models"][0].erase("input");
  Json other_efforts = provisioned(configured);
  other_efforts["models"]["providers"]["velmora"]["models"][1]["compat"]["supportedReasoningEfforts"] = {"low"};
  Json no_wildcard = provisioned(configured);
  no_wildcard["agents"]["defaults"]["models"].erase("velmora/*");
  Json other_provider = provisioned(configured);
  other_provider["models"]["providers"]["ollama"] = {{"models", Json::array()}};

  // Ids are compared as a set: grok, glm, glm against the configured glm, grok is no change, while
  // one further id, claude-opus-4.7, is.
  const Case cases[] = {
      {"not provisioned", Json::object(), profile_with_key(configured), false, false},
      {"up to date, other order and a repeat", provisioned(configured),
       profile_with_key({"grok-4.1-fast", "glm-5.1", "glm-5.1"}), false, true},
      {"no API key", provisioned(configured), Json{{"api_keys", Json::array()}}, false, true},
      {"a new model on the account", provisioned(configured),
       profile_with_key({"glm-5.1", "grok-4.1-fast", "claude-opus-4.7"}), true, true},
      {"an entry without input", no_input, profile_with_key(configured), true, true},
      {"other reasoning efforts", other_efforts, profile_with_key(configured), true, true},
      {"the account's wildcard missing", no_wildcard, profile_with_key(configured), true, true},
      {"another provider without its wildcard", other_provider, profile_with_key(configured), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_config(c.root);
    const std::string before = vel::testing::read_file(config_);
    account_.on("GET", "/api/user/profile", AccountReply::json(c.profile));
    // The service counts requests over the whole test, so each case looks at the difference from
    // this starting point.
    const auto asked = account_.count("/api/user/profile");

    auto got = h_.run("refresh_account_models");
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(*got, c.rewritten);
    EXPECT_EQ(account_.count("/api/user/profile") - asked, c.asks_profile ? 1u : 0u);
    if (!c.rewritten) {
      // Comparing the text rather than the parsed JSON also rules out a rewrite that only changes
      // the formatting.
      EXPECT_EQ(vel::testing::read_file(config_), before);
      continue;
    }
    const Json after = config();
    // The entry must equal one built afresh from the profile, so "sk-old" has given way to
    // "sk-account" and the fields damaged above are back.
    EXPECT_EQ(after["models"]["providers"]["velmora"],
              auth::build_velmora_provider("sk-account", auth::model_ids(c.profile["api_keys"][0]["models"])));
    // Each provider needs its wildcard after a rewrite, not just the account's; this is what
    // covers the ollama case.
    for (const auto& [id, _] : after["models"]["providers"].items())
      EXPECT_TRUE(after["agents"]["defaults"]["models"].contains(id + "/*")) << id;
    EXPECT_FALSE(gateway::account_model_entries_stale(after));
  }
  EXPECT_EQ(account_.requests("/api/user/profile").at(0).bearer(), "at-live");
}

// A file that is not a configuration is left alone without asking the account; one with a
// byte-order mark is read and rewritten as any other; one with comments is read, but the
// rewrite it needs is refused with the reason.
TEST_F(AccountModelsTest, WhatTheRefreshDoesWithFilesOutOfTheOrdinary) {
  const std::string json = provisioned({"glm-5.1"}).dump(2);
  const std::string commented = "// mine\n" + json;
  struct Case {
    const char* name;
    std::string text;
    bool asks_profile;
    // Holds three outcomes: false for a file left alone, true for one rewritten, and an error for
    // a rewrite that is refused.
    Result<bool> result;
  };
  const Case cases[] = {
      {"not JSON", "{not json", false, false},
      {"not an object", "[]", false, false},
      {"byte-order mark", "\xEF\xBB\xBF" + json, true, true},
      {"comments", commented, true, fail(gateway::config_has_comments_error(config_))},
  };
  // The account offers kimi-k2.6 on top of the configured glm-5.1, so each file that can be read
  // has fallen behind. Without that, the commented file would need no rewrite and never reach the
  // refusal.
  account_.on("GET", "/api/user/profile", AccountReply::json(profile_with_key({"glm-5.1", "kimi-k2.6"})));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vel::testing::write_file(config_, c.text);
    const auto asked = account_.count("/api/user/profile");
    auto got = h_.run("refresh_account_models");
    EXPECT_EQ(account_.count("/api/user/profile") - asked, c.asks_profile ? 1u : 0u);
    // This tests whether the case expects an error, not the bool inside: an expected false takes
    // the else branch.
    if (!c.result) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().display(), c.result.error().display());
    } else {
      ASSERT_TRUE(got) << got.error().display();
      EXPECT_EQ(*got, *c.result);
    }
    if (c.result && *c.result) {
      // With the mark kept, the first byte would be 0xEF instead of the brace.
      EXPECT_EQ(vel::testing::read_file(config_).substr(0, 1), "{") << "written without the mark";
      EXPECT_EQ(config_ids(), (Ids{"glm-5.1", "kimi-k2.6"}));
    } else {
      // Covers the refused rewrite as well as the files left alone: the comments must survive the
      // error.
      EXPECT_EQ(vel::testing::read_file(config_), c.text);
    }
  }
}

TEST_F(AccountModelsTest, AProfileFailureFailsTheCommandAndChangesNothing) {
  write_config(provisioned({"glm-5.1"}));
  const std::string before = vel::testing::read_file(config_);
  account_.on("GET", "/api/user/profile", AccountReply::text(500, "short"));
  auto got = h_.run("refresh_account_models");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().display(), "backend error (500): /api/user/profile: short");
  EXPECT_EQ(vel::testing::read_file(config_), before);

  (void)auth::delete_auth_token();
  // The 500 reply is still set up, so "not authenticated" shows that a missing token ends the
  // refresh before the profile's answer counts.
  got = h_.run("refresh_account_models");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().display(), "not authenticated");
}

// A gateway listening on the port is restarted after a rewrite; a failed restart fails the
// command, with the new entry already written.
TEST_F(AccountModelsTest, AListeningGatewayIsRestartedAfterARewrite) {
  asio::io_context io;
  // Port 0 lets the system pick a free one. The acceptor listens from its construction, and the
  // system completes connections to it without an accept or a running io_context, which is all a
  // port probe needs.
  asio::ip::tcp::acceptor listening(io, {asio::ip::make_address("127.0.0.1"), 0});
  const local::AccountModelRefreshOptions opts{.gateway_port = listening.local_endpoint().port()};
  const auto runtime_before = h_.client()->local_runtime;
  account_.on("GET", "/api/user/profile", AccountReply::json(profile_with_key({"glm-5.1", "kimi-k2.6"})));

  for (const auto& failure : {std::optional<std::string>(), std::optional<std::string>("no way")}) {
    SCOPED_TRACE(failure.value_or("restart works"));
    // Put back to one model in each round; otherwise the second would find the file the first one
    // wrote, with nothing to rewrite and so no restart to fail.
    write_config(provisioned({"glm-5.1"}));
    auto runtime = restarting_runtime(failure);
    h_.client()->local_runtime = runtime;
    // Called directly rather than through the command table, so that the options can carry the
    // test's own port.
    auto got = h_.await([opts](CoreClient c) { return local::refresh_account_models(c, opts); });
    // Expected in both rounds: a failed restart is not tried again.
    EXPECT_EQ(runtime->count("restart"), 1);
    if (failure) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().display(), "internal error: no way");
    } else {
      ASSERT_TRUE(got) << got.error().display();
      EXPECT_TRUE(*got);
    }
    EXPECT_EQ(config_ids(), (Ids{"glm-5.1", "kimi-k2.6"}));
  }

  // Up to date now: no restart.
  auto runtime = restarting_runtime(std::nullopt);
  // The file still holds both models from the last round and the profile has not changed. A fresh
  // runtime starts its count at zero, so any restart seen below would belong to this call.
  h_.client()->local_runtime = runtime;
  auto got = h_.await([opts](CoreClient c) { return local::refresh_account_models(c, opts); });
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_FALSE(*got);
  EXPECT_EQ(runtime->count("restart"), 0);
  h_.client()->local_runtime = runtime_before;
}

}  // namespace
}  // namespace vel::commands
