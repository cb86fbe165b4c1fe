// Settings' Channels page in the real program, with the real gateway on the local port and
// openclaw on the program's search path: a Telegram pairing request waiting in the gateway's
// state shows as the sidebar's pending banner, which leads to "Authorization"; approving it
// there (two clicks) leaves the gateway's command line with nothing to list and the banner gone
// at once; the add form refuses a Telegram account without its token and writes nothing, and
// with a token writes the account, whose row is listed after the restart; switching an open
// account to pairing narrows its groups to the allow list on disk, and back to open lets every
// sender in again; the banner and the pending card in Chinese.
//
// Each test is its own device (its own AppFixture), so the gateway's three configuration writes
// per minute are each test's own. A channel write restarts the gateway, and the program then
// runs its own on the local port: every test ends by putting openclaw.json back, ending
// whatever gateway holds the port and starting the shared one again.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vel/testing/app_fixture.hpp"
#include "vel/testing/file_restore.hpp"
#include "vel/testing/local_gateway_port.hpp"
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
using vel::testing::RealGateway;
using namespace std::chrono_literals;

using Pointer = Json::json_pointer;
using Clock = std::chrono::steady_clock;

Json at(const Json& config, const std::string& pointer) {
  const Pointer p(pointer);
  return config.contains(p) ? config[p] : Json();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string in_row(const std::string& row, const std::string& test_id) {
  return by_test_id(row) + " " + by_test_id(test_id);
}

// A pairing code as the gateway makes them: 8 signs of its alphabet.
std::string pairing_code() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device rd;
  std::string code;
  for (int i = 0; i < 8; ++i) code += kAlphabet[rd() % kAlphabet.size()];
  return code;
}

// A Telegram user id no other test uses.
std::string sender_id() {
  std::random_device rd;
  return fmt::format("7{:09}", rd() % 1'000'000'000u);
}

// Now as the gateway stamps its requests (UTC, ISO 8601 with milliseconds).
std::string iso_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
  return text;
}

// Telegram configured with a dummy token, a webhook address and a secret: the gateway reports
// the channel and its default account without any network.
Json telegram_channel() {
  return {{"channels",
           {{"telegram",
             {{"enabled", true},
              {"botToken", "424242:channels-test-default-token"},
              {"webhookUrl", "https://hooks.example.com/telegram"},
              {"webhookSecret", "channels-test-webhook-secret"}}}}},
          {"plugins", {{"entries", {{"telegram", {{"enabled", true}}}}}}}};
}

// Whatever gateway holds the local port ended, passed or not (the program's own outlives the
// program). Made after the FileRestore, so it runs before openclaw.json is put back: a running
// gateway could otherwise read the file put back and write over it.
class LocalGatewayEnded {
 public:
  LocalGatewayEnded() = default;
  ~LocalGatewayEnded() {
    if (!vel::testing::end_local_gateway(vel::testing::kLocalGatewayPort, 30s))
      ADD_FAILURE() << "something still listens on the local port after the test";
  }
  LocalGatewayEnded(const LocalGatewayEnded&) = delete;
  LocalGatewayEnded& operator=(const LocalGatewayEnded&) = delete;
};

