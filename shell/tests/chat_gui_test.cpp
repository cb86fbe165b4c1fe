// The chat view in the real program, with the real gateway and the fake model behind it: a reply
// streamed into one bubble, a reply stopped mid-stream whose partial text is what stays (exactly
// once, also after the program was killed and started again), the next message streaming
// normally, and a follow-up typed during a reply running after it; a reply drawn as Markdown
// with only its web addresses clickable; the workspace dock's preview and save; a file the agent
// wrote opened from its name in the reply, its preview following the file on disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "vel/testing/app_fixture.hpp"
#include "vel/testing/fake_model_service.hpp"
#include "vel/testing/model_script.hpp"
#include "vel/testing/real_gateway.hpp"
#include "vel/testing/support.hpp"

namespace {

using vel::testing::AppFixture;
using vel::testing::AppOptions;
using vel::testing::by_test_id;
using vel::testing::Json;
using vel::testing::ModelScript;
using vel::testing::ModelToolResult;
using namespace std::chrono_literals;

struct ShownBubble {
  std::string id;
  std::string role;
  bool streaming = false;
  std::string text;
};

Json shown_json(AppFixture& app) {
  return app.session().execute(R"(
    return [...document.querySelectorAll('[data-testid="chat-bubble"]')].map((b) => ({
      id: b.dataset.id, role: b.dataset.role, streaming: b.dataset.streaming === 'true',
      text: b.querySelector('[data-testid="chat-bubble-text"] [data-testid="md-body"]')?.textContent ?? '' }))
  )");
}

std::vector<ShownBubble> bubbles_of(const Json& shown) {
  std::vector<ShownBubble> out;
  for (const Json& b : shown)
    out.push_back({b.value("id", ""), b.value("role", ""), b.value("streaming", false), b.value("text", "")});
  return out;
}

std::vector<ShownBubble> bubbles(AppFixture& app) { return bubbles_of(shown_json(app)); }

std::string describe(const std::vector<ShownBubble>& shown) {
  std::string s;
  for (const auto& b : shown) s += b.role + (b.streaming ? "(streaming)" : "") + " " + b.id + ": " + b.text + "\n";
  return s;
}

// Waits until the transcript satisfies `done`; fails with what it showed last.
void wait_bubbles(AppFixture& app, const std::string& what, const std::function<bool(const std::vector<ShownBubble>&)>& done,
                  std::chrono::milliseconds limit = 60s) {
  vel::testing::wait_for(
      what, [&] { return shown_json(app); }, [&](const Json& shown) { return done(bubbles_of(shown)); },
      {.timeout = limit});
}

void send(AppFixture& app, const std::string& text) {
  auto input = app.session().find_test_id("composer-input");
  input.type(text);
  app.session().find_test_id("composer-send").click();
}

bool is_stored_id(const std::string& id) { return !id.starts_with("streaming-") && !id.starts_with("pending-user-"); }

TEST(ChatView, StreamsStopsKeepsThePartialReplyOnceAcrossARestartAndRunsAFollowUpAfterTheReply) {
  AppFixture app(AppOptions{.real_gateway = true, .signed_in = true});
  app.model().reset();
  app.start();
  app.session().wait_element(by_test_id("chat-view"), {.timeout = 60s});

  // A reply streams into one bubble and ends final.
  app.model().set_script(ModelScript{.reply = "Hello from the fake model.", .chunk_chars = 5, .chunk_delay = 20ms});
  send(app, "hello");
  wait_bubbles(app, "the first reply", [](const auto& b) {
    return b.size() == 2 && b[0].role == "user" && b[0].text == "hello" && b[1].role == "assistant" &&
           !b[1].streaming && b[1].text == "Hello from the fake model.";
  });
  const Json listed = app.invoke("list_conversations").value();
  ASSERT_TRUE(listed.is_array() && listed.size() == 1) << listed;
  const std::string conversation = listed[0]["id"];
  EXPECT_EQ(listed[0]["title"], "hello");

  // A reply held after three chunks is stopped: the partial text stays in its bubble and is
  // stored as the reply.
  app.model().enqueue(ModelScript{.reply = "Partial reply that never finishes", .chunk_chars = 4, .pause_after_chunks = 3});
  send(app, "second");
  ASSERT_TRUE(app.model().wait_for_paused(60s));
  wait_bubbles(app, "the first chunks", [](const auto& b) { return b.size() == 4 && !b[3].text.empty(); });
  // The gateway forwards deltas in batches: let the last one arrive before reading what shows.
  std::this_thread::sleep_for(1s);
  const std::string partial = bubbles(app).at(3).text;
  EXPECT_TRUE(std::string("Partial repl").starts_with(partial)) << partial;
  app.session().find_test_id("composer-stop").click();
  wait_bubbles(app, "the stopped reply stored", [&](const auto& b) {
    return b.size() == 4 && b[3].text == partial && !b[3].streaming && is_stored_id(b[3].id);
  });
  app.model().release_paused();
  EXPECT_TRUE(app.session().find_all_test_id("composer-stop").empty());

  // Killed and started again: the conversation holds each message once, the stopped reply as
  // its partial text.
  app.restart();
  wait_bubbles(app, "the conversation after the restart", [](const auto& b) { return b.size() == 4; });
  const auto after = bubbles(app);
  ASSERT_EQ(after.size(), 4u) << describe(after);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"user", "hello"}, {"assistant", "Hello from the fake model."}, {"user", "second"}, {"assistant", partial}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(after[i].role, expected[i].first) << describe(after);
    EXPECT_EQ(after[i].text, expected[i].second) << describe(after);
    EXPECT_TRUE(is_stored_id(after[i].id)) << describe(after);
  }

  // The next message streams normally; one typed during its reply waits and runs after it.
  app.model().enqueue(ModelScript{.reply = "Third answer.", .chunk_chars = 3, .pause_after_chunks = 2});
  app.model().enqueue(ModelScript{.reply = "Fourth answer.", .chunk_chars = 3});
  send(app, "third");
  ASSERT_TRUE(app.model().wait_for_paused(60s));
  send(app, "fourth");
  app.session().wait_element(by_test_id("chat-queued-row"));
  EXPECT_EQ(app.session().find_test_id("chat-queued-text").property("textContent"), "fourth");
  EXPECT_EQ(app.model().chat_requests().size(), 3u);  // the fourth is not sent yet
  app.model().release_paused();
  wait_bubbles(app, "both replies", [](const auto& b) {
    return b.size() == 8 && b[5].text == "Third answer." && b[6].text == "fourth" && b[7].text == "Fourth answer." &&
           !b[7].streaming;
  });
  EXPECT_TRUE(app.session().find_all_test_id("chat-queued-row").empty());

  // The store holds the eight messages once each.
  const Json stored = app.invoke("messages_for", {{"conversationId", conversation}}).value();
  ASSERT_TRUE(stored.is_array()) << stored;
  std::vector<std::string> contents;
  for (const Json& m : stored) contents.push_back(m.value("content", ""));
  EXPECT_EQ(contents, (std::vector<std::string>{"hello", "Hello from the fake model.", "second", partial, "third",
                                                "Third answer.", "fourth", "Fourth answer."}));
}

