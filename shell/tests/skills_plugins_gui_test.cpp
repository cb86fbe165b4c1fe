// The Skills and Plugins pages in the real program, with the real gateway on the local port and
// openclaw on the program's search path: the skills listed are those the gateway reports, and a
// bundled skill switched off and on again is off and on in the gateway's answer and in
// openclaw.json; a bundled plugin switched off and on again through the gateway's command line
// is so in openclaw.json and nothing else in the file moves; blanks install nothing, and a plugin
// folder made here installs into the gateway's state and is listed; both pages in Chinese.
//
// Each test is its own device (its own AppFixture). Every test puts openclaw.json back when it
// ends, and removes a plugin it installed. The gateway's restart is never asked for here.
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

namespace {

namespace fs = std::filesystem;
using vel::testing::AppFixture;
using vel::testing::AppOptions;
using vel::testing::by_test_id;
using vel::testing::FileRestore;
using vel::testing::Json;
using namespace std::chrono_literals;

// The plugin the install test makes: its id, also its folder's name.
constexpr const char* kHandmadePlugin = "handmade-echo";

// Bundled plugins that are on by default and that nothing in these tests or the gateway's own
// start-up leans on: the first of them the gateway has on is switched off and on again.
const std::vector<std::string> kSwitchablePlugins = {"web-readability", "talk-voice", "phone-control",
                                                     "document-extract", "file-transfer"};

// The configuration without the stamp the gateway puts on every write it makes.
Json unstamped(Json config) {
  config.erase("meta");
  return config;
}

// config[a][b][c]… when every step is there, else null.
Json member(const Json& config, const std::vector<std::string>& path) {
  const Json* at = &config;
  for (const std::string& key : path) {
    if (!at->is_object() || !at->contains(key)) return nullptr;
    at = &(*at)[key];
  }
  return *at;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string in_row(const std::string& row, const std::string& test_id) {
  return by_test_id(row) + " " + by_test_id(test_id);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The plugin folder a person writing their own plugin would have: the manifest, the package's
// entry point and a script that registers nothing. No dependencies, so installing it needs no
// network.
void write_plugin_folder(const fs::path& dir) {
  const std::string id = kHandmadePlugin;
  const Json no_settings = {{"type", "object"}, {"additionalProperties", false}, {"properties", Json::object()}};
  const Json manifest = {{"id", id},
                         {"name", "Handmade Echo"},
                         {"description", "A plugin written by hand for the install test."},
                         {"configSchema", no_settings}};
  const Json package = {{"name", id},
                        {"version", "0.1.0"},
                        {"type", "module"},
                        {"openclaw", {{"extensions", Json::array({"./index.js"})}}}};
  vel::testing::write_file(dir / "openclaw.plugin.json", manifest.dump(2));
  vel::testing::write_file(dir / "package.json", package.dump(2));
  vel::testing::write_file(dir / "index.js", "export default { id: \"" + id + "\", register() {} };\n");
}

// Removes the handmade plugin from the gateway's state when the test ends (before openclaw.json
// is put back): the gateway's own uninstall drops its install record and folder; the folder goes
// in any case.
class InstalledPluginCleanup {
 public:
  explicit InstalledPluginCleanup(vel::testing::RealGateway& gateway) : gateway_(gateway) {}
  ~InstalledPluginCleanup() {
    const fs::path dir = gateway_.state_dir() / "extensions" / kHandmadePlugin;
    std::error_code ec;
    if (!fs::exists(dir, ec)) return;
    auto run = gateway_.openclaw({"plugins", "uninstall", kHandmadePlugin, "--force"}, {.timeout = 90s});
    if (!run || !run->ok()) ADD_FAILURE() << "openclaw plugins uninstall " << kHandmadePlugin << ": "
                                          << (run ? run->out + run->err : run.error().display());
    fs::remove_all(dir, ec);
  }
  InstalledPluginCleanup(const InstalledPluginCleanup&) = delete;
  InstalledPluginCleanup& operator=(const InstalledPluginCleanup&) = delete;

 private:
  vel::testing::RealGateway& gateway_;
};

class SkillsPluginsGui : public ::testing::Test {
 protected:
  // The program signed in against the shared real gateway with openclaw on its search path,
  // started and on its dashboard once the start-up refresh of the account's models is over (it
  // names the model service the shared gateway already uses, so it finds nothing to change).
  // openclaw.json is put back when the test ends.
  void start(std::string lang = "en_US.UTF-8") {
    AppOptions options{.lang = std::move(lang),
                       .real_gateway = true,
                       .signed_in = true,
                       .openclaw_on_path = true,
                       .keep_model_service = true};
    app_ = std::make_unique<AppFixture>(std::move(options));
    restore_.emplace(app_->gateway().config_path());
    cleanup_.emplace(app_->gateway());
    app_->start_settled();
  }

  // The program ends first, then the plugin is uninstalled and openclaw.json put back. The
  // gateway takes an install record removed by restarting in its own process, its port closed
  // for a while: a program still running would reconnect then, find no gateway, stop the
  // restarting one and start its own, and the next test would find the shared gateway gone. So
  // the shared gateway is started again here, and is ready when the next test begins.
  void TearDown() override {
    if (!app_) return;
    vel::testing::RealGateway& gateway = app_->gateway();
    std::error_code ec;
    const bool installed = fs::exists(gateway.state_dir() / "extensions" / kHandmadePlugin, ec);
    app_.reset();
    cleanup_.reset();
    restore_.reset();
    if (!installed) return;
    if (auto restarted = gateway.restart(); !restarted) ADD_FAILURE() << restarted.error().display();
  }

  AppFixture& app() { return *app_; }

  // openclaw.json as the gateway has it on disk.
  Json on_disk() {
    auto config = app_->gateway().read_config();
    if (!config) throw std::runtime_error("openclaw.json: " + config.error().display());
    return *config;
  }

  Json wait_on_disk(const std::string& what, const std::function<bool(const Json&)>& done) {
    return vel::testing::wait_for(what + " in openclaw.json", [&] { return on_disk(); }, done,
                                  {.timeout = 90s, .interval = 250ms});
  }

  // The skills the gateway reports now, asked through the program's own gateway channel.
  Json gateway_skills() {
    const auto reply = app_->invoke("gateway_request", {{"method", "skills.status"}, {"params", Json::object()}});
    if (!reply.ok) throw std::runtime_error("skills.status: " + reply.text);
    const Json skills = reply.value().value("skills", Json());
    if (!skills.is_array()) throw std::runtime_error("skills.status without a list of skills: " + reply.text);
    return skills;
  }

  Json gateway_skill(const std::string& name) {
    for (const Json& skill : gateway_skills())
      if (skill.value("name", "") == name) return skill;
    return nullptr;
  }

  void wait_gateway_skill(const std::string& name, bool disabled) {
    vel::testing::wait_for(
        "the gateway to report " + name + (disabled ? " disabled" : " enabled"), [&] { return gateway_skill(name); },
        [&](const Json& s) { return s.is_object() && s.value("disabled", !disabled) == disabled; },
        {.timeout = 30s, .interval = 500ms});
  }

  // The plugins the gateway's command line lists for the shared state folder, apart from the
  // program.
  Json cli_plugins() {
    auto run = app_->gateway().openclaw({"plugins", "list", "--json"}, {.timeout = 90s});
    if (!run || !run->ok())
      throw std::runtime_error("openclaw plugins list: " + (run ? run->out + run->err : run.error().display()));
    const auto brace = run->out.find('{');
    const Json listed = brace == std::string::npos ? Json() : Json::parse(run->out.substr(brace), nullptr, false);
    if (!listed.is_object() || !listed.value("plugins", Json()).is_array())
      throw std::runtime_error("openclaw plugins list --json: " + run->out);
    return listed["plugins"];
  }

  // The trimmed text of the first element `selector` finds; empty when there is none.
  std::string text_at(const std::string& selector) {
    const Json text = app_->session().execute(
        "const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null",
        Json::array({selector}));
    return text.is_string() ? text.get<std::string>() : std::string();
  }

  std::string wait_text(const std::string& what, const std::string& selector,
                        const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout = 60s) {
    return vel::testing::wait_for(
               what, [&] { return Json(text_at(selector)); }, [&](const Json& v) { return done(v.get<std::string>()); },
               {.timeout = timeout, .interval = 200ms})
        .get<std::string>();
  }

  std::size_t count(const std::string& selector) { return app_->session().find_all(selector).size(); }

  // Clicks the button once it is there and enabled (no other change running).
  void click_when_enabled(const std::string& selector, std::chrono::milliseconds timeout = 60s) {
    vel::testing::wait_for(
        selector + " to be enabled", [&] { return Json(app_->session().find(selector).enabled()); },
        [](const Json& enabled) { return enabled == true; }, {.timeout = timeout, .interval = 200ms});
    app_->session().find(selector).click();
  }

  // A sidebar section, shown.
  void open_section(const std::string& tab) {
    app_->session().find_test_id("sidebar-section-" + tab).click();
    app_->session().wait_element(by_test_id("page-" + tab));
  }

  // The Plugins page once its first list (one run of the gateway's command line) is shown.
  void open_plugins() {
    open_section("plugins");
    vel::testing::wait_for(
        "the plugins to be listed", [&] { return Json(count("[data-testid^=\"plugin-row-\"]")); },
        [](const Json& n) { return n.get<std::size_t>() > 0; }, {.timeout = 120s, .interval = 500ms});
  }

 private:
  std::unique_ptr<AppFixture> app_;
  std::optional<FileRestore> restore_;             // put back once the program has ended
  std::optional<InstalledPluginCleanup> cleanup_;  // before openclaw.json is put back
};

TEST_F(SkillsPluginsGui, TheGatewaysSkillsAreListedAndABundledSkillSwitchedOffAndOnIsSoInTheGatewayAndTheFile) {
  start();
  open_section("skills");
  wait_text("the skills' summary", by_test_id("skills-summary"), [](const std::string& s) { return !s.empty(); });

  // As many rows as the gateway reports skills, and the summary counts them.
  const Json skills = gateway_skills();
  ASSERT_FALSE(skills.empty());
  EXPECT_EQ(count("[data-testid^=\"skill-row-\"]"), skills.size());
  const std::string summary = text_at(by_test_id("skills-summary"));
  EXPECT_EQ(summary.rfind(std::to_string(skills.size()) + " total", 0), 0u) << summary;

  // A bundled skill that is on and can be switched, a ready one where there is one.
  Json chosen;
  for (const Json& skill : skills) {
    if (skill.value("bundled", false) != true || skill.value("disabled", false) != false) continue;
    if (!skill.value("skillKey", Json()).is_string() || skill["skillKey"].get<std::string>().empty()) continue;
    if (chosen.is_null() || (skill.value("eligible", false) && !chosen.value("eligible", false))) chosen = skill;
  }
  ASSERT_FALSE(chosen.is_null()) << "no bundled skill with a key: " << skills.dump().substr(0, 2000);
  const std::string name = chosen["name"].get<std::string>();
  const std::string key = chosen["skillKey"].get<std::string>();
  const std::string on_badge = chosen.value("eligible", false) ? "Ready" : "Needs setup";
  const std::string row = "skill-row-" + name;
  const std::string badge = in_row(row, "skill-badge");
  EXPECT_EQ(text_at(badge), on_badge);
  const Json before = unstamped(on_disk());

  app().session().find_test_id(row).click();
  app().session().wait_element(by_test_id("skill-dialog"));
  // The switch is labelled with what the skill becomes.
  EXPECT_EQ(text_at(by_test_id("skill-switch")), "Disabled");
  click_when_enabled(by_test_id("skill-switch"));

  wait_gateway_skill(name, /*disabled=*/true);
  const Json off = wait_on_disk("skills.entries." + key + ".enabled false", [&](const Json& c) {
    return member(c, {"skills", "entries", key, "enabled"}) == false;
  });
  wait_text(name + "'s badge Disabled", badge, [](const std::string& s) { return s == "Disabled"; });
  wait_text("the switch offering Ready", by_test_id("skill-switch"), [](const std::string& s) { return s == "Ready"; });
  EXPECT_EQ(count(by_test_id("skill-error")), 0u) << text_at(by_test_id("skill-error"));
  // The dialog's own badge follows.
  EXPECT_TRUE(contains(text_at(by_test_id("skill-dialog")), "Disabled"));

  click_when_enabled(by_test_id("skill-switch"));
  wait_gateway_skill(name, /*disabled=*/false);
  const Json on = wait_on_disk("skills.entries." + key + ".enabled true", [&](const Json& c) {
    return member(c, {"skills", "entries", key, "enabled"}) == true;
  });
  wait_text(name + "'s badge " + on_badge, badge, [&](const std::string& s) { return s == on_badge; });
  wait_text("the switch offering Disabled", by_test_id("skill-switch"),
            [](const std::string& s) { return s == "Disabled"; });
  EXPECT_EQ(count(by_test_id("skill-error")), 0u) << text_at(by_test_id("skill-error"));

  // Only that skill's entry moved in the file, each time.
  Json expected = before;
  expected["skills"]["entries"][key]["enabled"] = false;
  EXPECT_EQ(unstamped(off), expected) << off.dump(2);
  expected["skills"]["entries"][key]["enabled"] = true;
  EXPECT_EQ(unstamped(on), expected) << on.dump(2);
}

TEST_F(SkillsPluginsGui, ABundledPluginSwitchedOffAndOnIsSoInTheFileAndAHandmadePluginFolderInstallsAndIsListed) {
  start();
  // A bundled plugin the gateway's command line reports on.
  const Json listed_before = cli_plugins();
  const auto bundled_and_on = [&](const std::string& candidate) {
    for (const Json& plugin : listed_before)
      if (plugin.value("id", "") == candidate)
        return plugin.value("origin", "") == "bundled" && plugin.value("enabled", false);
    return false;
  };
  std::string id;
  for (const std::string& candidate : kSwitchablePlugins)
    if (id.empty() && bundled_and_on(candidate)) id = candidate;
  ASSERT_FALSE(id.empty()) << "none of the bundled plugins to switch is on";
  const std::string row = "plugin-row-" + id;
  const std::string state = in_row(row, "plugin-state");
  const std::string toggle = in_row(row, "plugin-toggle");

  open_plugins();
  EXPECT_EQ(text_at(state), "On");
  EXPECT_EQ(text_at(toggle), "Disable");
  EXPECT_TRUE(contains(text_at(by_test_id(row)), "bundled")) << text_at(by_test_id(row));
  EXPECT_EQ(count(by_test_id("plugins-restart-note")), 0u);
  const Json before = unstamped(on_disk());

  // Disable: the gateway's command line writes the entry off, and nothing else changes.
  click_when_enabled(toggle);
  const Json off = wait_on_disk("plugins.entries." + id + ".enabled false", [&](const Json& c) {
    return member(c, {"plugins", "entries", id, "enabled"}) == false;
  });
  Json expected = before;
  expected["plugins"]["entries"][id]["enabled"] = false;
  EXPECT_EQ(unstamped(off), expected) << off.dump(2);
  wait_text(id + " shown off", state, [](const std::string& s) { return s == "Off"; }, 90s);
  wait_text("the restart note", by_test_id("plugins-restart-note"),
            [](const std::string& s) { return contains(s, "Plugin changes take effect when the gateway restarts."); });
  EXPECT_EQ(count(by_test_id("plugins-error")), 0u) << text_at(by_test_id("plugins-error"));

  // Enable: back on.
  wait_text("the switch offering Enable", toggle, [](const std::string& s) { return s == "Enable"; });
  click_when_enabled(toggle, 90s);
  wait_on_disk("plugins.entries." + id + ".enabled true", [&](const Json& c) {
    return member(c, {"plugins", "entries", id, "enabled"}) == true;
  });
  wait_text(id + " shown on", state, [](const std::string& s) { return s == "On"; }, 90s);
  EXPECT_EQ(count(by_test_id("plugins-error")), 0u) << text_at(by_test_id("plugins-error"));

  // Blanks are nothing to install: Install stays off, and Enter sends nothing.
  auto spec = app().session().find_test_id("plugins-spec");
  spec.type("   ");
  EXPECT_FALSE(app().session().find_test_id("plugins-install").enabled());
  spec.type(vel::testing::kEnterKey);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(spec.property("value"), "   ");
  EXPECT_EQ(spec.property("disabled"), false);  // an install would hold the field
  EXPECT_FALSE(app().session().find_test_id("plugins-install").enabled());

  // A plugin folder written here: installed into the gateway's state, switched on in the file and
  // listed once the list is read again; the field is emptied.
  vel::testing::TempDir source;
  const fs::path folder = source.path() / kHandmadePlugin;
  write_plugin_folder(folder);
  spec.clear();
  spec.type(folder.string());
  click_when_enabled(by_test_id("plugins-install"));
  const std::string installed_row = std::string("plugin-row-") + kHandmadePlugin;
  vel::testing::wait_for(
      "the installed plugin's row", [&] { return Json(count(by_test_id(installed_row))); },
      [](const Json& n) { return n == 1; }, {.timeout = 120s, .interval = 500ms});
  EXPECT_EQ(count(by_test_id("plugins-error")), 0u) << text_at(by_test_id("plugins-error"));
  EXPECT_TRUE(contains(text_at(by_test_id(installed_row)), "Handmade Echo")) << text_at(by_test_id(installed_row));
  EXPECT_EQ(text_at(in_row(installed_row, "plugin-state")), "On");
  EXPECT_EQ(app().session().find_test_id("plugins-spec").property("value"), "");
  EXPECT_EQ(count(by_test_id("plugins-restart-note")), 1u);

  const Json after = on_disk();
  EXPECT_EQ(member(after, {"plugins", "entries", kHandmadePlugin, "enabled"}), true) << after.dump(2);
  EXPECT_EQ(member(after, {"plugins", "entries", id, "enabled"}), true);
  const fs::path installed = app().gateway().state_dir() / "extensions" / kHandmadePlugin;
  EXPECT_EQ(vel::testing::read_file(installed / "index.js"), vel::testing::read_file(folder / "index.js"));
  // Only the one install ran: the blanks never reached the gateway's command line.
  EXPECT_EQ(occurrences(app().log(), "command end name=install_gateway_plugin"), 1u) << app().log();
  // The gateway's own list has it too.
  bool listed = false;
  for (const Json& plugin : cli_plugins()) listed = listed || plugin.value("id", "") == kHandmadePlugin;
  EXPECT_TRUE(listed);
}

TEST_F(SkillsPluginsGui, InChineseTheSkillsPageAndAPluginThatIsOnAreChinese) {
  start("zh_CN.UTF-8");
  open_section("skills");
  EXPECT_EQ(app().session().find_test_id("page-region").attribute("aria-label"), "技能");
  EXPECT_EQ(text_at(by_test_id("sidebar-section-skills")), "技能");
  wait_text("the skills' summary", by_test_id("skills-summary"), [](const std::string& s) { return !s.empty(); });
  EXPECT_TRUE(contains(text_at(by_test_id("page-skills")), "已安装的技能"));
  const std::string summary = text_at(by_test_id("skills-summary"));
  EXPECT_EQ(summary.rfind("共 " + std::to_string(gateway_skills().size()) + " 个", 0), 0u) << summary;

  // A plugin the gateway's command line reports on.
  std::string id;
  for (const Json& plugin : cli_plugins())
    if (id.empty() && plugin.value("enabled", false) == true) id = plugin.value("id", "");
  ASSERT_FALSE(id.empty());
  open_plugins();
  EXPECT_EQ(app().session().find_test_id("page-region").attribute("aria-label"), "插件");
  EXPECT_EQ(text_at(in_row("plugin-row-" + id, "plugin-state")), "已启用");
  EXPECT_EQ(text_at(in_row("plugin-row-" + id, "plugin-toggle")), "停用");
}

}  // namespace
