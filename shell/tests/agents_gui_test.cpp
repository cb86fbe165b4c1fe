// The Agents page (Settings › Persona) and the expert marketplace in the real program, with the
// real gateway: the persona catalogue is fetched only once the marketplace is opened; a persona
// recruited there becomes an agent of the gateway under the persona's name, with the persona as
// its SOUL.md and full tools in openclaw.json, shown Installed and offered at once by the chat's
// agent choice; on Persona an agent is created with full tools, renamed, given a USER.md and
// deleted with its workspace, while "Main" is refused without anything sent; and both pages in
// Chinese.
//
// Each test is its own device (its own AppFixture), so the gateway's three configuration writes
// per minute are each test's own (a creation or a recruit makes one); every test deletes the
// agents it made, whatever its outcome, and puts openclaw.json back when it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vel/testing/app_fixture.hpp"
#include "vel/testing/file_restore.hpp"
#include "vel/testing/real_gateway.hpp"
#include "vel/testing/shared_real_gateway.hpp"
#include "vel/testing/support.hpp"

#if !defined(VEL_PERSONAS_DIR) || !defined(VEL_ASSET_REQUEST_LOG)
#error "VEL_PERSONAS_DIR names the marketplace's persona files, VEL_ASSET_REQUEST_LOG the preloaded request log"
#endif