// The shared gateway back on the local port when a test ends, passed or not, once openclaw.json
// is back: the files the test, the program or a gateway left in the shared state folder go (the
// marks of the program's gateway, pairing requests and approved senders) and the gateway's own
// copies of openclaw.json are as they were (on its next start the gateway puts its last copy
// back over a file without its write stamp), then the shared gateway starts again. Made before
// the FileRestore, so it runs after it.
class SharedGatewayBack {
 public:
  explicit SharedGatewayBack(RealGateway& gateway)
      : gateway_(gateway), config_(vel::testing::read_file(gateway.config_path())) {
    const fs::path state = gateway_.state_dir();
    for (const char* name : {"gateway.off", "gateway.pid"})
      if (!fs::exists(state / name)) marks_.push_back(state / name);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(credentials(), ec)) held_.insert(entry.path());
    for (const auto& copy : config_copies()) copies_.emplace_back(copy, vel::testing::read_file(copy));
  }
  ~SharedGatewayBack() {
    if (!vel::testing::end_local_gateway(vel::testing::kLocalGatewayPort, 30s))
      ADD_FAILURE() << "something still listens on the local port after the test";
    std::error_code ec;
    for (const auto& mark : marks_) fs::remove(mark, ec);
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(credentials(), ec))
      if (!held_.contains(entry.path())) made.push_back(entry.path());
    for (const auto& file : config_copies()) made.push_back(file);
    for (const auto& file : made) fs::remove(file, ec);
    for (const auto& [copy, bytes] : copies_) vel::testing::write_file(copy, bytes);
    if (auto back = gateway_.restart(); !back)
      ADD_FAILURE() << "the shared gateway did not start again: " << back.error().display();
    else if (vel::testing::read_file(gateway_.config_path()) != config_)
      ADD_FAILURE() << "the shared gateway started on another openclaw.json than the one put back";
  }
  SharedGatewayBack(const SharedGatewayBack&) = delete;
  SharedGatewayBack& operator=(const SharedGatewayBack&) = delete;

  fs::path credentials() const { return gateway_.state_dir() / "credentials"; }

 private:
  // The gateway's copies of openclaw.json beside it (openclaw.json.bak, .last-good, ...).
  std::vector<fs::path> config_copies() const {
    std::vector<fs::path> copies;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(gateway_.state_dir(), ec))
      if (entry.is_regular_file() && entry.path().filename().string().starts_with("openclaw.json."))
        copies.push_back(entry.path());
    return copies;
  }

  RealGateway& gateway_;
  std::string config_;                                      // openclaw.json before the test
  std::vector<fs::path> marks_;                             // not there before the test
  std::set<fs::path> held_;                                 // the credential files there before the test
  std::vector<std::pair<fs::path, std::string>> copies_;  // the gateway's copies before the test
};

class ChannelsGui : public ::testing::Test {
 protected:
  // The program signed in against the shared real gateway with openclaw on its search path,
  // not started yet; from here on the test may change openclaw.json and move the gateway. The
  // velmora provider the program keeps in the configuration names the model service the
  // shared gateway already uses, so that its start-up refresh finds nothing to write.
  void prepare(std::string lang = "en_US.UTF-8") {
    app_ = std::make_unique<AppFixture>(AppOptions{.lang = std::move(lang),
                                                   .real_gateway = true,
                                                   .signed_in = true,
                                                   .openclaw_on_path = true,
                                                   .keep_model_service = true});
    back_.emplace(app_->gateway());
    restore_.emplace(app_->gateway().config_path());
    ended_.emplace();
  }

  // The shared gateway started again on openclaw.json with `merge_patch` over it (a channel
  // only starts with a gateway start); ready on return.
  void restart_gateway_with(const Json& merge_patch) {
    gateway().stop();
    if (auto patched = gateway().patch_config(merge_patch); !patched)
      throw std::runtime_error("patching openclaw.json: " + patched.error().display());
    if (auto started = gateway().restart(); !started)
      throw std::runtime_error("the gateway did not start with the patched openclaw.json: " + started.error().display());
  }

  // A pending request of Telegram's default account in the gateway's state, as the gateway
  // writes one when a stranger messages the bot.
  void seed_request(const std::string& id, const std::string& code) {
    const std::string now = iso_now();
    const Json store = {
        {"version", 1},
        {"requests",
         Json::array({{{"id", id}, {"code", code}, {"createdAt", now}, {"lastSeenAt", now}, {"meta", Json::object()}}})}};
    fs::create_directories(credentials());
    vel::testing::write_file(credentials() / "telegram-pairing.json", store.dump(2));
  }

  // Started and on its dashboard, once its start-up refresh of the account's models is over
  // and has left openclaw.json as it was.
  void start() { app_->start_settled(); }

  // A failed test shows what the program logged, but for its page's command traffic, and the
  // end of what the program's gateway printed.
  void TearDown() override {
    if (!HasFailure() || !app_) return;
    std::string kept;
    std::istringstream log(app_->full_log());
    for (std::string line; std::getline(log, line);)
      if (!contains(line, "velmora_lib::commands: command ") && !contains(line, "velmora_lib: command "))
        kept += line + "\n";
    std::cerr << "--- the program's log\n" << kept << "--- end of the program's log\n";
    const fs::path output = gateway().state_dir() / "gateway.log";
    if (fs::exists(output)) {
      const std::string text = vel::testing::read_file(output);
      std::cerr << "--- the program's gateway printed (last part)\n"
                << text.substr(text.size() > 6000 ? text.size() - 6000 : 0) << "--- end\n";
    }
    std::cerr << "--- the shared gateway printed (last lines)\n" << gateway().output_tail(30) << "--- end\n";
  }

