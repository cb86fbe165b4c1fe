// The account pages of Settings and its Status page in the real program, with the real gateway,
// the fake account service and the fake model: the profile's name and plan and the budget's
// expiry and usage total as the account service reports them, then signing out; the send key
// and the thinking switch followed by the open chat and kept across the tray's Quit; the
// gateway's state and default model as its own openclaw.json has them, and the diagnostics
// whose copied report carries the end of the gateway's log with its secrets taken out; Status
// shown while the gateway restarts coming to show it once it is back; and the Status page in
// Chinese.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vel/testing/app_fixture.hpp"
#include "vel/testing/file_restore.hpp"
#include "vel/testing/fake_model_service.hpp"
#include "vel/testing/model_script.hpp"
#include "vel/testing/real_gateway.hpp"
#include "vel/testing/support.hpp"

namespace {

namespace fs = std::filesystem;
using vel::testing::AppFixture;
using vel::testing::AppOptions;
using vel::testing::by_test_id;
using vel::testing::FileRestore;
using vel::testing::Json;
using vel::testing::ModelScript;
using vel::testing::PageReply;
using vel::testing::RealGateway;
using namespace std::chrono_literals;

// The shared gateway running again when a test that stopped it ends, passed or not, for the tests
// after it.
class GatewayRunningAfter {
 public:
  explicit GatewayRunningAfter(RealGateway& gateway) : gateway_(gateway) {}
  ~GatewayRunningAfter() {
    if (gateway_.running()) return;
    if (auto back = gateway_.restart(); !back)
      ADD_FAILURE() << "the shared gateway did not start again: " << back.error().display();
  }
  GatewayRunningAfter(const GatewayRunningAfter&) = delete;
  GatewayRunningAfter& operator=(const GatewayRunningAfter&) = delete;

 private:
  RealGateway& gateway_;
};

class SettingsGui : public ::testing::Test {
 protected:
  // The program signed in against the shared real gateway, started and on its dashboard.
  AppFixture& start(AppOptions options = {}) {
    options.real_gateway = true;
    options.signed_in = true;
    app_ = std::make_unique<AppFixture>(std::move(options));
    app_->model().reset();
    app_->start();
    wait_chat_view();
    return *app_;
  }

  AppFixture& app() { return *app_; }

  void wait_chat_view() { app_->session().wait_element(by_test_id("chat-view"), {.timeout = 60s}); }

  std::string text_of(const std::string& test_id) { return app_->session().text_of_test_id(test_id); }

  std::string wait_text(const std::string& what, const std::string& test_id,
                        const std::function<bool(const std::string&)>& done) {
    return app_->session().wait_text(what, by_test_id(test_id), done, {.timeout = 60s});
  }

  std::string wait_text_is(const std::string& test_id, const std::string& expected) {
    return wait_text(test_id + " to read " + expected, test_id, [&](const std::string& s) { return s == expected; });
  }

  // The sidebar's Settings, then `page` in its navigation.
  void open_settings(const std::string& page) {
    app_->session().find_test_id("sidebar-settings").click();
    app_->session().wait_element(by_test_id("settings-page-profile"));
    if (page == "profile") return;
    app_->session().find_test_id("settings-nav-" + page).click();
    app_->session().wait_element(by_test_id("settings-page-" + page));
  }

  void press_keys(const std::vector<std::string>& keys) { app_->session().press_keys(keys); }

  std::string composer_text() {
    return app_->session().find_test_id("composer-input").property("value").get<std::string>();
  }

  // The four diagnostics rows once "Run checks" has ended: id → {badge, label}.
  Json run_checks() {
    app_->session().find_test_id("diag-run").click();
    return vel::testing::wait_for(
        "the four checks and the report",
        [&] {
          return app_->session().execute(R"(
            const rows = {};
            for (const id of ['signedIn', 'gateway', 'config', 'account']) {
              const row = document.querySelector(`[data-testid="diag-check-${id}"]`);
              if (row) rows[id] = {
                badge: row.querySelector('[data-testid="diag-check-badge"]')?.textContent.trim() ?? '',
                label: row.querySelector('.diag__label')?.textContent.trim() ?? '',
                detail: row.querySelector('.diag__detail')?.textContent.trim() ?? '',
              };
            }
            const report = document.querySelector('[data-testid="diag-report"]');
            return { rows, report: report ? report.textContent : null };)");
        },
        [](const Json& seen) { return seen["rows"].size() == 4 && seen["report"].is_string(); }, {.timeout = 60s});
  }

