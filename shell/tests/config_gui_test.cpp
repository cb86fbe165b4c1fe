// Settings and its Config file page in the real program, with the real gateway: Settings opens
// from the sidebar on the profile page and its navigation reaches the Config file page, which
// shows the gateway's own file and its health; agents stuck on minimal tool permissions get
// their tools back in the file on disk; an agent deleted in the raw editor is gone from the file
// once the removal is confirmed; the editor's text saved onto a file changed meanwhile keeps the
// file's change; an unauthenticated LAN bind and broken JSON write nothing and keep the user's
// text; and the same page in Chinese.
//
// Each test is its own device (its own AppFixture), so the gateway's three configuration writes
// per minute are each test's own; every test puts openclaw.json back when it ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "vel/testing/app_fixture.hpp"
#include "vel/testing/file_restore.hpp"
#include "vel/testing/real_gateway.hpp"
#include "vel/testing/support.hpp"

namespace {

namespace fs = std::filesystem;
using vel::testing::AppFixture;
using vel::testing::AppOptions;
using vel::testing::by_test_id;
using vel::testing::FileRestore;
using vel::testing::Json;
using namespace std::chrono_literals;

class ConfigGui : public ::testing::Test {
 protected:
  // The program signed in against the shared real gateway, started and on its dashboard.
  AppFixture& start(std::string lang = "en_US.UTF-8") {
    app_ = std::make_unique<AppFixture>(AppOptions{.lang = std::move(lang), .real_gateway = true, .signed_in = true});
    restore_.emplace(app_->gateway().config_path());
    app_->start();
    app_->session().wait_element(by_test_id("chat-view"), {.timeout = 60s});
    return *app_;
  }

  AppFixture& app() { return *app_; }

  // openclaw.json as the gateway has it on disk.
  Json on_disk() {
    auto config = app_->gateway().read_config();
    if (!config) throw std::runtime_error("openclaw.json: " + config.error().display());
    return *config;
  }

  // A change made straight in the file, as a person editing it would; the gateway reloads it.
  void patch_file(const Json& merge_patch) {
    auto patched = app_->gateway().patch_config(merge_patch);
    if (!patched) throw std::runtime_error("patching openclaw.json: " + patched.error().display());
  }

  std::string text_of(const std::string& test_id) { return app_->session().text_of_test_id(test_id); }

  std::string wait_text(const std::string& what, const std::string& test_id,
                        const std::function<bool(const std::string&)>& done) {
    return app_->session().wait_text(what, by_test_id(test_id), done, {.timeout = 60s});
  }

  void wait_status(const std::string& status) {
    wait_text("the configuration's status " + status, "config-file-status",
              [&](const std::string& s) { return s == status; });
  }

  // The sidebar's Settings, then the navigation's Config file.
  void open_config_file() {
    app_->session().find_test_id("sidebar-settings").click();
    app_->session().wait_element(by_test_id("settings-page-profile"));
    app_->session().find_test_id("settings-nav-configFile").click();
    app_->session().wait_element(by_test_id("settings-page-configFile"));
  }

  // The raw editor, opened on the loaded configuration; its text parsed.
  Json open_editor() {
    vel::testing::wait_for(
        "Edit to be offered once the configuration has loaded",
        [&] { return Json(app_->session().find_test_id("config-file-edit").enabled()); },
        [](const Json& enabled) { return enabled == true; }, {.timeout = 60s});
    app_->session().find_test_id("config-file-edit").click();
    const auto text = app_->session().wait_element(by_test_id("config-editor")).property("value").get<std::string>();
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) throw std::runtime_error("the editor holds no JSON object: " + text);
    return parsed;
  }

  // Types `text` over the editor's text and saves.
  void save_in_editor(const std::string& text) {
    auto editor = app_->session().find_test_id("config-editor");
    editor.clear();
    editor.type(text);
    app_->session().find_test_id("config-editor-save").click();
  }

  std::string editor_text() {
    return app_->session().find_test_id("config-editor").property("value").get<std::string>();
  }