  AppFixture& app() { return *app_; }
  RealGateway& gateway() { return app_->gateway(); }

  Json on_disk() {
    auto config = gateway().read_config();
    if (!config) throw std::runtime_error("openclaw.json: " + config.error().display());
    return *config;
  }

  std::string file_bytes() { return vel::testing::read_file(gateway().config_path()); }

  // Where the gateway keeps the pairing requests and the senders approved.
  fs::path credentials() { return gateway().state_dir() / "credentials"; }

  Json wait_on_disk(const std::string& what, const std::function<bool(const Json&)>& done) {
    return vel::testing::wait_for(what + " in openclaw.json", [&] { return on_disk(); }, done, {.timeout = 30s});
  }

  // The requests the gateway's own command line lists for Telegram's default account.
  Json listed_requests() {
    auto run = gateway().openclaw({"pairing", "list", "--json", "telegram"});
    if (!run) throw std::runtime_error("openclaw pairing list: " + run.error().display());
    if (!run->ok()) throw std::runtime_error(fmt::format("openclaw pairing list failed: {}{}", run->out, run->err));
    const Json list = Json::parse(run->out.substr(std::min(run->out.find('{'), run->out.size())), nullptr, false);
    if (list.is_discarded() || !list.contains("requests"))
      throw std::runtime_error("openclaw pairing list answered no list: " + run->out);
    return list["requests"];
  }

  // The trimmed text of the first element `selector` finds; empty when there is none.
  std::string text_at(const std::string& selector) {
    const Json text = app_->session().execute(
        "const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null",
        Json::array({selector}));
    return text.is_string() ? text.get<std::string>() : std::string();
  }
  std::string text_of(const std::string& test_id) { return text_at(by_test_id(test_id)); }

  std::string wait_text(const std::string& what, const std::string& selector,
                        const std::function<bool(const std::string&)>& done, std::chrono::milliseconds limit = 60s) {
    return vel::testing::wait_for(
               what, [&] { return Json(text_at(selector)); }, [&](const Json& v) { return done(v.get<std::string>()); },
               {.timeout = limit})
        .get<std::string>();
  }

  std::size_t count(const std::string& selector) { return app_->session().find_all(selector).size(); }

  Json attribute(const std::string& selector, const std::string& name) {
    return app_->session().find(selector).attribute(name);
  }

  // Clicks the button once it is there and enabled (no other action running).
  void click_when_enabled(const std::string& selector, std::chrono::milliseconds limit = 60s) {
    vel::testing::wait_for(
        selector + " to be enabled", [&] { return Json(app_->session().find(selector).enabled()); },
        [](const Json& enabled) { return enabled == true; }, {.timeout = limit});
    app_->session().find(selector).click();
  }

  // The pending banner once it reads `text`.
  std::string wait_banner(const std::string& text) {
    return wait_text("the pending banner to say " + text, by_test_id("pending-banner"),
                     [&](const std::string& s) { return s == text; });
  }

  // The sidebar's Settings, then the navigation's Channels.
  void open_channels() {
    app_->session().find_test_id("sidebar-settings").click();
    app_->session().wait_element(by_test_id("settings-nav"));
    app_->session().find_test_id("settings-nav-channels").click();
    app_->session().wait_element(by_test_id("settings-page-channels"));
  }

  // The setup tab's action (a write and the restart after it) is over: no access switch is
  // held disabled.
  void wait_setup_idle() {
    vel::testing::wait_for(
        "the setup tab's action to end",
        [&] {
          return app_->session().execute(
              "return document.querySelectorAll('[data-testid^=\"channels-access-\"]:disabled').length");
        },
        [](const Json& n) { return n == 0; }, {.timeout = 150s, .interval = 500ms});
  }

