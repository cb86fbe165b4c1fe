// Settings' Models and Model providers pages in the real program, with the real gateway: the
// default model and the thinking level chosen on the Models page reach openclaw.json on disk
// and nothing else in it moves, and a fourth change within the gateway's minute is refused in
// the gateway's own words with the file left as it was; the account's key synced into the
// velmora provider, and an edit that leaves the key blank keeping that key and the models as
// they were; the providers page in Chinese.
//
// Each test is its own device (its own AppFixture), so the gateway's three configuration writes
// per minute are each test's own; every test puts openclaw.json back when it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vel/testing/app_fixture.hpp"
#include "vel/testing/file_restore.hpp"
#include "vel/testing/gateway_config.hpp"
#include "vel/testing/real_gateway.hpp"
#include "vel/testing/shared_real_gateway.hpp"
#include "vel/testing/support.hpp"

namespace {

using vel::testing::AppFixture;
using vel::testing::AppOptions;
using vel::testing::by_test_id;
using vel::testing::FileRestore;
using vel::testing::Json;
using namespace std::chrono_literals;

using Pointer = Json::json_pointer;

// The configuration without the stamp the gateway puts on every write it makes.
Json unstamped(Json config) {
  config.erase("meta");
  return config;
}

Json at(const Json& config, const std::string& pointer) {
  const Pointer p(pointer);
  return config.contains(p) ? config[p] : Json();
}

// The default model's reference, whether stored as a text or as {primary, fallbacks}.
std::string default_model(const Json& config) {
  const Json model = at(config, "/agents/defaults/model");
  if (model.is_string()) return model.get<std::string>();
  if (model.is_object() && model.value("primary", Json()).is_string()) return model["primary"].get<std::string>();
  return {};
}

std::vector<std::string> model_ids(const Json& provider) {
  std::vector<std::string> ids;
  if (provider.is_object() && provider.contains("models") && provider["models"].is_array())
    for (const Json& m : provider["models"]) ids.push_back(m.is_object() ? m.value("id", "") : m.dump());
  return ids;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string in_row(const std::string& row, const std::string& test_id) {
  return by_test_id(row) + " " + by_test_id(test_id);
}

class ModelsGui : public ::testing::Test {
 protected:
  // The program signed in against the shared real gateway, not started yet; openclaw.json is
  // put back when the test ends. Whatever the program writes into the velmora provider names
  // the model service the shared gateway already uses (the fake one), and its log says when
  // its commands end.
  void prepare(AppOptions options = {}) {
    options.real_gateway = true;
    options.signed_in = true;
    options.keep_model_service = true;
    app_ = std::make_unique<AppFixture>(std::move(options));
    restore_.emplace(app_->gateway().config_path());
    const Json base_url = at(on_disk(), "/models/providers/velmora/baseUrl");
    if (!base_url.is_string()) throw std::runtime_error("no velmora baseUrl in openclaw.json");
    model_base_url_ = base_url.get<std::string>();
  }

  // Started and on its dashboard, once the chat's first model menu has brought the account's
  // models into the configuration (it finds nothing to change in the shared gateway's file, and
  // would rewrite the provider had the test changed the file before): changes made to the file
  // from here on stay.
  void start() { app_->start_settled(); }

  const std::string& model_base_url() const { return model_base_url_; }

  AppFixture& app() { return *app_; }

  // openclaw.json as the gateway has it on disk.
  Json on_disk() {
    auto config = app_->gateway().read_config();
    if (!config) throw std::runtime_error("openclaw.json: " + config.error().display());
    return *config;
  }

  std::string file_bytes() { return vel::testing::read_file(app_->gateway().config_path()); }

  // A change made straight in the file, as a person editing it would; the gateway reloads it.
  void patch_file(const Json& merge_patch) {
    auto patched = app_->gateway().patch_config(merge_patch);
    if (!patched) throw std::runtime_error("patching openclaw.json: " + patched.error().display());
  }

  // openclaw.json once `done` holds for it.
  Json wait_on_disk(const std::string& what, const std::function<bool(const Json&)>& done) {
    return vel::testing::wait_for(what + " in openclaw.json", [&] { return on_disk(); }, done, {.timeout = 30s});
  }

  Json run_script(const std::string& script, const std::string& selector) {
    return app_->session().execute(script, Json::array({selector}));
  }

  // The trimmed text of the first element `selector` finds; empty when there is none.
  std::string text_at(const std::string& selector) { return app_->session().text(selector); }
  std::string text_of(const std::string& test_id) { return app_->session().text_of_test_id(test_id); }

  std::string wait_text(const std::string& what, const std::string& selector,
                        const std::function<bool(const std::string&)>& done) {
    return app_->session().wait_text(what, selector, done, {.timeout = 60s});
  }

  std::size_t count(const std::string& selector) { return app_->session().find_all(selector).size(); }

  void wait_gone(const std::string& what, const std::string& selector) {
    vel::testing::wait_for(
        what, [&] { return Json(count(selector)); }, [](const Json& n) { return n == 0; }, {.timeout = 30s});
  }

  // Clicks the button once it is there and enabled (no other change running).
  void click_when_enabled(const std::string& selector) {
    vel::testing::wait_for(
        selector + " to be enabled", [&] { return Json(app_->session().find(selector).enabled()); },
        [](const Json& enabled) { return enabled == true; }, {.timeout = 60s});
    app_->session().find(selector).click();
  }

  Json pressed(const std::string& test_id) { return app_->session().find_test_id(test_id).attribute("aria-pressed"); }

  // The sidebar's Settings, then one page of its navigation.
  void open_settings(const std::string& nav, const std::string& page) {
    app_->session().find_test_id("sidebar-settings").click();
    app_->session().wait_element(by_test_id("settings-nav"));
    app_->session().find_test_id(nav).click();
    app_->session().wait_element(by_test_id(page));
  }

 private:
  std::string model_base_url_;
  std::unique_ptr<AppFixture> app_;
  std::optional<FileRestore> restore_;  // put back before the program ends
};

TEST_F(ModelsGui, TheDefaultModelAndThinkingLevelReachTheFileAndAFourthChangeInAMinuteIsRefused) {
  prepare();
  start();
  // A further model of the account provider, shaped as the first one.
  Json models = at(on_disk(), "/models/providers/velmora/models");
  ASSERT_TRUE(models.is_array() && !models.empty()) << models;
  Json air = models[0];
  air["id"] = "glm-air";
  air["name"] = "glm-air";
  models.push_back(air);
  patch_file({{"models", {{"providers", {{"velmora", {{"models", models}}}}}}}});
  const std::string first = default_model(on_disk());
  ASSERT_EQ(first.rfind("velmora/", 0), 0u) << first;
  const std::string first_row = "models-row-" + first;
  const std::string air_row = "models-row-velmora/glm-air";
  open_settings("settings-nav-models", "settings-page-models");

  // The patched model is in the gateway's catalogue once it has reloaded the file.
  vel::testing::wait_for(
      "the row of velmora/glm-air",
      [&] {
        if (count(by_test_id(air_row)) == 0 && count(by_test_id("models-refresh")) > 0 &&
            app().session().find_test_id("models-refresh").enabled())
          app().session().find_test_id("models-refresh").click();
        return Json(count(by_test_id(air_row)));
      },
      [](const Json& n) { return n == 1; }, {.timeout = 60s, .interval = 2s});
  const std::string first_short = first.substr(first.rfind('/') + 1);
  wait_text("the default's short name " + first_short, by_test_id("models-current-default"),
            [&](const std::string& s) { return s == first_short; });
  app().session().wait_element(in_row(first_row, "models-default-badge"));
  EXPECT_EQ(pressed("models-thinking-default"), "true");

  // Set default: only agents.defaults.model changes in the file.
  const Json before = unstamped(on_disk());
  click_when_enabled(in_row(air_row, "models-set-default"));
  const Json after_default = unstamped(wait_on_disk(
      "the default model velmora/glm-air", [](const Json& c) { return default_model(c) == "velmora/glm-air"; }));
  Json expected = before;
  expected["agents"]["defaults"]["model"] = "velmora/glm-air";
  EXPECT_EQ(after_default, expected) << after_default.dump(2);
  wait_text("the default's short name", by_test_id("models-current-default"),
            [](const std::string& s) { return s == "glm-air"; });
  app().session().wait_element(in_row(air_row, "models-default-badge"));
  EXPECT_EQ(count(in_row(air_row, "models-set-default")), 0u);

  // Thinking "low", then back to the gateway's default: the key written, then gone.
  click_when_enabled(by_test_id("models-thinking-low"));
  const Json after_low = wait_on_disk("thinkingDefault low", [](const Json& c) {
    return at(c, "/agents/defaults/thinkingDefault") == "low";
  });
  EXPECT_EQ(default_model(after_low), "velmora/glm-air");
  vel::testing::wait_for(
      "the low level to be shown pressed", [&] { return pressed("models-thinking-low"); },
      [](const Json& v) { return v == "true"; });
  EXPECT_NE(pressed("models-thinking-default"), "true");

  click_when_enabled(by_test_id("models-thinking-default"));
  const Json after_reset = unstamped(wait_on_disk("no thinkingDefault", [](const Json& c) {
    return !c.contains(Pointer("/agents/defaults/thinkingDefault"));
  }));
  EXPECT_EQ(after_reset, after_default) << after_reset.dump(2);
  vel::testing::wait_for(
      "the default level to be shown pressed", [&] { return pressed("models-thinking-default"); },
      [](const Json& v) { return v == "true"; });

  // The fourth write of the minute: the gateway's refusal, without JSON around it, and nothing
  // written.
  const std::string file_before = file_bytes();
  click_when_enabled(in_row(first_row, "models-set-default"));
  const std::string error = wait_text("the update failure", by_test_id("models-error"),
                                      [](const std::string& s) { return !s.empty(); });
  EXPECT_TRUE(contains(error, "Update failed.")) << error;
  EXPECT_TRUE(contains(error, "rate limit exceeded")) << error;
  EXPECT_TRUE(contains(error, "retry after")) << error;
  EXPECT_FALSE(contains(error, "{")) << error;
  // A write that went through would be on disk within a few seconds.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(file_bytes(), file_before);
  EXPECT_EQ(text_of("models-current-default"), "glm-air");
}

TEST_F(ModelsGui, SyncWritesTheAccountsActiveKeyAndAnEditWithTheKeyLeftBlankKeepsItAndTheModels) {
  // Two active keys and a disabled one after them: the last active one is synced. The keys
  // offer the gateway's models, so that the start-up refresh finds nothing to change.
  const Json offered = vel::testing::test_gateway_model_ids();
  AppOptions options;
  options.account.profile["membership"]["models"] = offered;
  options.account.profile["api_keys"] = Json::array({
      {{"key_id", "k1"}, {"key_name", "first"}, {"key", "sk-first-active"}, {"status", 1}, {"models", offered}},
      {{"key_id", "k2"}, {"key_name", "second"}, {"key", "sk-synced-test"}, {"status", 1}, {"models", offered}},
      {{"key_id", "k3"}, {"key_name", "revoked"}, {"key", "sk-revoked"}, {"status", 0}, {"models", offered}},
  });
  prepare(std::move(options));
  start();
  // The provider lists its first model and one the account does not offer, and has lost its
  // wildcard: the sync keeps both models, adds the account's others after them, and the wildcard.
  Json models = at(on_disk(), "/models/providers/velmora/models");
  ASSERT_TRUE(models.is_array() && !models.empty()) << models;
  Json own = models[0];
  own["id"] = "glm-air";
  own["name"] = "glm-air";
  const Json held = Json::array({models[0], own});
  patch_file({{"agents", {{"defaults", {{"models", {{"velmora/*", nullptr}}}}}}},
              {"models", {{"providers", {{"velmora", {{"models", held}}}}}}}});
  const Json before_sync = on_disk();
  ASSERT_FALSE(before_sync.contains(Pointer("/agents/defaults/models/velmora~1*"))) << before_sync.dump(2);
  std::vector<std::string> expected_ids = {models[0].value("id", ""), "glm-air"};
  for (const Json& id : offered)
    if (std::find(expected_ids.begin(), expected_ids.end(), id.get<std::string>()) == expected_ids.end())
      expected_ids.push_back(id.get<std::string>());
  ASSERT_EQ(expected_ids.size(), 3u);

  open_settings("settings-nav-provider", "settings-page-provider");
  app().session().wait_element(by_test_id("provider-row-velmora"), {.timeout = 60s});

  click_when_enabled(by_test_id("providers-sync"));
  const std::string synced = wait_text("the sync's confirmation", by_test_id("providers-sync-ok"),
                                       [](const std::string& s) { return !s.empty(); });
  EXPECT_EQ(synced.rfind("Synced — ", 0), 0u) << synced;
  const Json after_sync = wait_on_disk("the synced key", [](const Json& c) {
    return at(c, "/models/providers/velmora/apiKey") == "sk-synced-test";
  });
  const Json velmora = at(after_sync, "/models/providers/velmora");
  EXPECT_EQ(velmora.value("baseUrl", Json()), model_base_url());
  EXPECT_EQ(velmora.value("api", Json()), "openai-completions");
  EXPECT_EQ(model_ids(velmora), expected_ids) << velmora.dump(2);
  EXPECT_TRUE(after_sync.contains(Pointer("/agents/defaults/models/velmora~1*"))) << after_sync.dump(2);
  EXPECT_EQ(default_model(after_sync), default_model(before_sync));

  // The edit form on the synced entry, saved as it opens: the key field is blank.
  const std::string edit = in_row("provider-row-velmora", "provider-edit");
  click_when_enabled(edit);
  app().session().wait_element(by_test_id("provider-form"));
  EXPECT_EQ(app().session().find_test_id("provider-form-apiKey").property("value"), "");
  EXPECT_EQ(app().session().find_test_id("provider-form-baseUrl").property("value"), model_base_url());
  // The form shows the entry as the sync left it (an Edit offered before the page has read the
  // synced entry would save the models from before the sync).
  std::string listed;
  for (const std::string& id : expected_ids) listed += (listed.empty() ? "" : "\n") + id;
  EXPECT_EQ(app().session().find_test_id("provider-form-models").property("value"), listed);
  const std::string file_before_edit = file_bytes();
  click_when_enabled(by_test_id("provider-form-save"));
  vel::testing::wait_for(
      "the edit to be written to openclaw.json", [&] { return Json(file_bytes() != file_before_edit); },
      [](const Json& changed) { return changed == true; }, {.timeout = 30s});
  wait_gone("the edit form to close", by_test_id("provider-form"));

  const Json after_edit = on_disk();
  const Json edited = at(after_edit, "/models/providers/velmora");
  EXPECT_EQ(edited.value("apiKey", Json()), "sk-synced-test") << edited.dump(2);
  EXPECT_EQ(edited.value("baseUrl", Json()), model_base_url());
  EXPECT_EQ(model_ids(edited), expected_ids) << edited.dump(2);
  // Every member each model had is still there with its value.
  const Json& models_before = velmora["models"];
  for (std::size_t i = 0; i < models_before.size() && i < edited["models"].size(); ++i) {
    Json kept = Json::object();
    for (const auto& [key, value] : models_before[i].items()) kept[key] = edited["models"][i].value(key, Json());
    EXPECT_EQ(kept, models_before[i]) << "model " << i << " after the edit: " << edited["models"][i].dump();
  }
  EXPECT_TRUE(after_edit.contains(Pointer("/agents/defaults/models/velmora~1*")));
  EXPECT_EQ(unstamped(after_edit)["agents"], unstamped(after_sync)["agents"]);
}

TEST_F(ModelsGui, InChineseTheProvidersPageAndTheProviderInUseAreChinese) {
  prepare({.lang = "zh_CN.UTF-8"});
  start();
  open_settings("settings-nav-provider", "settings-page-provider");

  wait_text("the page's title", by_test_id("providers-title"), [](const std::string& s) { return !s.empty(); });
  EXPECT_EQ(text_of("providers-title"), "模型提供商");
  const std::string row = "provider-row-velmora";
  wait_text("the velmora provider in use", in_row(row, "provider-in-use"),
            [](const std::string& s) { return !s.empty(); });
  EXPECT_EQ(text_at(in_row(row, "provider-in-use")), "使用中");
  // The provider in use is neither switched to nor deleted.
  EXPECT_EQ(count(in_row(row, "provider-switch")), 0u);
  EXPECT_EQ(count(in_row(row, "provider-delete")), 0u);
}

}  // namespace
