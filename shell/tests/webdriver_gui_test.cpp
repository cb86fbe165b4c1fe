// The real program driven by WebKitWebDriver under Xvfb (the path later page tests take): the
// window's page, a program command through the page's channel, a refused built-in, and the
// content policy keeping the page off loopback servers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "vel/client/http_client.hpp"
#include "vel/testing/child_process.hpp"
#include "vel/testing/ports.hpp"
#include "vel/testing/support.hpp"

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class WebDriver {
 public:
  explicit WebDriver(int port) : base_("http://127.0.0.1:" + std::to_string(port)) {
    http_ = *vel::HttpClient::build({});
  }
  // One WebDriver call; the "value" of its answer.
  Json call(const std::string& method, const std::string& path, const Json& body = nullptr) {
    vel::HttpRequest req{method, base_ + path, {{"Content-Type", "application/json"}}, body.is_null() ? "" : body.dump()};
    auto r = http_->perform(req);
    if (!r) throw std::runtime_error("webdriver " + path + " failed");
    auto answer = Json::parse(r->body, nullptr, false);
    if (r->status != 200) throw std::runtime_error("webdriver " + path + ": " + r->body);
    return answer.is_object() ? answer["value"] : Json();
  }
  bool ready() {
    vel::HttpRequest req{"GET", base_ + "/status", {}, ""};
    auto r = http_->perform(req);
    return r && r->status == 200;
  }

 private:
  std::string base_;
  std::shared_ptr<vel::HttpClient> http_;
};

// Posts calls on the page's command channel and collects their replies.
constexpr const char* kCalls = R"JS(
const done = arguments[arguments.length - 1];
const replies = {};
const original = window.__vel.reply;
window.__vel.reply = (id, ok, text) => {
  if (id < 9000) return original(id, ok, text);
  replies[id] = [ok, text];
  if (Object.keys(replies).length === 5) { window.__vel.reply = original; done(replies); }
};
const post = (id, cmd) => window.webkit.messageHandlers.velmora.postMessage(
    JSON.stringify({kind: 'invoke', id, cmd, args: {}}));
post(9001, 'core_version');
post(9002, 'plugin:window|close');
post(9003, 'plugin:app|version');
post(9004, 'plugin:window|title');
post(9005, 'plugin:updater|check');
)JS";

// One call on the page's command channel; its reply [ok, text].
constexpr const char* kOneCall = R"JS(
const done = arguments[arguments.length - 1];
const original = window.__vel.reply;
window.__vel.reply = (id, ok, text) => {
  if (id !== 9100) return original(id, ok, text);
  window.__vel.reply = original;
  done([ok, text]);
};
window.webkit.messageHandlers.velmora.postMessage(JSON.stringify({kind: 'invoke', id: 9100, cmd: arguments[0], args: {}}));
)JS";

// Messages the page's channel may carry that are no proper call, then calls: each with an id is
// answered, none ends the program, and a command that runs on the worker (the credential
// store) answers through the page's channel like the others.
constexpr const char* kOddMessages = R"JS(
const done = arguments[arguments.length - 1];
const replies = {};
const original = window.__vel.reply;
window.__vel.reply = (id, ok, text) => {
  if (id < 9200) return original(id, ok, text);
  replies[id] = [ok, text];
  if (Object.keys(replies).length === 5) { window.__vel.reply = original; done(replies); }
};
const post = (m) => window.webkit.messageHandlers.velmora.postMessage(typeof m === 'string' ? m : JSON.stringify(m));
post({kind: 5, id: 9201, cmd: 'core_version'});
post({kind: 'invoke', id: 9202, cmd: ['core_version']});
post({kind: 'invoke', id: 'x', cmd: 'core_version'});
post('not Json');
post({kind: 'invoke', id: 9203, cmd: 'is_authenticated', args: {}});
post({kind: 'invoke', id: 9204, cmd: 'core_version', args: [1]});
post({kind: 'invoke', id: 9205, cmd: 'plugin:app|version', args: 'x'});
)JS";

// A fetch to a loopback server must be stopped by the content policy (not merely fail).
constexpr const char* kLoopbackFetch = R"JS(
const done = arguments[arguments.length - 1];
let violated = false;
document.addEventListener('securitypolicyviolation', () => { violated = true; });
fetch(arguments[0]).then(() => done('fetched'), () => setTimeout(() => done(violated ? 'blocked by policy' : 'failed'), 200));
)JS";