  // The row of a channel's account on "Channel setup", once the gateway lists it (refreshed by
  // hand while it is not there).
  void wait_account_row(const std::string& channel, const std::string& account, std::chrono::milliseconds limit) {
    const std::string row = by_test_id("channels-account-" + channel + "-" + account);
    vel::testing::wait_for(
        "the row of " + channel + " account " + account,
        [&] {
          if (count(row) == 0 && count(by_test_id("channels-refresh")) > 0 &&
              app_->session().find_test_id("channels-refresh").enabled())
            app_->session().find_test_id("channels-refresh").click();
          return Json(count(row));
        },
        [](const Json& n) { return n == 1; }, {.timeout = limit, .interval = 3s});
  }

 private:
  std::optional<SharedGatewayBack> back_;    // last: after the file is back
  std::optional<FileRestore> restore_;       // after the gateway has ended
  std::optional<LocalGatewayEnded> ended_;   // after the program has ended
  std::unique_ptr<AppFixture> app_;
};

TEST_F(ChannelsGui, TheBannerLeadsToTheRequestAndApprovingItEmptiesTheGatewaysListAndTheBanner) {
  prepare();
  const std::string id = sender_id();
  const std::string code = pairing_code();
  seed_request(id, code);
  // A command owner approved before, so approving this sender leaves openclaw.json alone: the
  // first approval on a gateway also makes its sender the owner in the file, and the gateway
  // restarts for that.
  Json patch = telegram_channel();
  patch["commands"] = {{"ownerAllowFrom", {"telegram:100000001"}}};
  restart_gateway_with(patch);
  start();

  // The count finds the request: the banner, which opens Authorization on its request.
  wait_banner("1 action(s) pending");
  app().session().find_test_id("pending-banner").click();
  app().session().wait_element(by_test_id("settings-page-channels"));
  EXPECT_EQ(attribute(by_test_id("settings-nav-channels"), "aria-current"), "page");
  EXPECT_EQ(attribute(by_test_id("channels-tab-pairings"), "aria-selected"), "true");
  EXPECT_EQ(text_of("channels-tab-pairings"), "Authorization");
  const std::string request = in_row("pairing-account-telegram-default", "pairing-request-telegram-" + code);
  const std::string shown = wait_text("the request " + code, request, [](const std::string& s) { return !s.empty(); });
  EXPECT_TRUE(contains(shown, code)) << shown;
  EXPECT_TRUE(contains(shown, id)) << shown;

  // The first click only asks for confirmation: the request still waits in the gateway's state.
  const std::string approve = in_row("pairing-request-telegram-" + code, "pairing-approve");
  click_when_enabled(approve);
  wait_text("the approval to ask for confirmation", approve, [](const std::string& s) { return s == "Confirm?"; }, 10s);
  EXPECT_TRUE(contains(vel::testing::read_file(credentials() / "telegram-pairing.json"), code));

  // Confirm: approved through the gateway's command line. Once it is done (the button no
  // longer asks) the banner goes with the count made at once, not the next 15 s round.
  click_when_enabled(approve);
  vel::testing::wait_for(
      "the approval to be done",
      [&] { return Json(count(approve) == 0 ? std::string() : text_at(approve)); },
      [](const Json& label) { return label != "Confirm?"; }, {.timeout = 60s, .interval = 100ms});
  const auto approved = Clock::now();
  vel::testing::wait_for(
      "the pending banner to go", [&] { return Json(count(by_test_id("pending-banner"))); },
      [](const Json& n) { return n == 0; }, {.timeout = 30s, .interval = 100ms});
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - approved);
  // The count made at once is one channel status and one `openclaw pairing list`, whose start
  // alone takes seconds and many more on a loaded machine: the bound is the time a listing takes
  // here and now, and ten seconds more, short of the 15 s round and the listing after it.
  const auto listing_began = Clock::now();
  const Json listed = listed_requests();
  const auto listing = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - listing_began);
  EXPECT_LE(took, listing + 10s) << "the banner went " << took.count() << " ms after the approval (a listing took "
                                 << listing.count() << " ms)";

  // The page lists nothing more, and neither does the gateway; the sender may now message the
  // bot.
  app().session().wait_element(by_test_id("pairing-empty"), {.timeout = 30s});
  EXPECT_EQ(count(request), 0u);
  EXPECT_EQ(listed, Json::array());
  std::string allowed;
  for (const auto& entry : fs::directory_iterator(credentials()))
    if (entry.path().filename().string().starts_with("telegram") && entry.path().string().ends_with("allowFrom.json"))
      allowed += vel::testing::read_file(entry.path());
  EXPECT_TRUE(contains(allowed, "\"" + id + "\"")) << "the allow list of the gateway's state: " << allowed;
  EXPECT_EQ(text_of("pairing-error"), "");
}