  // A gateway method called through the gateway's own command line; its JSON answer.
  Json gateway_call(const std::string& method) {
    auto called = app_->gateway().openclaw({"gateway", "call", method, "--json"});
    if (!called || !called->ok())
      throw std::runtime_error(method + " failed: " + (called ? called->err : called.error().display()));
    return Json::parse(called->out, nullptr, false);
  }

  // The primary of agents.defaults.model in the gateway's openclaw.json.
  std::string configured_default_model() {
    auto config = app_->gateway().read_config();
    if (!config) throw std::runtime_error("openclaw.json: " + config.error().display());
    const Json model = config->value(Json::json_pointer("/agents/defaults/model"), Json());
    if (model.is_string()) return model.get<std::string>();
    if (model.is_object()) return model.value("primary", "");
    return {};
  }

 private:
  std::unique_ptr<AppFixture> app_;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Each stored conversation with its message count and last change (what a send moves).
Json conversation_counts(const Json& listed) {
  Json out = Json::array();
  for (const Json& c : listed)
    out.push_back({c.value("id", ""), c.value("message_count", -1), c.value("updated_at_ms", Json())});
  return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The profile's name and plan, the plan's expiry and the usage total come from the account
// service; Sign out then ends the sign-in in the credential store and shows sign-in.
TEST_F(SettingsGui, TheAccountPageShowsTheServicesProfileAndUsageAndSignOutEndsTheSignIn) {
  AppOptions options;
  // West of Greenwich, where the plan's bare expiry date read as a local time would be the day
  // before.
  options.extra_env = {{"TZ", "America/Los_Angeles"}};
  options.account.keys_billing = {
      {"keys", Json::array({{{"key_id", "k1"}, {"key_alias", "laptop"}, {"spend", 1.005}},
                            {{"key_id", "k2"}, {"key_name", "ci"}, {"spend", 2}, {"max_budget", 10}}})}};
  const std::string level = options.account.profile["membership"]["level"];
  ASSERT_EQ(level, "pro");
  ASSERT_EQ(options.account.profile["membership"]["expires_at"], "2030-01-01");
  start(std::move(options));
  ASSERT_EQ(app().session().execute("return new Date(Date.UTC(2030, 0, 1)).getTimezoneOffset()"), 480);
  open_settings("profile");

  wait_text_is("account-name", "Test User");
  wait_text_is("account-level", "PRO");

  app().session().find_test_id("settings-nav-budget").click();
  app().session().wait_element(by_test_id("settings-page-budget"));
  wait_text_is("account-expires", "expires 01/01/2030");
  wait_text_is("account-usage-total", "total $3.00");
  const Json rows = app().session().execute(R"(
    return [...document.querySelectorAll('[data-testid="account-usage"] li')]
      .map((li) => [...li.children].map((c) => c.textContent.trim())))");
  EXPECT_EQ(rows, Json::parse(R"([["laptop", "$1.00"], ["ci", "$2.00 / $10"]])")) << rows;
  EXPECT_GE(app().account().count("/api/user/profile"), 1u);
  EXPECT_GE(app().account().count("/api/user/keys-billing"), 1u);

  // Signing out, from the profile.
  ASSERT_EQ(app().invoke("is_authenticated"), (PageReply{true, "true"}));
  app().session().find_test_id("settings-nav-profile").click();
  app().session().find_test_id("account-sign-out").click();
  app().session().wait_element(by_test_id("login-screen"), {.timeout = 30s});
  EXPECT_EQ(app().invoke("is_authenticated"), (PageReply{true, "false"}));
  EXPECT_TRUE(app().session().find_all_test_id("dashboard").empty());
}

// Ctrl+Enter to send and no thinking: the open chat follows both at once (Enter breaks the line
// and sends nothing, Ctrl+Enter sends, reasoning stays hidden), and both are kept across the
// tray's Quit.
TEST_F(SettingsGui, TheSendKeyAndTheThinkingSwitchRuleTheOpenChatAndAreKept) {
  start();
  const std::string reasoning = "Weighing the question first.";

  // As it comes: the reply's reasoning shows above it.
  app().model().set_script(ModelScript{.reply = "First answer.", .reasoning = reasoning});
  app().session().find_test_id("composer-input").type("first");
  app().session().find_test_id("composer-send").click();
  vel::testing::wait_for(
      "the first reply with its reasoning",
      [&] {
        return app().session().execute(R"(
          const b = [...document.querySelectorAll('[data-testid="chat-bubble"]')];
          return b.map((x) => ({ role: x.dataset.role, streaming: x.dataset.streaming === 'true',
            thinking: x.querySelector('[data-testid="chat-bubble-thinking"] p')?.textContent ?? null }));)");
      },
      [&](const Json& b) {
        return b.size() == 2 && b[1]["role"] == "assistant" && b[1]["streaming"] == false &&
               b[1]["thinking"] == reasoning;
      },
      {.timeout = 60s});
  const Json listed = app().invoke("list_conversations").value();
  ASSERT_TRUE(listed.is_array() && listed.size() == 1) << listed;
  const std::string conversation = listed[0]["id"];

  open_settings("preferences");
  EXPECT_EQ(app().session().find_test_id("preferences-send-enter").attribute("aria-pressed"), "true");
  EXPECT_EQ(app().session().find_test_id("preferences-show-thinking").attribute("aria-checked"), "true");
  EXPECT_EQ(text_of("preferences-send-ctrl-enter"), "Ctrl+Enter to send");
  app().session().find_test_id("preferences-send-ctrl-enter").click();
  app().session().find_test_id("preferences-show-thinking").click();
  EXPECT_EQ(app().session().find_test_id("preferences-send-ctrl-enter").attribute("aria-pressed"), "true");
  EXPECT_EQ(app().session().find_test_id("preferences-send-enter").attribute("aria-pressed"), "false");
  EXPECT_EQ(app().session().find_test_id("preferences-show-thinking").attribute("aria-checked"), "false");

  // Back to the conversation, still open behind Settings: its reasoning is hidden now.
  app().session().find(by_test_id("sidebar-row") + "[data-id=\"" + conversation + "\"]").click();
  wait_chat_view();
  vel::testing::wait_for(
      "the first reply's reasoning to be hidden",
      [&] { return Json(app().session().find_all_test_id("chat-bubble-thinking").size()); },
      [](const Json& n) { return n == 0; });

  // Enter breaks the line and sends nothing.
  app().model().clear_requests();
  app().model().set_script(ModelScript{.reply = "Second answer.", .reasoning = reasoning});
  const Json stored_before = app().invoke("messages_for", {{"conversationId", conversation}}).value();
  auto input = app().session().find_test_id("composer-input");
  input.type("line one");
  input.type(vel::testing::kEnterKey);
  input.type("line two");
  std::this_thread::sleep_for(1s);  // a send would have left the box at once
  EXPECT_EQ(composer_text(), "line one\nline two");
  EXPECT_TRUE(app().model().chat_requests().empty());
  EXPECT_EQ(conversation_counts(app().invoke("list_conversations").value()), conversation_counts(listed));
  EXPECT_EQ(app().invoke("messages_for", {{"conversationId", conversation}}).value(), stored_before);

  // Ctrl+Enter sends the two lines; the reply's reasoning comes and stays hidden.
  press_keys({vel::testing::kControlKey, vel::testing::kEnterKey});
  const Json stored = vel::testing::wait_for(
      "the second reply stored",
      [&] { return app().invoke("messages_for", {{"conversationId", conversation}}).value(); },
      [](const Json& m) {
        return m.is_array() && m.size() == 4 && m[3].value("content", "") == "Second answer.";
      },
      {.timeout = 60s});
  EXPECT_EQ(stored[2].value("role", ""), "user");
  EXPECT_EQ(stored[2].value("content", ""), "line one\nline two");
  EXPECT_EQ(app().model().chat_requests().size(), 1u);
  vel::testing::wait_for(
      "the second reply shown",
      [&] {
        return app().session().execute(R"(
          const b = [...document.querySelectorAll('[data-testid="chat-bubble"]')];
          return b.map((x) => x.dataset.streaming === 'true' ? '' :
            x.querySelector('[data-testid="chat-bubble-text"] [data-testid="md-body"]')?.textContent ?? ''))");
      },
      [](const Json& b) { return b.size() == 4 && b[3] == "Second answer."; });
  EXPECT_EQ(composer_text(), "");
  EXPECT_TRUE(app().session().find_all_test_id("chat-bubble-thinking").empty());
  EXPECT_TRUE(app().session().execute("return document.querySelector('[data-testid=\"chat-view\"]').textContent")
                  .get<std::string>()
                  .find(reasoning) == std::string::npos);

  // Both choices outlive the tray's Quit.
  EXPECT_EQ(app().quit_like_tray(), 0);
  app().start();
  wait_chat_view();
  open_settings("preferences");
  EXPECT_EQ(app().session().find_test_id("preferences-send-ctrl-enter").attribute("aria-pressed"), "true");
  EXPECT_EQ(app().session().find_test_id("preferences-send-enter").attribute("aria-pressed"), "false");
  EXPECT_EQ(app().session().find_test_id("preferences-show-thinking").attribute("aria-checked"), "false");
}

// The Status page reports the gateway as connected with the default model of its openclaw.json;
// "Run checks" passes all four checks and the report, copied and pasted into the composer, ends
// with the gateway's log with its secrets masked.
TEST_F(SettingsGui, StatusShowsTheGatewayAndTheCopiedReportHasTheLogRedacted) {
  start();
  const fs::path log = app().gateway().state_dir() / "gateway.log";
  FileRestore backup(log);
  const std::string token_line = R"(2030-01-01T00:00:00.000Z [telegram] starting provider {"botToken":"abc123456"})";
  const std::string query_line = "2030-01-01T00:00:01.000Z [hooks] GET /hooks/agent?access_token=xyz789 200";
  vel::testing::write_file(log, token_line + "\n" + query_line + "\n");

  open_settings("status");
  wait_text_is("status-badge", "Connected");
  EXPECT_EQ(text_of("status-url"), app().gateway().url());
  const std::string model = configured_default_model();
  ASSERT_FALSE(model.empty());
  const Json providers = app().gateway().read_config().value().value(Json::json_pointer("/models/providers"), Json());
  const std::size_t provider_models = providers.value(Json::json_pointer("/velmora/models"), Json::array()).size();
  wait_text_is("status-default-model", model);
  EXPECT_TRUE(app().session().find_all_test_id("status-error").empty());

  // The About card, with the program's own values.
  const std::string core = app().invoke("core_version").value().get<std::string>();
  const std::string platform = app().invoke("platform_tag").value().get<std::string>();
  wait_text_is("about-core", core);
  wait_text_is("about-platform", platform);
  const std::string product = text_of("about-product");
  EXPECT_TRUE(product.starts_with("Velmora Desktop v")) << product;

  const Json seen = run_checks();
  for (const char* id : {"signedIn", "gateway", "config", "account"})
    EXPECT_EQ(seen["rows"][id]["badge"], "OK") << id << ": " << seen;
  EXPECT_EQ(seen["rows"]["account"]["detail"], "pro") << seen;
  EXPECT_EQ(seen["rows"]["config"]["detail"], "0") << seen;
  const std::string shown_report = seen["report"];

  // Copied, then pasted with Ctrl+V into the message box.
  app().session().find_test_id("diag-copy").click();
  wait_text_is("diag-copy", "Copied");
  app().session().find_test_id("sidebar-new-session").click();
  wait_chat_view();
  app().session().find_test_id("composer-input").click();
  press_keys({vel::testing::kControlKey, "v"});
  const std::string pasted =
      vel::testing::wait_for(
          "the pasted report", [&] { return Json(composer_text()); },
          [](const Json& v) { return !v.get<std::string>().empty(); }, {.timeout = 10s})
          .get<std::string>();
  EXPECT_EQ(pasted, shown_report);

  EXPECT_FALSE(contains(pasted, "abc123456")) << pasted;
  EXPECT_FALSE(contains(pasted, "xyz789")) << pasted;
  const std::vector<std::string> lines = lines_of(pasted);
  ASSERT_GE(lines.size(), 3u) << pasted;
  EXPECT_EQ(lines[lines.size() - 2],
            R"(2030-01-01T00:00:00.000Z [telegram] starting provider {"botToken":"•••"})")
      << pasted;
  EXPECT_EQ(lines.back(), "2030-01-01T00:00:01.000Z [hooks] GET /hooks/agent?access_token=••• 200") << pasted;
  // What each check found, as the program and the gateway have it.
  EXPECT_EQ(lines[0], product + " · core " + core + " · " + platform) << pasted;
  EXPECT_TRUE(contains(pasted, "\nSigned in: yes\n")) << pasted;
  EXPECT_TRUE(contains(pasted, "\nGateway: connected · " + app().gateway().url() + "\n")) << pasted;
  EXPECT_TRUE(contains(pasted, "\nConfig: healthy\n")) << pasted;
  EXPECT_TRUE(contains(pasted, "\nDefault model: " + model + " · ")) << pasted;
  EXPECT_TRUE(contains(pasted, "\nAccount: reachable · plan pro\n")) << pasted;
  EXPECT_TRUE(contains(pasted, "\nProviders: velmora (" + std::to_string(provider_models) + " models, key set)\n"))
      << pasted;
}

// Status opened while the gateway is down in a restart says so; once the gateway is back the same
// page, not opened again, shows it connected with the version the gateway itself reports.
TEST_F(SettingsGui, StatusShownWhileTheGatewayRestartsComesToShowTheGateway) {
  start();
  GatewayRunningAfter running_after(app().gateway());
  app().gateway().stop();
  ASSERT_FALSE(app().gateway().running());

  open_settings("status");
  wait_text_is("status-badge", "Unreachable");
  EXPECT_EQ(text_of("status-url"), app().gateway().url());
  const std::string down = text_of("status-detail");
  EXPECT_TRUE(contains(down, "refused")) << down;
  EXPECT_TRUE(app().session().find_all_test_id("status-runtime-version").empty());
  // The page as it is now, to tell it from one opened again.
  app().session().execute(R"(document.querySelector('[data-testid="settings-page-status"]').dataset.shownOnce = 'yes')");

  if (auto back = app().gateway().restart(); !back) FAIL() << "the gateway did not start again: " << back.error().display();
  const Json reported = gateway_call("status");
  const std::string version = reported.value("runtimeVersion", "");
  ASSERT_FALSE(version.empty()) << reported;

  wait_text_is("status-badge", "Connected");
  EXPECT_EQ(text_of("status-server"), version);
  wait_text_is("status-runtime-version", "Runtime version " + version + ".");
  EXPECT_EQ(app().session().execute(R"(
    return document.querySelector('[data-testid="settings-page-status"]')?.dataset.shownOnce ?? null)"),
            "yes");
  EXPECT_TRUE(app().session().find_all_test_id("status-detail").empty());
  EXPECT_EQ(app().invoke("gateway_status"), (PageReply{true, R"({"kind":"connected"})"}));
}

// In Chinese the gateway's state and the checks read in Chinese; the report stays English.
TEST_F(SettingsGui, InChineseTheStatusAndTheChecksAreChinese) {
  start(AppOptions{.lang = "zh_CN.UTF-8"});
  open_settings("status");
  wait_text_is("status-badge", "已连接");

  const Json seen = run_checks();
  const std::vector<std::pair<std::string, std::string>> labels = {
      {"signedIn", "已登录"}, {"gateway", "网关可连接"}, {"config", "配置有效"}, {"account", "账户可连接"}};
  for (const auto& [id, label] : labels) {
    EXPECT_EQ(seen["rows"][id]["label"], label) << seen;
    EXPECT_EQ(seen["rows"][id]["badge"], "正常") << seen;
  }
  const std::string report = seen["report"];
  EXPECT_TRUE(contains(report, "\nSigned in: yes\n")) << report;
  EXPECT_TRUE(contains(report, "\nAccount: reachable · plan pro")) << report;
}

}  // namespace