// The conversation list's entry for `id` in the store, read through the program.
Json stored_conversation(AppFixture& app, const std::string& id) {
  const Json listed = app.invoke("list_conversations").value();
  for (const Json& c : listed)
    if (c.value("id", "") == id) return c;
  return nullptr;
}

// The gateway's sessions (sessions.list through the gateway's own command line), by key.
Json gateway_sessions(AppFixture& app) {
  auto called = app.gateway().openclaw({"gateway", "call", "sessions.list", "--json"});
  if (!called || !called->ok()) throw std::runtime_error("sessions.list failed");
  const Json list = Json::parse(called->out, nullptr, false);
  Json by_key = Json::object();
  if (list.is_object() && list.contains("sessions") && list["sessions"].is_array())
    for (const Json& s : list["sessions"])
      if (s.is_object() && s.contains("key") && s["key"].is_string()) by_key[s["key"].get<std::string>()] = s;
  return by_key;
}

std::string row(const std::string& id) { return by_test_id("sidebar-row") + "[data-id=\"" + id + "\"]"; }

// Clicks a row's action (shown while the row is hovered or focused).
void row_action(AppFixture& app, const std::string& id, const std::string& action) {
  auto r = app.session().find(row(id));
  r.find(by_test_id(action)).click();
}

// The system's browser for the program, as the desktop names it: a handler of http and https
// addresses that writes each address it is given to `record`.
void register_stand_in_browser(const AppFixture& app, const std::filesystem::path& record) {
  const std::filesystem::path script = app.root() / "browser";
  vel::testing::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(app.data_home() / "applications");
  vel::testing::write_file(app.data_home() / "applications" / "vel-test-browser.desktop",
                           "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + script.string() +
                               " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  std::filesystem::create_directories(app.config_home());
  vel::testing::write_file(app.config_home() / "mimeapps.list",
                           "[Default Applications]\nx-scheme-handler/http=vel-test-browser.desktop\n"
                           "x-scheme-handler/https=vel-test-browser.desktop\n");
}

// A reply is untrusted text read as Markdown: drawn as elements (a one-dash table is a table,
// markup in it stays text), only http(s) addresses are clickable, and a click hands the address
// to the system's browser.
TEST(ChatView, AReplyIsDrawnAsMarkdownWithOnlyWebAddressesClickable) {
  AppFixture app(AppOptions{.real_gateway = true, .signed_in = true});
  const std::filesystem::path opened = app.root() / "opened-urls";
  register_stand_in_browser(app, opened);
  app.model().reset();
  app.start();
  app.session().wait_element(by_test_id("chat-view"), {.timeout = 60s});

  app.model().set_script(ModelScript{.reply = "| Name | Where |\n| - | - |\n| files | ftp://files.example.org/a.txt |\n\n"
                                              "<img src=x onerror=\"document.title='pwned'\">\n\n"
                                              "**bold** and https://example.org/docs"});
  send(app, "show me");
  wait_bubbles(app, "the reply", [](const auto& b) {
    return b.size() == 2 && !b[1].streaming && b[1].text.ends_with("https://example.org/docs");
  });

  const Json shape = app.session().execute(R"(
    const reply = [...document.querySelectorAll('[data-testid="chat-bubble"]')].pop();
    const ftp = [...reply.querySelectorAll('td')].find((td) => td.textContent.includes('ftp://'));
    return {
      tables: reply.querySelectorAll('table').length,
      images: document.querySelectorAll('[data-testid="chat-view"] img').length,
      bold: reply.querySelector('strong')?.textContent ?? null,
      ftpText: ftp ? ftp.textContent : null,
      ftpClickable: ftp ? ftp.querySelector('[role="link"],[role="button"],a,button') !== null : null,
      markupAsText: reply.textContent.includes('<img src=x'),
      links: [...reply.querySelectorAll('[data-testid="md-link"]')].map((l) => l.textContent),
      title: document.title,
    })");
  EXPECT_EQ(shape["tables"], 1) << shape;
  EXPECT_EQ(shape["images"], 0) << shape;
  EXPECT_EQ(shape["bold"], "bold") << shape;
  EXPECT_EQ(shape["ftpText"], "ftp://files.example.org/a.txt") << shape;
  EXPECT_EQ(shape["ftpClickable"], false) << shape;
  EXPECT_EQ(shape["markupAsText"], true) << shape;
  EXPECT_EQ(shape["links"], Json::array({"https://example.org/docs"})) << shape;
  EXPECT_NE(shape["title"], "pwned") << shape;

  // A click opens the address in the system's browser.
  app.session().find_test_id("md-link").click();
  vel::testing::wait_for(
      "the browser to be handed the address",
      [&] {
        std::error_code ec;
        return Json(std::filesystem::exists(opened, ec) ? vel::testing::read_file(opened) : std::string());
      },
      [](const Json& v) { return v == "https://example.org/docs\n"; }, {.timeout = 20s});
  EXPECT_TRUE(app.wait_log("command open_url answered ok=true")) << app.log();
}

// A gateway method called through the gateway's own command line; its JSON answer.
Json gateway_call(AppFixture& app, const std::string& method, const Json& params) {
  auto called = app.gateway().openclaw({"gateway", "call", method, "--params", params.dump(), "--json"});
  if (!called || !called->ok()) throw std::runtime_error(method + " failed: " + (called ? called->err : std::string()));
  return Json::parse(called->out, nullptr, false);
}

std::string workspace_file(AppFixture& app, const std::string& name) {
  const Json got = gateway_call(app, "agents.files.get", {{"agentId", "main"}, {"name", name}});
  return got.is_object() && got.contains("file") && got["file"].is_object() ? got["file"].value("content", "") : "";
}

// A workspace file is agent-written: its Markdown previews in the dock without markup of its
// own (no image, no handler attribute, a link that goes nowhere), and what the user edits and
// saves there is what the gateway then holds.
TEST(ChatView, TheWorkspaceDockPreviewsAgentMarkdownInertAndSavesThroughTheGateway) {
  AppFixture app(AppOptions{.real_gateway = true, .signed_in = true});
  const std::filesystem::path opened = app.root() / "opened-urls";
  register_stand_in_browser(app, opened);
  app.start();
  app.session().wait_element(by_test_id("chat-view"), {.timeout = 60s});
  gateway_call(app, "agents.files.set",
               {{"agentId", "main"},
                {"name", "SOUL.md"},
                {"content", "# Soul\n\n[<img src=x>](http://a\"onmouseover=\"x) and **care**\n"}});

  app.session().find_test_id("chat-workspace").click();
  app.session().wait_element(by_test_id("workspace-file") + "[data-name=\"SOUL.md\"]", {.timeout = 30s}).click();
  app.session().wait_element(by_test_id("workspace-preview") + " h1", {.timeout = 30s});
  const Json shape = app.session().execute(R"(
    const preview = document.querySelector('[data-testid="workspace-preview"]');
    const all = [...preview.querySelectorAll('*')];
    const link = preview.querySelector('a');
    return {
      images: document.querySelectorAll('[data-testid="workspace-dock"] img').length,
      handlers: all.flatMap((e) => e.getAttributeNames()).filter((n) => n.startsWith('on')),
      attributes: [...new Set(all.flatMap((e) => e.getAttributeNames()))].sort(),
      linkText: link ? link.textContent : null,
      linkTitle: link ? link.getAttribute('title') : null,
      linkHref: link ? link.hasAttribute('href') : null,
      strong: preview.querySelector('strong')?.textContent ?? null,
    })");
  EXPECT_EQ(shape["images"], 0) << shape;
  EXPECT_EQ(shape["handlers"], Json::array()) << shape;
  EXPECT_EQ(shape["attributes"], Json::array({"class", "title"})) << shape;
  EXPECT_EQ(shape["linkText"], "<img src=x>") << shape;
  EXPECT_EQ(shape["linkTitle"], "http://a\"onmouseover=\"x") << shape;
  EXPECT_EQ(shape["linkHref"], false) << shape;
  EXPECT_EQ(shape["strong"], "care") << shape;

  // The link goes nowhere: the page stays, and the system's browser is handed nothing.
  const std::string page = app.session().url();
  app.session().find(by_test_id("workspace-preview") + " a").click();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(app.session().url(), page);
  EXPECT_FALSE(std::filesystem::exists(opened));

  // Edited and saved in the dock: the gateway holds the new text.
  app.session().find_test_id("workspace-mode").click();
  auto editor = app.session().wait_element(by_test_id("workspace-editor"));
  editor.clear();
  editor.type("Saved from the dock.");
  app.session().find_test_id("workspace-save").click();
  vel::testing::wait_for(
      "the gateway to hold the saved text", [&] { return Json(workspace_file(app, "SOUL.md")); },
      [](const Json& v) { return v == "Saved from the dock."; }, {.timeout = 30s});

  // Escape closes the dock.
  app.session().execute("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))");
  vel::testing::wait_for(
      "the dock to close", [&] { return Json(app.session().find_all_test_id("workspace-dock").size()); },
      [](const Json& v) { return v == 0; }, {.timeout = 10s});
}

// What the open file preview shows: its problem ("missing", "tooLarge", "failed") and text, or
// the heading of its rendered Markdown; null when no preview is open.
Json preview_shown(AppFixture& app) {
  return app.session().execute(R"(
    const preview = document.querySelector('[data-testid="file-preview"]');
    if (!preview) return null;
    const problem = preview.querySelector('[data-testid="file-preview-problem"]');
    return {
      problem: problem ? problem.dataset.problem : null,
      problemText: problem ? problem.querySelector('p')?.textContent ?? '' : null,
      heading: preview.querySelector('[data-testid="file-preview-rendered"] h1')?.textContent ?? null,
      strong: preview.querySelector('[data-testid="file-preview-rendered"] strong')?.textContent ?? null,
    })");
}

Json wait_preview(AppFixture& app, const std::string& what, const std::function<bool(const Json&)>& done) {
  return vel::testing::wait_for(what, [&] { return preview_shown(app); }, done, {.timeout = 30s});
}

bool shows_problem(const Json& v) { return v.is_object() && !v["problem"].is_null(); }

// Closes the preview and opens it again from the name in the reply.
void reopen_from_reply(AppFixture& app) {
  app.session().find_test_id("file-preview-close").click();
  wait_preview(app, "the preview closed", [](const Json& v) { return v.is_null(); });
  app.session().find_test_id("md-output").click();
}

// The agent writes a Markdown file with its write tool and names it in its reply: the name
// becomes a link that opens the file in the dock's preview as the gateway holds it now: drawn as
// Markdown while it is there, the gateway's refusal shown as its reason once the file is gone
// from the workspace or has outgrown the gateway's preview limit.
TEST(ChatView, AFileTheAgentWroteOpensFromItsNameInTheReplyAndThePreviewFollowsTheFileOnDisk) {
  AppFixture app(AppOptions{.real_gateway = true, .signed_in = true});
  app.model().reset();
  app.start();
  app.session().wait_element(by_test_id("chat-view"), {.timeout = 60s});

  // The id is letters and digits only: the gateway drops any other character of an id before it
  // sends the result back.
  const std::string content = "# Quarterly report\n\nThe **numbers** are in.\n";
  app.model().enqueue(ModelScript{.tool_calls = {{.name = "write",
                                                  .arguments = {{"path", "report.md"}, {"content", content}},
                                                  .id = "callWriteReport"}}});
  app.model().enqueue(ModelScript{.reply = "Wrote report.md for you."});
  send(app, "write the report");
  wait_bubbles(app, "the reply after the tool ran", [](const auto& b) {
    return !b.empty() && b.back().role == "assistant" && !b.back().streaming &&
           b.back().text == "Wrote report.md for you.";
  });

  // The gateway ran the tool and sent its result back with the next request.
  const auto chats = app.model().chat_requests();
  ASSERT_EQ(chats.size(), 2u);
  EXPECT_TRUE(chats[0].tool_results.empty());
  EXPECT_EQ(chats[1].tool_results,
            (std::vector<ModelToolResult>{
                {"callWriteReport", "Successfully wrote " + std::to_string(content.size()) + " bytes to report.md"}}));

  // The file is in the agent's workspace folder with what the model wrote.
  const Json agent_files = gateway_call(app, "agents.files.list", {{"agentId", "main"}});
  ASSERT_TRUE(agent_files.is_object() && agent_files.contains("workspace") && agent_files["workspace"].is_string())
      << agent_files;
  const std::filesystem::path report = std::filesystem::path(agent_files["workspace"].get<std::string>()) / "report.md";
  ASSERT_TRUE(std::filesystem::exists(report)) << report;
  EXPECT_EQ(vel::testing::read_file(report), content);

  // Once the conversation's files are read, the name in the reply is a link to the preview.
  auto link = app.session().wait_element(
      by_test_id("chat-bubble") + "[data-role=\"assistant\"] " + by_test_id("md-output"), {.timeout = 30s});
  EXPECT_EQ(link.property("textContent"), "report.md");
  link.click();
  const Json drawn =
      wait_preview(app, "the rendered preview", [](const Json& v) { return v.is_object() && !v["heading"].is_null(); });
  EXPECT_EQ(drawn["heading"], "Quarterly report") << drawn;
  EXPECT_EQ(drawn["strong"], "numbers") << drawn;

  // Deleted on disk: the gateway refuses the file and the preview says it no longer exists.
  std::filesystem::remove(report);
  reopen_from_reply(app);
  const Json missing = wait_preview(app, "the missing file", shows_problem);
  EXPECT_EQ(missing["problem"], "missing") << missing;
  EXPECT_EQ(missing["problemText"], "File no longer exists") << missing;

  // Written again past the gateway's preview limit (256 KiB): too large to preview.
  vel::testing::write_file(report, "# Big\n\n" + std::string(300 * 1024, 'x') + "\n");
  reopen_from_reply(app);
  const Json large = wait_preview(app, "the oversized file", shows_problem);
  EXPECT_EQ(large["problem"], "tooLarge") << large;
  EXPECT_EQ(large["problemText"], "File is too large to preview") << large;
}

TEST(ChatView, SidebarRenamePinArchiveAndDeleteChangeTheStoreAndReachTheGateway) {
  AppFixture app(AppOptions{.real_gateway = true, .signed_in = true});
  app.model().reset();
  app.model().set_script(ModelScript{.reply = "Noted."});
  app.start();
  app.session().wait_element(by_test_id("chat-view"), {.timeout = 60s});

  // Three conversations, each with one exchange (so the gateway knows their sessions).
  std::vector<std::string> ids;
  for (const std::string topic : {"alpha topic", "beta topic", "gamma topic"}) {
    app.session().find_test_id("sidebar-new-session").click();
    send(app, topic);
    wait_bubbles(app, topic, [](const auto& b) { return b.size() == 2 && !b[1].streaming && b[1].text == "Noted."; });
    ids.push_back(app.session().execute("return window.__velTest.activeConversation()"));
  }
  for (const auto& id : ids) app.session().wait_element(row(id));
  const std::string& a = ids[0];
  const std::string& b = ids[1];
  const std::string& c = ids[2];

  // Rename and pin the first: it moves to the top of the list.
  row_action(app, a, "sidebar-row-rename");
  auto field = app.session().wait_element(row(a) + " " + by_test_id("sidebar-row-rename-input"));
  field.clear();
  field.type("Trip plans");
  app.session().find(row(a) + " " + by_test_id("sidebar-row-rename-save")).click();
  row_action(app, a, "sidebar-row-pin");
  vel::testing::wait_for(
      "the renamed conversation pinned at the top",
      [&] { return app.session().find_all_test_id("sidebar-row").front().attribute("data-id"); },
      [&](const Json& first) { return first == a; });
  EXPECT_EQ(app.session().find(row(a) + " " + by_test_id("sidebar-row-title")).property("textContent"), "Trip plans");

  // Archive the second: it leaves the active list; delete the third with two clicks.
  row_action(app, b, "sidebar-row-archive");
  vel::testing::wait_for(
      "the archived row gone", [&] { return Json(app.session().find_all(row(b)).size()); },
      [](const Json& n) { return n == 0; });
  row_action(app, c, "sidebar-row-delete");
  EXPECT_EQ(app.session().find(row(c) + " " + by_test_id("sidebar-row-delete")).attribute("data-armed"), "true");
  EXPECT_TRUE(stored_conversation(app, c).is_object());  // one click only arms it
  row_action(app, c, "sidebar-row-delete");
  vel::testing::wait_for(
      "the deleted row gone", [&] { return Json(app.session().find_all(row(c)).size()); },
      [](const Json& n) { return n == 0; });

  // The store, read back through the program.
  const Json renamed = stored_conversation(app, a);
  EXPECT_EQ(renamed.value("title", ""), "Trip plans") << renamed;
  EXPECT_EQ(renamed.value("pinned", false), true) << renamed;
  EXPECT_EQ(stored_conversation(app, b).value("archived", false), true);
  EXPECT_TRUE(stored_conversation(app, c).is_null());

  // The sync queue carries the label, the pin and the deletion to the gateway.
  vel::testing::wait_for(
      "the changes on the gateway",
      [&] {
        const Json sessions = gateway_sessions(app);
        return Json{{"a", sessions.value(a, Json())}, {"c", sessions.value(c, Json())},
                    {"pending", app.invoke("pending_sync_count").value()}};
      },
      [](const Json& seen) {
        const Json& s = seen["a"];
        return s.is_object() && s.value("label", "") == "Trip plans" &&
               (s.value("pinned", false) || s.contains("pinnedAt")) && seen["c"].is_null() && seen["pending"] == 0;
      },
      {.timeout = 90s, .interval = 1s});
}

}  // namespace