// With agent memory off (as a new user has it) the program starts its gateway without the
// gateway's built-in plugins, Telegram's among them: the form says so, and the save names the
// plugin in the plugin settings together with the account, so that the channel runs.
TEST_F(ChannelsGui, AddingTelegramNeedsItsTokenAndWritesTheAccountWhichIsListedAfterTheRestart) {
  prepare();
  start();
  ASSERT_EQ(app().invoke("agent_memory").text, "false");
  open_channels();
  EXPECT_EQ(attribute(by_test_id("channels-tab-config"), "aria-selected"), "true");
  app().session().wait_element(by_test_id("channels-empty"), {.timeout = 60s});

  click_when_enabled(by_test_id("channels-add"));
  app().session().wait_element(by_test_id("channels-add-form"));
  app().session().wait_element(by_test_id("channels-add-plugin-note"));
  app().session().find(by_test_id("channels-add-type") + " option[value=\"telegram\"]").click();
  EXPECT_EQ(app().session().find_test_id("channels-add-type").property("value"), "telegram");
  auto account = app().session().find_test_id("channels-add-account");
  account.clear();
  account.type("work");

  // Without the token: said, nothing written, and what was typed is kept.
  const std::string file_before = file_bytes();
  app().session().wait_element(by_test_id("channels-add-field-botToken"));
  click_when_enabled(by_test_id("channels-add-save"));
  const std::string error = wait_text("the form's error", by_test_id("channels-add-error"),
                                      [](const std::string& s) { return !s.empty(); }, 10s);
  EXPECT_EQ(error, "Missing required field: Bot Token");
  // A write that went through would be on disk within a moment.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(file_bytes(), file_before);
  EXPECT_EQ(app().session().find_test_id("channels-add-account").property("value"), "work");

  // With a token: the account under the channel's accounts, enabled, and nothing else moved
  // among the channels.
  const std::string token = "777001:channels-test-work-token";
  app().session().find_test_id("channels-add-field-botToken").type(token);
  click_when_enabled(by_test_id("channels-add-save"));
  const Json after = wait_on_disk("the telegram account work", [](const Json& c) {
    return at(c, "/channels/telegram/accounts/work").is_object();
  });
  EXPECT_EQ(at(after, "/channels/telegram"), (Json{{"accounts", {{"work", {{"botToken", token}, {"enabled", true}}}}}}))
      << after.dump(2);
  // In the same write: the gateway package's Telegram plugin among the load paths, its entry on.
  const Json paths = at(after, "/plugins/load/paths");
  ASSERT_TRUE(paths.is_array() && paths.size() == 1) << after.dump(2);
  EXPECT_TRUE(paths[0].get<std::string>().ends_with("/dist/extensions/telegram")) << paths;
  EXPECT_TRUE(fs::exists(fs::path(paths[0].get<std::string>()) / "openclaw.plugin.json")) << paths;
  EXPECT_EQ(at(after, "/plugins/entries/telegram/enabled"), Json(true)) << after.dump(2);
  // The token typed went into the configuration only, never into the program's log.
  EXPECT_FALSE(contains(app().full_log(), token)) << "the bot token is in the program's log";

  // The gateway restarts to take it; the form closes once it has, and the setup tab then lists
  // the account.
  const Json outcome = vel::testing::wait_for(
      "the add to end",
      [&] {
        if (count(by_test_id("channels-add-form")) == 0) return Json("closed");
        const std::string failed = text_of("channels-add-error");
        return failed.empty() ? Json() : Json("failed: " + failed);
      },
      [](const Json& v) { return !v.is_null(); }, {.timeout = 150s, .interval = 500ms});
  ASSERT_EQ(outcome, "closed") << "the account is on disk, yet the form stayed open";
  EXPECT_EQ(text_of("channels-error"), "");
  wait_account_row("telegram", "work", 60s);
  EXPECT_EQ(text_at(in_row("channels-channel-telegram", "channels-account-telegram-work") + " .ch__name"), "work");
  EXPECT_FALSE(contains(app().full_log(), token)) << "the bot token is in the program's log";
}

