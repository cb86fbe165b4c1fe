// The real program driven by WebKitWebDriver under Xvfb (the path later page tests take): the
// window's page, a program command through the page's channel, a refused built-in, the
// updater reading the manifest a test names, and the content policy keeping the page off
// loopback servers.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "vel/client/build_settings.hpp"
#include "vel/testing/app_fixture.hpp"
#include "vel/testing/static_server.hpp"
#include "vel/testing/support.hpp"

namespace {

using Json = nlohmann::json;
using vel::testing::AppFixture;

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
  // The file dialog answers by itself in this test run, picking one file. (Several files and
  // refusals are the command's own table test, with a stand-in shell.)
  vel::testing::TempDir files;
  for (const char* name : {"report.PDF", "photo.jpeg"}) vel::testing::write_file(files / name, "x");
  const std::string picked = (files / "report.PDF").string();
  // The updater's manifest, from a loopback server the test names (accepted under --automation).
  vel::testing::TempDir release;
  vel::testing::StaticServer server(release.path());
  const Json entry = {{"url", server.url("velmora")}, {"signature", "c2ln"}, {"size", 1}};
  vel::testing::write_file(release / "latest.json",
                           Json{{"version", "0.7.0"}, {"notes", "n"}, {"platforms", {{"linux-x86_64", entry}}}}.dump());
  AppFixture app({.extra_env = {{"VEL_TEST_PICK_FILES", picked},
                                {"VEL_TEST_UPDATER_ENDPOINT", server.url("latest.json")}}});
  app.start();
  auto& s = app.session();

  EXPECT_EQ(s.title(), "Velmora");
  EXPECT_EQ(s.url(), "velmora://localhost/");
  // The program names itself to the driver with this build's version.
  EXPECT_EQ(s.capabilities().value("browserName", ""), "velmora") << s.capabilities();
  EXPECT_EQ(s.capabilities().value("browserVersion", ""), vel::build::app_version) << s.capabilities();

  Json replies = s.execute_async(kCalls);
  EXPECT_EQ(replies["9001"], (Json{true, R"("0.6.48")"})) << replies;
  EXPECT_EQ(replies["9002"], (Json{false, R"("Command plugin:window|close not allowed by ACL")"})) << replies;
  EXPECT_EQ(replies["9003"], (Json{true, R"("0.6.48")"})) << replies;
  EXPECT_EQ(replies["9004"], (Json{true, R"("Velmora")"})) << replies;
  EXPECT_EQ(replies["9005"], (Json{true, R"({"currentVersion":"0.6.48","date":null,"notes":"n","version":"0.7.0"})"}))
      << replies;
  EXPECT_EQ(server.requests(), std::vector<std::string>{"/latest.json"});

  Json odd = s.execute_async(kOddMessages);
  EXPECT_EQ(odd["9201"], (Json{false, R"("malformed command message")"})) << odd;
  EXPECT_EQ(odd["9202"], (Json{false, R"("malformed command message")"})) << odd;
  EXPECT_EQ(odd["9203"], (Json{true, "false"})) << odd;
  EXPECT_EQ(odd["9204"], (Json{true, R"("0.6.48")"})) << odd;
  EXPECT_EQ(odd["9205"], (Json{true, R"("0.6.48")"})) << odd;
  EXPECT_EQ(s.title(), "Velmora") << "the program lives on";

  const vel::testing::PageReply files_reply = app.invoke("pick_chat_files");
  ASSERT_EQ(files_reply.ok, true) << files_reply;
  const Json list = files_reply.value();
  ASSERT_EQ(list.size(), 1u) << list;
  EXPECT_EQ(list[0]["path"], picked);
  EXPECT_EQ(list[0]["mimeType"], "application/pdf");
  EXPECT_EQ(list[0]["isImage"], false);

  // The driver itself is a loopback server.
  const std::string loopback = app.driver().base_url() + "/status";
  EXPECT_EQ(s.execute_async(kLoopbackFetch, {loopback}), "blocked by policy");
}

}  // namespace
