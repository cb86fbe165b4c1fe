// Settings' Gateway and Logs pages in the real program, with the real gateway on the local port
// and openclaw on the program's search path: the URL in force and its reachability, stopping,
// starting and restarting the local gateway (the program's own gateway then holds the port),
// agent memory, start at login, unpairing and pairing with a setup code from the gateway's own
// command line, the gateway's log lines with a filter, and the local card in Chinese.
//
// Each test is its own device (its own AppFixture). A test that moves the gateway ends the
// program's gateway when it is over, whatever happened, and brings the shared one back on the
// local port for the tests and suites after it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "vel/platform/process_table.hpp"
#include "vel/testing/app_fixture.hpp"
#include "vel/testing/local_gateway_port.hpp"
#include "vel/testing/real_gateway.hpp"
#include "vel/testing/support.hpp"

namespace {

namespace fs = std::filesystem;
using vel::testing::AppFixture;
using vel::testing::AppOptions;
using vel::testing::by_test_id;
using vel::testing::Json;
using vel::testing::PageReply;
using vel::testing::RealGateway;
using namespace std::chrono_literals;

constexpr const char* kLocalUrl = "ws://127.0.0.1:18789";

// Who listens on the local port, or none.
std::optional<pid_t> local_listener() { return vel::platform::listener_pid(vel::testing::kLocalGatewayPort, false); }

Json listener_json() {
  const auto pid = local_listener();
  return pid ? Json(*pid) : Json(nullptr);
}

// Who holds the local port, for the messages of failed checks: its process, parent and
// command line.
Json port_holder() {
  const auto pid = local_listener();
  if (!pid) return Json(vel::testing::local_port_open() ? "open, holder unknown" : "closed");
  std::ifstream stat(fmt::format("/proc/{}/stat", *pid));
  std::string stat_line;
  std::getline(stat, stat_line);
  const auto after_name = stat_line.rfind(')');
  int ppid = -1;
  if (after_name != std::string::npos) {
    std::istringstream rest(stat_line.substr(after_name + 2));
    char state = 0;
    rest >> state >> ppid;
  }
  std::string cmdline = vel::testing::read_file(fmt::format("/proc/{}/cmdline", *pid));
  std::ranges::replace(cmdline, '\0', ' ');
  return {{"pid", *pid}, {"ppid", ppid}, {"cmdline", cmdline}};
}

// A process's environment as it was started (NAME=value entries).
std::vector<std::string> environment_of(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/environ", pid), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> entries;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\0', at);
    entries.push_back(bytes.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return entries;
}

bool has_entry(const std::vector<std::string>& env, const std::string& name) {
  for (const auto& entry : env)
    if (entry.starts_with(name + "=")) return true;
  return false;
}

// The shared gateway back on the local port when a test that moved it ends, passed or not: the
// program's own gateway (which outlives the program) is ended, the marks the program left in
// the shared state folder go, and the shared gateway starts again. Made after the program, so
// the program is gone first and cannot start its gateway again meanwhile.
class SharedGatewayBack {
 public:
  explicit SharedGatewayBack(RealGateway& gateway) : gateway_(gateway) {
    for (const char* name : {"gateway.off", "gateway.pid"})
      if (!fs::exists(gateway_.state_dir() / name)) left_.push_back(gateway_.state_dir() / name);
  }
  ~SharedGatewayBack() {
    if (!vel::testing::end_local_gateway(vel::testing::kLocalGatewayPort, 30s))
      ADD_FAILURE() << "something still listens on the local port after the test";
    std::error_code ec;
    for (const auto& mark : left_) fs::remove(mark, ec);
    if (auto back = gateway_.restart(); !back)
      ADD_FAILURE() << "the shared gateway did not start again: " << back.error().display();
  }
  SharedGatewayBack(const SharedGatewayBack&) = delete;
  SharedGatewayBack& operator=(const SharedGatewayBack&) = delete;

 private:
  RealGateway& gateway_;
  std::vector<fs::path> left_;  // not there before the test
};

// Puts a file's bytes back when it ends (written aside, then renamed over it, as the gateway
// writes it).
class FileRestore {
 public:
  explicit FileRestore(fs::path path) : path_(std::move(path)), bytes_(vel::testing::read_file(path_)) {}
  ~FileRestore() {
    const fs::path aside = path_.parent_path() / ".openclaw.json.restore";
    try {
      vel::testing::write_file(aside, bytes_);
      ::chmod(aside.c_str(), 0600);
      fs::rename(aside, path_);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "could not put " << path_ << " back: " << e.what();
    }
  }
  FileRestore(const FileRestore&) = delete;
  FileRestore& operator=(const FileRestore&) = delete;

 private:
  fs::path path_;
  std::string bytes_;
};

class GatewayPageGui : public ::testing::Test {
 protected:
  // The program signed in against the shared real gateway, openclaw on its search path.
  static AppOptions options(std::string lang = "en_US.UTF-8") {
    return AppOptions{.lang = std::move(lang), .real_gateway = true, .signed_in = true, .openclaw_on_path = true};
  }

  AppFixture& launch(AppOptions options) {
    app_ = std::make_unique<AppFixture>(std::move(options));
    app_->start();
    return *app_;
  }

  // The program as above, on its dashboard.
  AppFixture& start(std::string lang = "en_US.UTF-8") {
    launch(options(std::move(lang)));
    app_->session().wait_element(by_test_id("chat-view"), {.timeout = 60s});
    return *app_;
  }

  // A failed test shows what the program logged, of its page's commands only the gateway's and
  // the pairing's (unpair_gateway, is_gateway_paired, probe_gateway_url, ...).
  void TearDown() override {
    if (!HasFailure() || !app_) return;
    std::string kept;
    std::istringstream log(app_->full_log());
    for (std::string line; std::getline(log, line);) {
      const bool command = line.find("velmora_lib::commands: command ") != std::string::npos ||
                           line.find("velmora_lib: command ") != std::string::npos;
      const std::size_t name = line.find(" command ");
      const std::string_view what = name == std::string::npos ? std::string_view() : std::string_view(line).substr(name);
      const bool gateways = (what.find("gateway") != std::string_view::npos || what.find("pair") != std::string_view::npos) &&
                            what.find("gateway_request") == std::string_view::npos;
      if (!command || gateways)
        kept += line + "\n";
    }
    std::cerr << "--- the program's log\n" << kept << "--- end of the program's log\n";
  }

  AppFixture& app() { return *app_; }
  RealGateway& gateway() { return app_->gateway(); }

  // From here on the test may move the gateway: the shared one comes back at its end.
  void moving_the_gateway() { back_.emplace(gateway()); }

  // The sidebar's Settings, then the navigation's `page`.
  void open_settings(const std::string& page) {
    if (app_->session().find_all_test_id("settings-nav").empty()) {
      app_->session().wait_element(by_test_id("sidebar-settings"), {.timeout = 30s}).click();
      app_->session().wait_element(by_test_id("settings-nav"));
    }
    app_->session().find_test_id("settings-nav-" + page).click();
    app_->session().wait_element(by_test_id("settings-page-" + page));
  }

  std::string text_of(const std::string& test_id) {
    const Json text = app_->session().execute(
        "const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null",
        Json::array({by_test_id(test_id)}));
    return text.is_string() ? text.get<std::string>() : std::string();
  }

  std::string wait_text(const std::string& what, const std::string& test_id,
                        const std::function<bool(const std::string&)>& done, std::chrono::milliseconds limit = 60s) {
    return vel::testing::wait_for(
               what, [&] { return Json(text_of(test_id)); }, [&](const Json& v) { return done(v.get<std::string>()); },
               {.timeout = limit})
        .get<std::string>();
  }

  void wait_local_state(const std::string& state, std::chrono::milliseconds limit = 60s) {
    wait_text("the local gateway " + state, "gateway-local-state", [&](const std::string& s) { return s == state; },
              limit);
  }

  // The Logs page's lines as shown, each its text with its parts apart.
  Json shown_lines() {
    return app_->session().execute(R"(
      return [...document.querySelectorAll('[data-testid="logs-line"]')]
        .map((l) => [...l.children].map((c) => c.textContent).join(' ')))");
  }

  bool present(const std::string& test_id) { return !app_->session().find_all_test_id(test_id).empty(); }

  // Start, stop, restart and the switches are over once the switches can be used again.
  void wait_gateway_idle(std::chrono::milliseconds limit = 120s) {
    vel::testing::wait_for(
        "the local gateway's action to end",
        [&] { return Json(app_->session().find_test_id("gateway-autostart").enabled()); },
        [](const Json& enabled) { return enabled == true; }, {.timeout = limit});
  }

  std::string aria_checked(const std::string& test_id) {
    const Json v = app_->session().find_test_id(test_id).attribute("aria-checked");
    return v.is_string() ? v.get<std::string>() : v.dump();
  }

  // The reachability line once a probe has answered and none is on its way.
  void wait_reachability_settled() {
    wait_text("the probe's answer", "gateway-reachability", [](const std::string& s) {
      return !s.empty() && !s.starts_with("Checking") && !s.starts_with("Unknown");
    });
  }

  // The program's connection state, as it reports it.
  void wait_connected(std::chrono::milliseconds limit = 60s) {
    vel::testing::wait_for(
        "the program to be connected to the gateway",
        [&] {
          const PageReply status = app_->invoke("gateway_status");
          return status.ok ? status.value() : Json(status.text);
        },
        [](const Json& s) { return s.is_object() && s.value("kind", "") == "connected"; }, {.timeout = limit});
  }

  Json user_settings() { return Json::parse(vel::testing::read_file(app_->data_dir() / "user_settings.json")); }

  void type_url(const std::string& url) {
    auto input = app_->session().find_test_id("gateway-url-input");
    input.clear();
    input.type(url);
    app_->session().find_test_id("gateway-url-apply").click();
  }

 private:
  std::optional<SharedGatewayBack> back_;  // after the program has ended
  std::unique_ptr<AppFixture> app_;
};

TEST_F(GatewayPageGui, AnUnreachableUrlIsStoredAndShownAndTheLocalUrlBringsBackTheRunningLocalGateway) {
  start();
  open_settings("gateway");
  wait_local_state("Running");
  EXPECT_EQ(text_of("gateway-saved-url"), kLocalUrl);
  wait_reachability_settled();

  // Not a WebSocket URL: said, and nothing stored.
  type_url("http://127.0.0.1:1");
  wait_text("the URL's error", "gateway-url-error", [](const std::string& s) { return !s.empty(); });
  EXPECT_EQ(app().invoke("gateway_url"), (PageReply{true, Json(kLocalUrl).dump()}));

  type_url("ws://127.0.0.1:1");
  wait_text("the probe of the closed port", "gateway-reachability",
            [](const std::string& s) { return s.starts_with("Unreachable"); });
  EXPECT_EQ(app().invoke("gateway_url"), (PageReply{true, R"("ws://127.0.0.1:1")"}));
  EXPECT_EQ(user_settings().value("gateway_url", ""), "ws://127.0.0.1:1");
  EXPECT_EQ(text_of("gateway-saved-url"), "ws://127.0.0.1:1");
  // Not the local address: neither the local gateway's card nor the setup card.
  EXPECT_FALSE(present("gateway-local-card"));
  EXPECT_FALSE(present("gateway-setup-card"));
  // A new URL forgets the pairing with the old gateway.
  EXPECT_EQ(app().invoke("is_gateway_paired"), (PageReply{true, "false"}));
  EXPECT_EQ(text_of("gateway-pairing-badge"), "Not paired");

  type_url(kLocalUrl);
  wait_local_state("Running");
  wait_text("the local gateway reachable", "gateway-reachability",
            [](const std::string& s) { return s.starts_with("Reachable"); });
  EXPECT_EQ(app().invoke("gateway_url"), (PageReply{true, Json(kLocalUrl).dump()}));
  EXPECT_EQ(user_settings().value("gateway_url", ""), kLocalUrl);
  wait_connected();
}

TEST_F(GatewayPageGui, AStoppedGatewayStaysStoppedAndStartRunsOneWhoseOutputViewLogsShows) {
  start();
  open_settings("gateway");
  wait_local_state("Running");
  moving_the_gateway();
  const fs::path output = gateway().state_dir() / "gateway.log";

  const Json shared = port_holder();
  app().session().find_test_id("gateway-stop").click();
  vel::testing::wait_for(
      "the local port to close (the shared gateway was " + shared.dump() + ")", [] { return port_holder(); },
      [](const Json& holder) { return holder == "closed"; }, {.timeout = 30s});
  wait_gateway_idle();
  EXPECT_FALSE(gateway().running()) << "the shared gateway was the one listening";
  EXPECT_EQ(app().invoke("gateway_runtime_status"), (PageReply{true, R"({"installed":true,"running":false})"}));
  // Once the stop is over, the page shows what the program reports.
  wait_local_state("Stopped", 5s);
  // Nothing starts it again behind the user's back: not the program's reconnects, not its
  // upkeep.
  std::this_thread::sleep_for(20s);
  EXPECT_FALSE(vel::testing::local_port_open());
  EXPECT_EQ(text_of("gateway-local-state"), "Stopped");

  app().session().find_test_id("gateway-start").click();
  wait_local_state("Running", 120s);
  wait_gateway_idle();
  ASSERT_TRUE(vel::testing::local_port_open());
  const auto listener = local_listener();
  ASSERT_TRUE(listener.has_value());
  EXPECT_TRUE(vel::platform::is_gateway_process(*listener, vel::testing::kLocalGatewayPort));
  wait_connected();

  // View logs: the tail of what the program's gateway printed, as it is in its file.
  app().session().find_test_id("gateway-view-logs").click();
  app().session().wait_element(by_test_id("gateway-logs"));
  EXPECT_EQ(app().session().find_test_id("gateway-view-logs").attribute("aria-expanded"), "true");
  const std::string shown =
      app().session().execute("return document.querySelector(arguments[0]).textContent",
                              Json::array({by_test_id("gateway-logs")})).get<std::string>();
  const std::string file = vel::testing::read_file(output);
  ASSERT_FALSE(file.empty()) << output;
  EXPECT_GE(shown.size(), std::min<std::size_t>(file.size(), 1000)) << shown;
  EXPECT_NE(file.find(shown), std::string::npos) << "shown:\n" << shown << "\nfile:\n" << file;
  EXPECT_NE(shown.find("[gateway] ready"), std::string::npos) << shown;
}

TEST_F(GatewayPageGui, RestartAndAgentMemoryStartTheGatewayAnewWithBundledPluginsOnlyWithMemory) {
  start();
  open_settings("gateway");
  wait_local_state("Running");
  moving_the_gateway();
  const pid_t shared = gateway().pid();
  EXPECT_EQ(aria_checked("gateway-agent-memory"), "false");

  // Restart: the program's own gateway takes the port, without bundled plugins.
  app().session().find_test_id("gateway-restart").click();
  const pid_t restarted =
      vel::testing::wait_for(
          "a new gateway on the local port", listener_json,
          [&](const Json& pid) { return pid.is_number() && pid.get<pid_t>() != shared; }, {.timeout = 120s})
          .get<pid_t>();
  wait_gateway_idle();
  wait_local_state("Running");
  EXPECT_FALSE(gateway().running());
  EXPECT_TRUE(vel::platform::is_gateway_process(restarted, vel::testing::kLocalGatewayPort));
  EXPECT_EQ(local_listener(), restarted) << "the restarted gateway keeps the port";
  const auto before = environment_of(restarted);
  EXPECT_TRUE(std::ranges::find(before, "OPENCLAW_DISABLE_BUNDLED_PLUGINS=1") != before.end());
  EXPECT_TRUE(std::ranges::find(before, "OPENCLAW_DISABLE_BONJOUR=1") != before.end());
  wait_connected();

  // Agent memory on: kept in the settings, and the gateway started again with its plugins.
  app().session().find_test_id("gateway-agent-memory").click();
  const pid_t with_memory =
      vel::testing::wait_for(
          "the gateway started again for agent memory", listener_json,
          [&](const Json& pid) { return pid.is_number() && pid.get<pid_t>() != restarted; }, {.timeout = 120s})
          .get<pid_t>();
  wait_gateway_idle();
  EXPECT_EQ(aria_checked("gateway-agent-memory"), "true");
  EXPECT_EQ(user_settings().value("agent_memory", Json()), true);
  EXPECT_EQ(app().invoke("agent_memory"), (PageReply{true, "true"}));
  const auto after = environment_of(with_memory);
  EXPECT_FALSE(after.empty());
  EXPECT_FALSE(has_entry(after, "OPENCLAW_DISABLE_BUNDLED_PLUGINS"));
  wait_local_state("Running");
  wait_connected(120s);
}

TEST_F(GatewayPageGui, StartAtLoginWritesTheDesktopEntryAndRemovesIt) {
  start();
  const fs::path entry = app().config_home() / "autostart" / "velmora-gateway.desktop";
  ASSERT_FALSE(fs::exists(entry));
  open_settings("gateway");
  wait_local_state("Running");
  wait_gateway_idle();
  EXPECT_EQ(aria_checked("gateway-autostart"), "false");

  app().session().find_test_id("gateway-autostart").click();
  vel::testing::wait_for(
      "the autostart entry", [&] { return Json(fs::exists(entry)); }, [](const Json& v) { return v == true; });
  wait_gateway_idle();
  EXPECT_EQ(aria_checked("gateway-autostart"), "true");
  // It starts this program, in its gateway-only mode.
  const std::string text = vel::testing::read_file(entry);
  const fs::path program = fs::read_symlink(fmt::format("/proc/{}/exe", app().pid()));
  EXPECT_NE(text.find("Exec=\"" + program.string() + "\" --gateway-only\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos) << text;

  // Read from disk again when the page is shown again.
  open_settings("logs");
  open_settings("gateway");
  wait_gateway_idle();
  EXPECT_EQ(aria_checked("gateway-autostart"), "true");

  app().session().find_test_id("gateway-autostart").click();
  vel::testing::wait_for(
      "the autostart entry to go", [&] { return Json(fs::exists(entry)); }, [](const Json& v) { return v == false; });
  wait_gateway_idle();
  EXPECT_EQ(aria_checked("gateway-autostart"), "false");
  EXPECT_TRUE(vel::testing::local_port_open()) << "the switch leaves the gateway alone";
}

// The JSON object `openclaw qr --json` printed (the command line may print other lines).
Json qr_output(const std::string& out) {
  const auto first = out.find('{');
  const auto last = out.rfind('}');
  if (first == std::string::npos || last == std::string::npos || last < first) return nullptr;
  return Json::parse(out.substr(first, last - first + 1), nullptr, false);
}

TEST_F(GatewayPageGui, UnpairOnTheLocalGatewayForgetsThePairingUntilTheNextConnect) {
  start();
  open_settings("gateway");
  app().session().wait_element(by_test_id("gateway-unpair"), {.timeout = 60s});
  wait_text("the pairing connected", "gateway-pairing-badge", [](const std::string& s) { return s == "Connected"; });
  wait_reachability_settled();
  // The local gateway's card above shows its buttons once its state is read, and the pairing
  // card moves down then: a click before that can land where the button no longer is.
  wait_local_state("Running");
  ASSERT_EQ(app().invoke("is_gateway_paired"), (PageReply{true, "true"}));
  const PageReply device = app().invoke("pairing_device_id");

  // The page forgets the pairing and offers it again. The program's own background reads (the
  // scheduled outputs, the sidebar's pending count) may connect again at any moment, and
  // against this gateway, whose shared token the program holds, a connect pairs the device
  // anew; so what the store holds right after is not the page's to show, and the dropped
  // connection and the forgotten token are the pairing commands' own tests.
  // Unpairing waits for any connect under way and for the credential store: on a busy machine
  // that can take longer than a page's usual wait.
  app().session().find_test_id("gateway-unpair").click();
  app().session().wait_element(by_test_id("gateway-pair-code"), {.timeout = 60s});
  EXPECT_FALSE(present("gateway-unpair"));
  EXPECT_FALSE(present("gateway-pair-error"));
  EXPECT_EQ(app().invoke("pairing_device_id"), device) << "unpairing keeps this device's key";

  // The next connect pairs this device again with the shared token, under the same id.
  const PageReply connected = app().invoke("connect_gateway");
  ASSERT_TRUE(connected.ok) << connected;
  EXPECT_EQ(connected.value().value("kind", ""), "connected") << connected;
  EXPECT_EQ(app().invoke("is_gateway_paired"), (PageReply{true, "true"}));
  EXPECT_EQ(app().invoke("pairing_device_id"), device);
}

TEST_F(GatewayPageGui, ASetupCodeFromTheGatewaysCommandLinePairsThisDeviceAndUnpairForgetsIt) {
  // A device that reaches the gateway on the local address but does not run it: it has neither
  // the gateway's openclaw.json (so no shared token to offer) nor its command line, so only a
  // pairing lets it in. The gateway is the shared one all the same.
  const vel::testing::TempDir elsewhere;
  AppOptions device = options();
  device.openclaw_on_path = false;
  device.extra_env = {{"OPENCLAW_STATE_DIR", elsewhere.path().string()}};
  launch(std::move(device));
  FileRestore restore(gateway().config_path());
  // No gateway of its own and none that lets it in: the first-run screen, left for the
  // dashboard as someone with a gateway elsewhere does.
  app().session().wait_element(by_test_id("provision-connect-own"), {.timeout = 60s}).click();
  open_settings("gateway");
  wait_text("the gateway asking for a pairing", "gateway-reachability",
            [](const std::string& s) { return s.starts_with("Pairing required"); });
  EXPECT_EQ(text_of("gateway-saved-url"), kLocalUrl);
  EXPECT_FALSE(present("gateway-local-card"));
  EXPECT_EQ(text_of("gateway-pairing-badge"), "Not paired");
  EXPECT_EQ(app().invoke("is_gateway_paired"), (PageReply{true, "false"}));
  const std::string device_id = wait_text("this device's id", "gateway-device-id",
                                          [](const std::string& s) { return !s.empty() && s != "—"; });
  EXPECT_EQ(app().invoke("pairing_device_id"), (PageReply{true, Json(device_id).dump()}));

  // A code the gateway never issued: refused, kept in the field, nothing stored.
  app().session().find_test_id("gateway-pair-code").type("not-a-code-the-gateway-issued");
  app().session().find_test_id("gateway-pair").click();
  const std::string refused = wait_text("the pairing's refusal", "gateway-pair-error",
                                        [](const std::string& s) { return !s.empty(); });
  EXPECT_NE(refused.find("AUTH_BOOTSTRAP_TOKEN_INVALID"), std::string::npos) << refused;
  EXPECT_EQ(app().session().find_test_id("gateway-pair-code").property("value"), "not-a-code-the-gateway-issued");
  EXPECT_EQ(app().invoke("is_gateway_paired"), (PageReply{true, "false"}));

  // A loopback-only gateway names no address of its own in a setup code without publicUrl.
  auto patched = gateway().patch_config(
      {{"plugins", {{"entries", {{"device-pair", {{"config", {{"publicUrl", kLocalUrl}}}}}}}}}});
  ASSERT_TRUE(patched) << patched.error().display();
  auto qr = gateway().openclaw({"qr", "--json"});
  ASSERT_TRUE(qr) << qr.error().display();
  ASSERT_TRUE(qr->ok()) << *qr;
  const Json printed = qr_output(qr->out);
  ASSERT_TRUE(printed.is_object() && printed["setupCode"].is_string()) << qr->out;

  auto field = app().session().find_test_id("gateway-pair-code");
  field.clear();
  field.type(printed["setupCode"].get<std::string>());
  app().session().find_test_id("gateway-pair").click();
  wait_text("the pairing connected", "gateway-pairing-badge", [](const std::string& s) { return s == "Connected"; });
  EXPECT_FALSE(present("gateway-pair-error"));
  EXPECT_EQ(app().invoke("is_gateway_paired"), (PageReply{true, "true"}));
  wait_connected();
  wait_text("the paired gateway reachable", "gateway-reachability",
            [](const std::string& s) { return s.starts_with("Reachable") && s.find("unpaired") == std::string::npos; });
  // The gateway knows this device, under the id the page shows.
  EXPECT_EQ(text_of("gateway-device-id"), device_id);
  auto devices = gateway().openclaw({"devices", "list", "--json"});
  ASSERT_TRUE(devices) << devices.error().display();
  EXPECT_NE(devices->out.find(device_id), std::string::npos) << *devices;

  // Unpaired, the device has nothing the gateway lets in.
  app().session().find_test_id("gateway-unpair").click();
  wait_text("the pairing gone", "gateway-pairing-badge", [](const std::string& s) { return s == "Not paired"; });
  // Checked again, the gateway asks for a pairing.
  app().session().find_test_id("gateway-url-check").click();
  wait_text("the gateway asking for a pairing again", "gateway-reachability",
            [](const std::string& s) { return s.starts_with("Pairing required"); });
  EXPECT_EQ(app().invoke("is_gateway_paired"), (PageReply{true, "false"}));
  EXPECT_EQ(app().invoke("gateway_status"), (PageReply{true, R"({"kind":"disconnected"})"}));
}

// A line in the form of the gateway's own logger.
std::string logger_line(const std::string& message) {
  return Json{{"0", message},
              {"_meta", {{"date", "2026-01-02T03:04:05.000Z"}, {"logLevelName", "INFO"}, {"name", "velmora-test"}}},
              {"time", "2026-01-02T03:04:05.000Z"}}
             .dump() +
         "\n";
}

TEST_F(GatewayPageGui, TheLogsPageListsTheGatewaysLogAndTheFilterNarrowsItWithTheTotalInTheFooter) {
  start();
  // Lines of our own at the end of the gateway's log file, which it reads the tail of.
  std::random_device rd;
  const std::string marker = fmt::format("velmora-marker-{:08x}", rd());
  {
    std::ofstream log(gateway().log_path(), std::ios::app | std::ios::binary);
    ASSERT_TRUE(log) << gateway().log_path();
    log << logger_line(marker + " first") << logger_line(marker + " second");
  }
  open_settings("logs");

  const std::string footer = wait_text("the log's lines", "logs-footer", [](const std::string& s) {
    return s.starts_with("Showing last ") && s != "Showing last 0 lines.";
  });
  const Json lines = shown_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(footer, fmt::format("Showing last {} lines.", lines.size()));
  EXPECT_LE(lines.size(), 500u);
  EXPECT_FALSE(present("logs-error"));
  // Ours, after what the gateway wrote before them.
  std::vector<std::size_t> ours;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].get<std::string>().find(marker) != std::string::npos) ours.push_back(i);
  ASSERT_EQ(ours.size(), 2u) << lines.dump(1);
  EXPECT_GT(ours[0], 0u) << "the gateway's own lines come first";

  // The filter keeps our two lines, and the footer names how many there are in all.
  app().session().find_test_id("logs-filter").type(marker);
  wait_text("the filtered footer", "logs-footer", [&](const std::string& s) {
    return s == fmt::format("Showing last 2 of {} lines.", lines.size());
  });
  const Json kept = shown_lines();
  ASSERT_EQ(kept.size(), 2u) << kept.dump(1);
  // Drawn as the gateway's logger records: level, logger name and message.
  const std::string first = kept[0].get<std::string>();
  EXPECT_NE(first.find("INFO"), std::string::npos) << first;
  EXPECT_NE(first.find("velmora-test"), std::string::npos) << first;
  EXPECT_NE(first.find(marker + " first"), std::string::npos) << first;
  EXPECT_EQ(first.find("_meta"), std::string::npos) << first;

  // With Auto on, a line the gateway's log gains shows without a refresh.
  app().session().find_test_id("logs-auto").click();
  EXPECT_EQ(app().session().find_test_id("logs-auto").attribute("aria-pressed"), "true");
  {
    std::ofstream log(gateway().log_path(), std::ios::app | std::ios::binary);
    log << logger_line(marker + " third");
  }
  wait_text("the new line", "logs-footer",
            [](const std::string& s) { return s.starts_with("Showing last 3 of ") && s.ends_with(" refreshing every 4s."); },
            20s);

  // A filter nothing matches.
  app().session().find_test_id("logs-filter").type("-nothing-has-this");
  wait_text("no match", "logs-empty", [](const std::string& s) { return s == "No lines match the filter."; });
}

TEST_F(GatewayPageGui, InChineseTheLocalGatewayCardAndTheLogsFooterAreChinese) {
  start("zh_CN.UTF-8");
  open_settings("gateway");
  wait_local_state("运行中");
  const std::string card = text_of("gateway-local-card");
  EXPECT_TRUE(card.starts_with("本地网关")) << card;

  open_settings("logs");
  wait_text("the footer", "logs-footer", [](const std::string& s) {
    return s.starts_with("显示最近 ") && s.ends_with(" 行。") && s != "显示最近 0 行。";
  });
}

}  // namespace