namespace {

namespace fs = std::filesystem;
using vel::testing::AppFixture;
using vel::testing::AppOptions;
using vel::testing::by_test_id;
using vel::testing::FileRestore;
using vel::testing::Json;
using namespace std::chrono_literals;

using Pointer = Json::json_pointer;

// One persona of the marketplace as its file has it: the front matter's fields, then the persona
// itself, every line after the closing "---" as written.
struct Persona {
  std::string id;
  std::string name;
  std::string division;
  std::string content;
};

Persona read_persona(const fs::path& file) {
  const std::string text = vel::testing::read_file(file);
  std::vector<std::string> lines;
  for (std::size_t from = 0;;) {
    const auto end = text.find('\n', from);
    lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  if (lines.empty() || lines[0] != "---") throw std::runtime_error(file.string() + " has no front matter");
  std::size_t close = 1;
  while (close < lines.size() && lines[close] != "---") ++close;
  if (close == lines.size()) throw std::runtime_error(file.string() + ": the front matter does not end");
  Persona persona;
  for (std::size_t i = 1; i < close; ++i) {
    const auto colon = lines[i].find(": ");
    if (colon == std::string::npos) continue;
    const std::string key = lines[i].substr(0, colon);
    std::string value = lines[i].substr(colon + 2);
    if (value.starts_with('"')) value = Json::parse(value).get<std::string>();
    if (key == "id") persona.id = value;
    if (key == "name") persona.name = value;
    if (key == "division") persona.division = value;
  }
  for (std::size_t i = close + 1; i < lines.size(); ++i) {
    if (i > close + 1) persona.content += '\n';
    persona.content += lines[i];
  }
  if (persona.id.empty() || persona.name.empty() || persona.division.empty() || persona.content.empty())
    throw std::runtime_error(file.string() + ": a persona without id, name, division or content");
  return persona;
}

// The API tester of the Testing division: recruited in the marketplace test.
Persona api_tester() {
  return read_persona(fs::path(VEL_PERSONAS_DIR) / "testing" / "01-testing-api-tester.md");
}

// The historian of the Academic division: its id is taken by an agent the user made.
Persona historian() {
  return read_persona(fs::path(VEL_PERSONAS_DIR) / "academic" / "03-academic-historian.md");
}

Json at(const Json& value, const std::string& pointer) {
  const Pointer p(pointer);
  return value.contains(p) ? value[p] : Json();
}

// The entry of openclaw.json's agents.list with this id, or null.
Json config_agent(const Json& config, const std::string& id) {
  const Json list = at(config, "/agents/list");
  if (list.is_array())
    for (const Json& agent : list)
      if (agent.is_object() && agent.value("id", "") == id) return agent;
  return nullptr;
}

class AgentsGui : public ::testing::Test {
 protected:
  // The program signed in against the shared real gateway, not started yet; openclaw.json is
  // put back when the test ends. The program's start-up account refresh names the model service
  // the shared gateway already uses, so it finds nothing to write; its log says when its
  // commands end.
  void prepare(std::string lang = "en_US.UTF-8") {
    AppOptions options{.lang = std::move(lang), .real_gateway = true, .signed_in = true, .keep_model_service = true};
    // Every path the program serves to its page, logged (the web view keeps no resource timing
    // for its own scheme).
    options.extra_env.emplace_back("LD_PRELOAD", VEL_ASSET_REQUEST_LOG);
    options.extra_env.emplace_back("VEL_TEST_ASSET_LOG", served_log().string());
    app_ = std::make_unique<AppFixture>(std::move(options));
    restore_.emplace(app_->gateway().config_path());
  }

  // Started and on its dashboard once the start-up refresh of the account's models has ended
  // without touching openclaw.json.
  void start() { app_->start_settled(); }

  // The agents this test made and did not see deleted go with their files whatever the outcome
  // (through the program while it runs, else through the gateway's command line). A deleted
  // agent's folder stays, empty, in the gateway's state, and the gateway lists every such folder
  // as an agent while openclaw.json lists none, as it will once put back: the folders go too.
  void TearDown() override {
    if (!app_) return;
    for (const std::string& id : made_) {
      const Json params = {{"agentId", id}, {"deleteFiles", true}};
      try {
        if (!config_agent(on_disk(), id).is_null()) {
          if (app_->running()) {
            const auto reply = app_->invoke("gateway_request", {{"method", "agents.delete"}, {"params", params}});
            if (!reply.ok) ADD_FAILURE() << "could not delete agent " << id << ": " << reply.text;
          } else {
            (void)app_->gateway().openclaw({"gateway", "call", "agents.delete", "--params", params.dump(), "--json"});
          }
        }
        fs::remove_all(app_->gateway().state_dir() / "agents" / id);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "could not delete agent " << id << " from the gateway: " << e.what();
      }
    }
  }

  AppFixture& app() { return *app_; }

  // The agent will be made by this test: its traces go at the end.
  void will_make(const std::string& id) { made_.push_back(id); }

  // One gateway method through the program's own connection; its answer.
  Json gateway(const std::string& method, const Json& params = Json::object()) {
    const auto reply = app_->invoke("gateway_request", {{"method", method}, {"params", params}});
    if (!reply.ok) throw std::runtime_error(method + " failed: " + reply.text);
    return reply.value();
  }

  // The gateway's agents.list answer.
  Json agents_list() { return gateway("agents.list"); }

  std::vector<std::string> agent_ids() {
    std::vector<std::string> ids;
    for (const Json& a : agents_list().value("agents", Json::array())) ids.push_back(a.value("id", ""));
    return ids;
  }

  // The agent as agents.list reports it, or null.
  Json agent(const std::string& id) {
    for (const Json& a : agents_list().value("agents", Json::array()))
      if (a.value("id", "") == id) return a;
    return nullptr;
  }

  // agents.files.get's file: {content, missing, path, …}.
  Json agent_file(const std::string& id, const std::string& name) {
    return gateway("agents.files.get", {{"agentId", id}, {"name", name}}).value("file", Json::object());
  }

  // openclaw.json as the gateway has it on disk.
  Json on_disk() {
    auto config = app_->gateway().read_config();
    if (!config) throw std::runtime_error("openclaw.json: " + config.error().display());
    return *config;
  }

  std::string file_bytes() { return vel::testing::read_file(app_->gateway().config_path()); }

  Json wait_on_disk(const std::string& what, const std::function<bool(const Json&)>& done) {
    return vel::testing::wait_for(what + " in openclaw.json", [&] { return on_disk(); }, done, {.timeout = 30s});
  }

  Json wait_agent(const std::string& what, const std::string& id, const std::function<bool(const Json&)>& done) {
    return vel::testing::wait_for(
        what, [&] { return agent(id); }, done, {.timeout = 30s, .interval = 250ms});
  }

  std::string text_at(const std::string& selector) { return app_->session().text(selector); }

  std::string wait_text(const std::string& what, const std::string& selector,
                        const std::function<bool(const std::string&)>& done) {
    return app_->session().wait_text(what, selector, done, {.timeout = 60s});
  }

  std::size_t count(const std::string& selector) { return app_->session().find_all(selector).size(); }

  void wait_gone(const std::string& what, const std::string& selector) {
    vel::testing::wait_for(
        what, [&] { return Json(count(selector)); }, [](const Json& n) { return n == 0; }, {.timeout = 60s});
  }

  // Clicks the element once it is there and enabled.
  void click_when_enabled(const std::string& selector) {
    vel::testing::wait_for(
        selector + " to be enabled", [&] { return Json(app_->session().find(selector).enabled()); },
        [](const Json& enabled) { return enabled == true; }, {.timeout = 60s});
    app_->session().find(selector).click();
  }

  fs::path served_log() const { return served_dir_ / "served"; }

  // The paths of the page's files the program has served so far, in order.
  std::vector<std::string> served() {
    std::vector<std::string> paths;
    std::error_code ec;
    if (!fs::exists(served_log(), ec)) return paths;
    const std::string text = vel::testing::read_file(served_log());
    for (std::size_t from = 0; from < text.size();) {
      const auto end = text.find('\n', from);
      if (end == std::string::npos) break;
      paths.push_back(text.substr(from, end - from));
      from = end + 1;
    }
    return paths;
  }

  // The catalogue chunks among them. The first screen's script among them shows the log works.
  Json catalogue_fetches() {
    const auto paths = served();
    if (std::none_of(paths.begin(), paths.end(), [](const std::string& p) { return p.starts_with("/assets/index-"); }))
      throw std::runtime_error("the request log lacks the first screen's script: " + Json(paths).dump());
    Json chunks = Json::array();
    for (const std::string& p : paths)
      if (p.starts_with("/assets/catalogue-")) chunks.push_back(p);
    return chunks;
  }

  // Waits until the field can be edited: shown, enabled and not read-only (a file being read).
  vel::testing::Element wait_editable(const std::string& selector) {
    vel::testing::wait_for(
        selector + " to be editable",
        [&] {
          auto field = app_->session().find(selector);
          return Json(field.enabled() && field.property("readOnly") == false);
        },
        [](const Json& editable) { return editable == true; }, {.timeout = 60s});
    return app_->session().find(selector);
  }

  // Settings from the sidebar, then its Persona page with the gateway's agents listed.
  void open_persona() {
    app_->session().find_test_id("sidebar-settings").click();
    app_->session().wait_element(by_test_id("settings-nav"));
    app_->session().find_test_id("settings-nav-persona").click();
    app_->session().wait_element(by_test_id("settings-page-persona"));
    app_->session().wait_element(by_test_id("settings-page-persona") + " " + by_test_id("agent-row-main"),
                                 {.timeout = 60s});
  }

  // The marketplace from the sidebar, its tiles drawn.
  void open_marketplace() {
    app_->session().find_test_id("sidebar-section-marketplace").click();
    app_->session().wait_element(by_test_id("page-marketplace"), {.timeout = 30s});
    app_->session().wait_element("[data-testid^=\"market-tile-\"]", {.timeout = 60s});
  }

 private:
  vel::testing::TempDir served_dir_;
  std::unique_ptr<AppFixture> app_;
  std::optional<FileRestore> restore_;  // put back before the program ends
  std::vector<std::string> made_;
};

std::string in(const std::string& outer, const std::string& test_id) { return outer + " " + by_test_id(test_id); }

TEST_F(AgentsGui, ARecruitedPersonaIsAnAgentWithItsNameAndSoulShownInstalledAndOfferedInTheChat) {
  const Persona persona = api_tester();
  prepare();
  start();
  const std::string tile = by_test_id("market-tile-" + persona.id);

  // The catalogue is a chunk of its own, not fetched for the first screen.
  EXPECT_EQ(catalogue_fetches(), Json::array());
  open_marketplace();
  const Json fetched = catalogue_fetches();
  EXPECT_EQ(fetched.size(), 1u) << fetched;

  // The division, then the name: the persona's tile alone, offering Recruit.
  app().session().find_test_id("market-chip-" + persona.division).click();
  app().session().find_test_id("market-search").type(persona.name);
  vel::testing::wait_for(
      "the tile of " + persona.id + " alone",
      [&] { return Json(count("[data-testid^=\"market-tile-\"]") == 1 && count(tile) == 1); },
      [](const Json& v) { return v == true; });
  ASSERT_TRUE(agent(persona.id).is_null()) << "the shared gateway already has " << persona.id;

  will_make(persona.id);
  click_when_enabled(in(tile, "market-recruit"));
  const std::string installed = wait_text("the tile to read Installed", in(tile, "market-installed"),
                                          [](const std::string& s) { return !s.empty(); });
  EXPECT_EQ(installed, "Installed");
  EXPECT_EQ(count(by_test_id("market-error")), 0u) << text_at(by_test_id("market-error"));

  // On the gateway: the agent under the persona's id and name, the persona as its soul, and
  // full tools of its own in the file.
  const Json made = agent(persona.id);
  ASSERT_FALSE(made.is_null()) << agents_list().dump(2);
  EXPECT_EQ(made.value("name", ""), persona.name) << made.dump(2);
  EXPECT_EQ(at(made, "/identity/name"), persona.name) << made.dump(2);
  const Json soul = agent_file(persona.id, "SOUL.md");
  EXPECT_EQ(soul.value("missing", true), false) << soul.dump(2);
  EXPECT_TRUE(soul.value("content", "") == persona.content) << "SOUL.md as the gateway reads it:\n"
                                                            << soul.value("content", "");
  EXPECT_EQ(at(config_agent(on_disk(), persona.id), "/tools/profile"), "full") << on_disk().dump(2);

  // The chat's agent choice offers it, read again when the agents changed, not on a reconnect.
  app().session().find_test_id("sidebar-new-session").click();
  app().session().wait_element(by_test_id("chat-agent-switcher"));
  app().session().find(by_test_id("chat-agent-switcher") + " .chat__agent-current").click();
  const std::string option = by_test_id("chat-agent-option") + "[data-id=\"" + persona.id + "\"]";
  EXPECT_EQ(wait_text("the chat's option of " + persona.id, option, [](const std::string& s) { return !s.empty(); }),
            persona.name);

  // Shown again, the page reads the gateway's agents anew, the catalogue not fetched twice.
  open_marketplace();
  app().session().find_test_id("market-search").type(persona.name);
  EXPECT_EQ(wait_text("the tile to read Installed again", in(tile, "market-installed"),
                      [](const std::string& s) { return !s.empty(); }),
            "Installed");
  EXPECT_EQ(catalogue_fetches().size(), 1u) << catalogue_fetches();
}

// An agent the user made under a persona's id is theirs: recruiting the persona asks first,
// naming the agent, and the agent's name and SOUL.md stay as the user left them until the user
// says yes.
TEST_F(AgentsGui, RecruitingIntoAnAgentTheUserMadeChangesNothingUntilTheUserConfirms) {
  const Persona persona = historian();
  prepare();
  start();
  ASSERT_TRUE(agent(persona.id).is_null()) << "the shared gateway already has " << persona.id;
  will_make(persona.id);
  const std::string workspace = (app().gateway().home_dir() / ("user-" + persona.id)).string();
  gateway("agents.create", {{"name", persona.id}, {"workspace", workspace}});
  const std::string own_soul = "# My notes\n\nI keep the user's own reading notes.\n";
  gateway("agents.files.set", {{"agentId", persona.id}, {"name", "SOUL.md"}, {"content", own_soul}});
  const auto unchanged = [&] {
    EXPECT_EQ(agent(persona.id).value("name", ""), persona.id);
    EXPECT_EQ(agent_file(persona.id, "SOUL.md").value("content", ""), own_soul);
  };

  open_marketplace();
  const std::string tile = by_test_id("market-tile-" + persona.id);
  app().session().find_test_id("market-search").type(persona.name);
  click_when_enabled(in(tile, "market-recruit"));
  const std::string question = wait_text("the question", by_test_id("market-replace-dialog"),
                                         [](const std::string& s) { return !s.empty(); });
  EXPECT_NE(question.find("“" + persona.id + "”"), std::string::npos) << question;
  std::this_thread::sleep_for(1s);  // a write the click started would be there by now
  unchanged();

  app().session().find_test_id("market-replace-cancel").click();
  wait_gone("the question to close", by_test_id("market-replace-dialog"));
  unchanged();
  EXPECT_EQ(count(in(tile, "market-finish")), 0u);

  click_when_enabled(in(tile, "market-recruit"));
  app().session().wait_element(by_test_id("market-replace-confirm")).click();
  wait_text("the tile to read Installed", in(tile, "market-installed"), [](const std::string& s) { return !s.empty(); });
  EXPECT_EQ(agent(persona.id).value("name", ""), persona.name);
  EXPECT_TRUE(agent_file(persona.id, "SOUL.md").value("content", "") == persona.content);
}

TEST_F(AgentsGui, OnPersonaAnAgentIsCreatedWithFullToolsRenamedGivenAUserFileAndDeletedWithItsWorkspace) {
  prepare();
  start();
  open_persona();
  const std::string row = by_test_id("agent-row-test-writer");

  // "Main" is the main agent's: refused in the form's words, the name kept, nothing sent.
  const std::vector<std::string> ids_before = agent_ids();
  const std::string file_before = file_bytes();
  app().session().find_test_id("agents-new-name").type("Main");
  app().session().find_test_id("agents-create").click();
  EXPECT_EQ(wait_text("the reserved name's text", by_test_id("agents-form-error"),
                      [](const std::string& s) { return !s.empty(); }),
            "\"Main\" is a reserved name — pick a different one.");
  EXPECT_EQ(app().session().find_test_id("agents-new-name").property("value"), "Main");
  std::this_thread::sleep_for(2s);  // time for a request that went out to have written
  EXPECT_EQ(agent_ids(), ids_before);
  EXPECT_TRUE(file_bytes() == file_before) << "openclaw.json was written:\n" << file_bytes();

  // Create: the id spelled from the name, full tools of its own in the file.
  will_make("test-writer");
  auto name = app().session().find_test_id("agents-new-name");
  name.clear();
  name.type("Test Writer");
  click_when_enabled(by_test_id("agents-create"));
  app().session().wait_element(row, {.timeout = 60s});
  EXPECT_EQ(count(by_test_id("agents-form-error")), 0u) << text_at(by_test_id("agents-form-error"));
  const Json created = wait_on_disk("test-writer with full tools", [](const Json& c) {
    return at(config_agent(c, "test-writer"), "/tools/profile") == "full";
  });
  EXPECT_EQ(config_agent(created, "test-writer").value("name", ""), "Test Writer") << created.dump(2);
  EXPECT_EQ(agent("test-writer").value("name", ""), "Test Writer");

  // Rename: the same agent under the new name, on the gateway and in the file.
  click_when_enabled(in(row, "agent-rename"));
  auto field = app().session().wait_element(in(row, "agent-rename-input"));
  EXPECT_EQ(field.property("value"), "Test Writer");
  field.clear();
  field.type("Test Editor");
  click_when_enabled(in(row, "agent-rename"));
  EXPECT_EQ(wait_text("the new name in the row", row + " .agent__name",
                      [](const std::string& s) { return s == "Test Editor"; }),
            "Test Editor");
  EXPECT_EQ(wait_agent("test-writer named Test Editor", "test-writer",
                       [](const Json& a) { return a.is_object() && a.value("name", "") == "Test Editor"; })
                .value("id", ""),
            "test-writer");
  EXPECT_EQ(config_agent(on_disk(), "test-writer").value("name", ""), "Test Editor");
  EXPECT_EQ(count(by_test_id("agents-error")), 0u) << text_at(by_test_id("agents-error"));

  // USER.md written on the page, read back from the gateway and found in the workspace.
  const std::string user_text = "Prefers short answers.\nWrites in British English.";
  const std::string user_field = in(row, "agent-file-USER.md");
  auto user = wait_editable(user_field);
  user.clear();
  user.type(std::string("Prefers short answers.") + vel::testing::kEnterKey + "Writes in British English.");
  EXPECT_EQ(user.property("value"), user_text);
  click_when_enabled(in(row, "agent-file-save-USER.md"));
  wait_text("USER.md saved", in(row, "agent-file-state-USER.md"), [](const std::string& s) { return s.empty(); });
  EXPECT_EQ(count(in(row, "agent-file-error-USER.md")), 0u) << text_at(in(row, "agent-file-error-USER.md"));
  const Json saved = agent_file("test-writer", "USER.md");
  EXPECT_EQ(saved.value("content", ""), user_text) << saved.dump(2);
  const fs::path user_path = saved.value("path", "");
  ASSERT_FALSE(user_path.empty()) << saved.dump(2);
  EXPECT_EQ(vel::testing::read_file(user_path), user_text);
  const fs::path workspace = user_path.parent_path();

  // Delete asks first: the first click deletes nothing; Confirm takes the agent off the
  // gateway and out of the file, its workspace with it.
  click_when_enabled(in(row, "agent-delete"));
  EXPECT_EQ(wait_text("Delete to ask", in(row, "agent-delete"), [](const std::string& s) { return s == "Confirm?"; }),
            "Confirm?");
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(agent("test-writer").is_null()) << "deleted at the first click";
  app().session().find(in(row, "agent-delete")).click();
  wait_gone("the row of test-writer to go", row);
  EXPECT_TRUE(agent("test-writer").is_null()) << agents_list().dump(2);
  wait_on_disk("no test-writer", [](const Json& c) { return config_agent(c, "test-writer").is_null(); });
  EXPECT_FALSE(fs::exists(workspace)) << workspace;
  EXPECT_EQ(count(by_test_id("agents-error")), 0u) << text_at(by_test_id("agents-error"));

  // Nothing here fetched the marketplace's catalogue.
  EXPECT_EQ(catalogue_fetches(), Json::array());
}

TEST_F(AgentsGui, InChinesePersonaIsNamedAndTheTilesOfferRecruitInChinese) {
  prepare("zh_CN.UTF-8");
  start();
  open_persona();
  EXPECT_EQ(text_at(by_test_id("settings-nav-persona")), "人设");
  EXPECT_EQ(app().session().find_test_id("settings-nav-persona").attribute("aria-current"), "page");
  EXPECT_NE(text_at(by_test_id("settings-page-persona")).find("新建智能体"), std::string::npos)
      << text_at(by_test_id("settings-page-persona"));

  open_marketplace();
  const Json buttons = app().session().execute(R"JS(
    return [...document.querySelectorAll('[data-testid^="market-tile-"]')].map((tile) =>
      tile.querySelector('.tile__actions')?.textContent.trim() ?? null);
  )JS");
  ASSERT_TRUE(buttons.is_array() && buttons.size() > 1) << buttons;
  Json others = Json::array();
  for (const Json& label : buttons)
    if (label != "招募") others.push_back(label);
  EXPECT_EQ(others, Json::array()) << "of " << buttons.size() << " tiles";
}

}  // namespace