  vel::testing::Element in_dialog(const std::string& dialog, const std::string& button) {
    return app_->session().wait_element(by_test_id(dialog) + " " + by_test_id(button));
  }

 private:
  std::unique_ptr<AppFixture> app_;
  std::optional<FileRestore> restore_;  // put back before the program ends
};

std::vector<std::string> agent_ids(const Json& config) {
  std::vector<std::string> ids;
  const Json::json_pointer list("/agents/list");
  if (config.contains(list) && config[list].is_array())
    for (const Json& agent : config[list]) ids.push_back(agent.value("id", ""));
  return ids;
}

// The configuration without the stamp the gateway puts on every write it makes.
Json unstamped(Json config) {
  config.erase("meta");
  return config;
}

TEST_F(ConfigGui, SettingsOpensOnTheProfileAndTheConfigFilePageShowsTheGatewaysFileHealthy) {
  start();
  open_config_file();

  EXPECT_EQ(app().session().find_test_id("settings-nav-configFile").attribute("aria-current"), "page");
  EXPECT_TRUE(app().session().find_test_id("settings-nav-profile").attribute("aria-current").is_null());
  EXPECT_EQ(app().session().find_test_id("settings-nav").attribute("aria-label"), "Settings");
  wait_status("Healthy");
  EXPECT_EQ(text_of("config-file-path"), app().gateway().config_path().string());
}

TEST_F(ConfigGui, AnAgentOnMinimalToolsIsGivenFullToolsInTheFileAndNothingElseChanges) {
  start();
  patch_file({{"agents", {{"list", Json::array({{{"id", "a"}}})}}}, {"tools", {{"profile", "minimal"}}}});
  const Json before = unstamped(on_disk());
  open_config_file();

  wait_status("Tool permissions need confirmation");
  app().session().find_test_id("config-review-open").click();
  auto agent = app().session().wait_element(by_test_id("config-review-agent-a"));
  EXPECT_EQ(agent.property("checked"), false);  // nothing is chosen for the user
  agent.click();
  app().session().find_test_id("config-review-restore").click();

  const Json after = vel::testing::wait_for(
      "agent a's tool profile in openclaw.json", [&] { return on_disk(); },
      [](const Json& c) {
        return agent_ids(c) == std::vector<std::string>{"a"} &&
               c.value(Json::json_pointer("/agents/list/0/tools/profile"), "") == "full";
      },
      {.timeout = 30s});
  // Only that one key is new: the shared profile stays minimal, nothing else moved.
  Json expected = before;
  expected["agents"]["list"][0]["tools"] = {{"profile", "full"}};
  EXPECT_EQ(unstamped(after), expected) << after.dump(2);
  wait_status("Healthy");
}

TEST_F(ConfigGui, AnAgentDeletedInTheEditorIsGoneFromTheFileOnceTheRemovalIsConfirmed) {
  start();
  patch_file({{"agents", {{"list", Json::array({{{"id", "a"}}, {{"id", "b"}}})}}}});
  open_config_file();

  Json edited = open_editor();
  ASSERT_EQ(agent_ids(edited), (std::vector<std::string>{"a", "b"})) << edited.dump(2);
  edited["agents"]["list"].erase(1);
  save_in_editor(edited.dump());

  auto accept = in_dialog("config-confirm-remove", "config-confirm-accept");
  const std::string dialog = text_of("config-confirm-remove");
  EXPECT_NE(dialog.find("Removing agent(s)"), std::string::npos) << dialog;
  EXPECT_TRUE(std::regex_search(dialog, std::regex(R"(\bb\b)"))) << "the dialog names b: " << dialog;
  const auto accept_label = accept.property("textContent").get<std::string>();
  EXPECT_NE(accept_label.find("Remove anyway"), std::string::npos) << accept_label;
  accept.click();

  vel::testing::wait_for(
      "agent b to be gone from openclaw.json", [&] { return Json(agent_ids(on_disk())); },
      [](const Json& ids) { return ids == Json::array({"a"}); }, {.timeout = 30s});
}