TEST_F(ChannelsGui, PairingNarrowsAnOpenAccountsGroupsToTheAllowListAndOpenLetsEverySenderInAgain) {
  prepare();
  // An account open to every sender and every group, with one sender approved before.
  Json patch = telegram_channel();
  patch["channels"]["telegram"]["accounts"] = {{"work",
                                                {{"botToken", "777002:channels-test-open-token"},
                                                 {"dmPolicy", "open"},
                                                 {"allowFrom", {"111222333", "*"}},
                                                 {"groupPolicy", "open"}}}};
  restart_gateway_with(patch);
  start();
  // The program starts its own gateway (the channel writes restart it) with the bundled plugins,
  // Telegram's among them, only while agent memory is on.
  ASSERT_TRUE(app().invoke("set_agent_memory", {{"enabled", true}}).ok);
  open_channels();
  const std::string row = "channels-account-telegram-work";
  wait_account_row("telegram", "work", 60s);
  EXPECT_EQ(attribute(in_row(row, "channels-access-open"), "aria-pressed"), "true")
      << "an account with dmPolicy \"open\" is shown as in pairing mode";

  // Pairing: approval needed again, "*" out of the allowed senders, groups narrowed to the list.
  click_when_enabled(in_row(row, "channels-access-pairing"));
  const Json paired = wait_on_disk("the account work in pairing mode", [](const Json& c) {
    return at(c, "/channels/telegram/accounts/work/dmPolicy") == "pairing";
  });
  const Json work = at(paired, "/channels/telegram/accounts/work");
  EXPECT_EQ(work.value("groupPolicy", Json()), "allowlist") << work.dump(2);
  EXPECT_EQ(work.value("allowFrom", Json()), Json::array({"111222333"})) << work.dump(2);
  EXPECT_EQ(work.value("botToken", Json()), "777002:channels-test-open-token");
  EXPECT_EQ(at(paired, "/channels/telegram/botToken"), "424242:channels-test-default-token");

  // After the restart, shown in pairing mode; Open writes "*" back, which the gateway needs.
  wait_setup_idle();
  EXPECT_EQ(text_of("channels-error"), "");
  wait_account_row("telegram", "work", 60s);
  vel::testing::wait_for(
      "the account shown in pairing mode", [&] { return attribute(in_row(row, "channels-access-pairing"), "aria-pressed"); },
      [](const Json& v) { return v == "true"; }, {.timeout = 60s});
  click_when_enabled(in_row(row, "channels-access-open"));
  const Json opened = wait_on_disk("the account work open", [](const Json& c) {
    return at(c, "/channels/telegram/accounts/work/dmPolicy") == "open";
  });
  EXPECT_EQ(at(opened, "/channels/telegram/accounts/work/allowFrom"), Json::array({"111222333", "*"})) << opened.dump(2);
  EXPECT_EQ(at(opened, "/channels/telegram/accounts/work/groupPolicy"), "allowlist");
  wait_setup_idle();
  EXPECT_EQ(text_of("channels-error"), "");
  EXPECT_EQ(attribute(in_row(row, "channels-access-open"), "aria-pressed"), "true");
}

TEST_F(ChannelsGui, InChineseTheBannerLeadsToTheAuthorizationTabAndItsPendingCard) {
  prepare("zh_CN.UTF-8");
  const std::string id = sender_id();
  const std::string code = pairing_code();
  seed_request(id, code);
  restart_gateway_with(telegram_channel());
  start();

  wait_banner("有 1 项操作待处理");
  app().session().find_test_id("pending-banner").click();
  app().session().wait_element(by_test_id("settings-page-channels"));
  EXPECT_EQ(text_of("channels-tab-pairings"), "授权");
  EXPECT_EQ(attribute(by_test_id("channels-tab-pairings"), "aria-selected"), "true");
  EXPECT_EQ(attribute(by_test_id("pairing-pending-tab"), "aria-pressed"), "true");
  EXPECT_EQ(text_of("pairing-pending-tab"), "待处理");
  const std::string card = by_test_id("pairing-account-telegram-default");
  const std::string shown = wait_text("the pending card", card, [&](const std::string& s) { return contains(s, code); });
  EXPECT_TRUE(contains(shown, "Telegram")) << shown;
  EXPECT_EQ(text_at(card + " " + by_test_id("pairing-approve")), "批准");
}

}  // namespace