TEST(WebDriverGui, ThePageTalksToTheProgramThroughItsChannelOnly) {
  vel::testing::TempDir dir;
  std::filesystem::create_directories(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  const int port = vel::testing::closed_port();  // free for the driver to listen on
  // The file dialog answers by itself in this test run, picking one file. (Several files and
  // refusals are the command's own table test, with a stand-in shell.)
  std::filesystem::create_directories(dir / "files");
  for (const char* name : {"report.PDF", "photo.jpeg"}) vel::testing::write_file(dir / "files" / name, "x");
  const std::string picked = (dir / "files" / "report.PDF").string();
  std::vector<std::pair<std::string, std::string>> env{
      {"VEL_TEST_PICK_FILES", picked},
      {"PATH", "/usr/bin:/bin"},
      {"NO_COLOR", "1"},
      {"HOME", dir.path().string()},
      {"XDG_RUNTIME_DIR", (dir / "run").string()},
      {"VEL_DATA_DIR", (dir / "data").string()},
      {"VEL_GATEWAY_URL", "ws://127.0.0.1:9"},
      {"VEL_KEYRING_SERVICE", "velmora-gui-test-" + std::to_string(::getpid())}};
  // The session's credential store, when the suite runs with one (nothing is stored under
  // this run's service name).
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) env.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus);
  vel::testing::WatchedChild driver(
      {.program = "/usr/bin/xvfb-run", .args = {"-a", "/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port)}, .env = env},
      dir / "out");
  WebDriver wd(port);
  for (int i = 0; i < 200 && !wd.ready(); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(wd.ready()) << driver.output();

  Json options = {{"binary", VELMORA_EXE}, {"args", Json::array({"--automation"})}};
  Json caps = {{"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", options}}}}}};
  Json session = wd.call("POST", "/session", caps);
  const std::string id = session["sessionId"];
  const std::string s = "/session/" + id;

  for (int i = 0; i < 100 && wd.call("GET", s + "/title") != "Velmora"; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(wd.call("GET", s + "/title"), "Velmora");
  EXPECT_EQ(wd.call("GET", s + "/url"), "velmora://localhost/");

  Json replies = wd.call("POST", s + "/execute/async", {{"script", kCalls}, {"args", Json::array()}});
  EXPECT_EQ(replies["9001"], (Json{true, R"("0.6.48")"})) << replies;
  EXPECT_EQ(replies["9002"], (Json{false, R"("Command plugin:window|close not allowed by ACL")"})) << replies;
  EXPECT_EQ(replies["9003"], (Json{true, R"("0.6.48")"})) << replies;
  EXPECT_EQ(replies["9004"], (Json{true, R"("Velmora")"})) << replies;
  EXPECT_EQ(replies["9005"], (Json{false, R"("Command plugin:updater|check is not available in this build")"}))
      << replies;

  Json odd = wd.call("POST", s + "/execute/async", {{"script", kOddMessages}, {"args", Json::array()}});
  EXPECT_EQ(odd["9201"], (Json{false, R"("malformed command message")"})) << odd;
  EXPECT_EQ(odd["9202"], (Json{false, R"("malformed command message")"})) << odd;
  EXPECT_EQ(odd["9203"], (Json{true, "false"})) << odd;
  EXPECT_EQ(odd["9204"], (Json{true, R"("0.6.48")"})) << odd;
  EXPECT_EQ(odd["9205"], (Json{true, R"("0.6.48")"})) << odd;
  EXPECT_EQ(wd.call("GET", s + "/title"), "Velmora") << "the program lives on";

  Json files = wd.call("POST", s + "/execute/async", {{"script", kOneCall}, {"args", {"pick_chat_files"}}});
  ASSERT_EQ(files[0], true) << files;
  const Json list = Json::parse(files[1].get<std::string>());
  ASSERT_EQ(list.size(), 1u) << list;
  EXPECT_EQ(list[0]["path"], picked);
  EXPECT_EQ(list[0]["mimeType"], "application/pdf");
  EXPECT_EQ(list[0]["isImage"], false);

  const std::string loopback = "http://127.0.0.1:" + std::to_string(port) + "/status";
  EXPECT_EQ(wd.call("POST", s + "/execute/async", {{"script", kLoopbackFetch}, {"args", {loopback}}}),
            "blocked by policy");

  // Ending the session asks the browser to close its window, which ours answers by hiding it;
  // the driver then reports "no such window". The process group is ended by the fixture.
  try {
    wd.call("DELETE", s);
  } catch (const std::exception&) {
  }
}

}  // namespace