// The file changes while the editor is open (a tool denied by hand, as another page's write
// would add a sender or a plugin path): saved onto the current file, the text's own edit goes in
// and the file's change stays.
TEST_F(ConfigGui, SavedOntoAFileChangedMeanwhileTheTextsEditGoesInAndTheFilesChangeStays) {
  start();
  patch_file({{"agents", {{"list", Json::array({{{"id", "a"}}})}}}, {"tools", {{"deny", Json::array({"x"})}}}});
  open_config_file();
  Json edited = open_editor();
  ASSERT_EQ(edited.value(Json::json_pointer("/tools/deny"), Json()), Json::array({"x"})) << edited.dump(2);
  edited["agents"]["list"][0]["name"] = "Ann";
  auto editor = app().session().find_test_id("config-editor");
  editor.clear();
  editor.type(edited.dump());

  patch_file({{"tools", {{"deny", Json::array({"x", "y"})}}}});
  vel::testing::wait_for(
      "Refresh to load the changed file",
      [&] {
        app().session().find_test_id("config-file-refresh").click();
        return Json(app().session().find_all_test_id("config-editor-changed").size());
      },
      [](const Json& n) { return n == 1; }, {.timeout = 30s, .interval = 500ms});
  app().session().find_test_id("config-editor-save-current").click();

  const Json after = vel::testing::wait_for(
      "agent a's name in openclaw.json", [&] { return on_disk(); },
      [](const Json& c) { return c.value(Json::json_pointer("/agents/list/0/name"), "") == "Ann"; }, {.timeout = 30s});
  EXPECT_EQ(after.value(Json::json_pointer("/tools/deny"), Json()), Json::array({"x", "y"})) << after.dump(2);
  EXPECT_EQ(app().session().find_all_test_id("config-confirm-conflict").size(), 0u);
}

TEST_F(ConfigGui, AnUnauthenticatedLanBindAndBrokenJsonWriteNothingAndKeepTheText) {
  start();
  open_config_file();
  Json edited = open_editor();
  const std::string file_before = vel::testing::read_file(app().gateway().config_path());
  edited["gateway"]["bind"] = "lan";
  edited["gateway"]["auth"] = {{"mode", "none"}};
  const std::string exposed = edited.dump();

  // A missing closing brace: said, and nothing sent.
  const std::string broken = exposed.substr(0, exposed.size() - 1);
  save_in_editor(broken);
  wait_text("the JSON error", "config-editor-error",
            [](const std::string& s) { return s.find("Invalid JSON:") != std::string::npos; });
  EXPECT_EQ(editor_text(), broken);

  // The brace typed at the end: an unauthenticated LAN bind asks first; Cancel sends nothing
  // and keeps the text.
  app().session().find_test_id("config-editor").type("}");
  app().session().find_test_id("config-editor-save").click();
  auto cancel = in_dialog("config-confirm-exposure", "config-confirm-cancel");
  const std::string dialog = text_of("config-confirm-exposure");
  EXPECT_NE(dialog.find("lan"), std::string::npos) << dialog;
  cancel.click();
  vel::testing::wait_for(
      "the exposure confirmation to close",
      [&] { return Json(app().session().find_all_test_id("config-confirm-exposure").size()); },
      [](const Json& n) { return n == 0; });
  // A save that went through would be written within a moment and close the editor 1.5 s
  // later; two seconds on, neither has happened.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(editor_text(), exposed);
  EXPECT_EQ(vel::testing::read_file(app().gateway().config_path()), file_before);
}

TEST_F(ConfigGui, InChineseTheNavigationAndTheStatusAreChinese) {
  start("zh_CN.UTF-8");
  open_config_file();

  const Json groups = app().session().execute(R"(
    return [...document.querySelectorAll('[data-testid="settings-nav"] [role="group"]')]
      .map((g) => document.getElementById(g.getAttribute('aria-labelledby'))?.textContent.trim()))");
  ASSERT_TRUE(groups.is_array() && !groups.empty()) << groups;
  EXPECT_EQ(groups[0], "账户");
  EXPECT_EQ(text_of("settings-nav-configFile"), "配置文件");
  wait_status("正常");
}

}  // namespace
