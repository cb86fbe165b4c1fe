// Scheduled jobs set up by chatting, in the real program in Chinese with the real gateway and the
// fake model as the request parser: a request gets its confirmation table while the composer
// waits, "确认" makes the job on the gateway with its output record and lists it on the Automation page,
// "取消" drops a second proposal, the whole exchange is still there after a restart, and the
// replies stay Chinese when the page is switched to English.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vel/testing/app_fixture.hpp"
#include "vel/testing/cron_proposals.hpp"
#include "vel/testing/fake_model_service.hpp"
#include "vel/testing/model_script.hpp"
#include "vel/testing/real_gateway.hpp"
#include "vel/testing/support.hpp"

namespace {

using vel::testing::AppFixture;
using vel::testing::AppOptions;
using vel::testing::by_test_id;
using vel::testing::drink_water_proposal;
using vel::testing::Json;
using vel::testing::ModelScript;
using namespace std::chrono_literals;

const std::string kRequest = "每天8点提醒我喝水";
const std::string kSecondRequest = "每天9点提醒我喝水";
const std::string kTableTitle = "创建定时任务";
const std::string kDone = "定时任务变更已执行。";
const std::string kCancelled = "已取消当前待确认的定时任务变更。";
const std::string kWorking = "正在整理定时任务...";
const std::string kJobName = "喝水提醒";

// The open conversation as drawn: its bubbles, the composer and the row under the transcript.
constexpr const char* kChatScript = R"JS(
const input = document.querySelector('[data-testid="composer-input"]');
return {
  bubbles: [...document.querySelectorAll('[data-testid="chat-view"] [data-testid="chat-bubble"]')].map((b) => ({
    role: b.dataset.role,
    text: b.querySelector('[data-testid="chat-bubble-text"] [data-testid="md-body"]')?.textContent.trim() ?? '',
    cells: b.querySelectorAll('td').length })),
  composerDisabled: input ? input.disabled : null,
  placeholder: input ? input.placeholder : null,
  working: document.querySelector('[data-testid="chat-cron-working"]')?.textContent.trim() ?? null,
};
)JS";

bool contains(const Json& v, const std::string& part) {
  return v.is_string() && v.get<std::string>().find(part) != std::string::npos;
}

class ChatCronGui : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<AppFixture>(
        AppOptions{.lang = "zh_CN.UTF-8", .real_gateway = true, .signed_in = true, .keep_model_service = true});
    app_->model().reset();
  }

  // The jobs this test made, off the shared gateway whatever the outcome (through the gateway's
  // command line: the program may be gone).
  void TearDown() override {
    if (!app_) return;
    const auto listed =
        app_->gateway().openclaw({"gateway", "call", "cron.list", "--params", R"({"includeDisabled":true})", "--json"});
    if (!listed || !listed->ok()) {
      ADD_FAILURE() << "cron.list through the gateway's command line failed";
      return;
    }
    const Json reply = Json::parse(listed->out, nullptr, false);
    for (const Json& job : reply.is_object() ? reply.value("jobs", Json::array()) : Json::array()) {
      if (job.value("name", "") != kJobName) continue;
      const auto removed = app_->gateway().openclaw(
          {"gateway", "call", "cron.remove", "--params", Json{{"id", job.value("id", "")}}.dump(), "--json"});
      if (!removed || !removed->ok()) ADD_FAILURE() << "could not remove job " << job.value("id", "");
    }
  }

  AppFixture& app() { return *app_; }

  // The gateway's jobs as the program reads them.
  Json jobs_named(const std::string& name) {
    const auto reply =
        app_->invoke("gateway_request", {{"method", "cron.list"}, {"params", {{"includeDisabled", true}}}});
    if (!reply.ok) throw std::runtime_error("cron.list failed: " + reply.text);
    Json out = Json::array();
    for (const Json& job : reply.value().value("jobs", Json::array()))
      if (job.value("name", "") == name) out.push_back(job);
    return out;
  }

  Json chat() { return app_->session().execute(kChatScript); }

  Json wait_chat(const std::string& what, const std::function<bool(const Json&)>& done,
                 std::chrono::milliseconds limit = 60s) {
    return vel::testing::wait_for(what, [&] { return chat(); }, done, {.timeout = limit, .interval = 100ms});
  }

  // The number of messages stored in the conversation of the requests (the first one made;
  // 0 before it exists).
  std::size_t stored_count() {
    if (conversation_.empty()) {
      const Json list = app_->invoke("list_conversations").value();
      if (list.empty()) return 0;
      if (list.size() != 1) throw std::runtime_error("expected one conversation: " + list.dump());
      conversation_ = list[0].value("id", "");
    }
    return stored_messages(conversation_).size();
  }

  // Waits until the conversation holds `n` stored messages and the last bubble drawn is the
  // reply reading `part` (the transcript draws only the bubbles near the view).
  Json wait_reply(const std::string& what, std::size_t n, const std::string& part) {
    return wait_chat(what, [&](const Json& c) {
      const Json& b = c["bubbles"];
      return !b.empty() && b.back()["role"] == "assistant" && contains(b.back()["text"], part) &&
             c["working"].is_null() && stored_count() == n;
    });
  }

  void send(const std::string& text) {
    auto input = app_->session().find_test_id("composer-input");
    input.type(text);
    app_->session().find_test_id("composer-send").click();
  }

  // The stored messages of a conversation as [role, content] pairs.
  Json stored_messages(const std::string& conversation) {
    const auto reply = app_->invoke("messages_for", {{"conversationId", conversation}});
    if (!reply.ok) throw std::runtime_error("messages_for failed: " + reply.text);
    Json out = Json::array();
    for (const Json& m : reply.value()) out.push_back({m.value("role", ""), m.value("content", "")});
    return out;
  }

  void open_conversation(const std::string& id) {
    app_->session().wait_element(by_test_id("sidebar-row") + "[data-id=\"" + id + "\"]", {.timeout = 30s}).click();
    app_->session().wait_element(by_test_id("chat-view"));
  }

 private:
  std::unique_ptr<AppFixture> app_;

 protected:
  std::string conversation_;
};

TEST_F(ChatCronGui, AJobRequestedConfirmedAndCancelledInTheChatStaysInTheConversation) {
  app().start_settled();
  app().session().wait_element(by_test_id("chat-view"), {.timeout = 60s});

  // The request: the parser's answer held back, the composer waits with the row under the
  // transcript; once it answers, the confirmation table is in the conversation and no job yet.
  app().model().enqueue(ModelScript{.reply = drink_water_proposal().dump(), .pause_after_chunks = 0});
  send(kRequest);
  ASSERT_TRUE(app().model().wait_for_paused(60s)) << "the parser turn did not reach the model";
  const Json waiting = wait_chat("the composer waiting", [](const Json& c) {
    return c["composerDisabled"] == true && c["working"].is_string();
  });
  EXPECT_EQ(waiting["working"], kWorking) << waiting;
  EXPECT_TRUE(contains(waiting["placeholder"], "\u7b49\u5f85")) << waiting;  // 等待…
  app().model().release_paused();
  const Json proposed = wait_reply("the confirmation table", 2, kTableTitle);
  EXPECT_GE(proposed["bubbles"].back()["cells"].get<int>(), 2) << "the table is drawn as a table: " << proposed;
  EXPECT_EQ(proposed["composerDisabled"], false) << proposed;
  EXPECT_TRUE(jobs_named(kJobName).empty()) << "a job exists before the confirmation";
  bool parser_asked = false;
  for (const auto& request : app().model().chat_requests())
    parser_asked = parser_asked || request.body.find(kRequest) != std::string::npos;
  EXPECT_TRUE(parser_asked) << "the model was not given the request";
  const std::string conversation = conversation_;
  EXPECT_EQ(stored_messages(conversation)[0], Json::array({"user", kRequest}));

  // "确认": the job on the gateway with its output record, and on the Automation page.
  send("确认");
  const Json confirmed = wait_reply("the summary", 4, kDone);
  EXPECT_TRUE(contains(confirmed["bubbles"].back()["text"], kJobName)) << confirmed;
  const Json made = jobs_named(kJobName);
  ASSERT_EQ(made.size(), 1u) << made;
  const std::string job = made[0].value("id", "");
  // Its output record names the job's own conversation, where its results will land.
  const Json records = app().invoke("list_managed_cron_outputs").value();
  Json record;
  for (const Json& r : records)
    if (r.value("jobId", Json()) == job) record = r;
  ASSERT_TRUE(record.is_object()) << "no record of " << job << ": " << records;
  EXPECT_TRUE(record["retiredAtMs"].is_null()) << record;
  EXPECT_NE(record.value("conversationId", ""), conversation) << record;
  app().session().find_test_id("sidebar-section-cron").click();
  app().session().wait_element(by_test_id("cron-row-" + job), {.timeout = 60s});

  // A second proposal, then "取消": dropped, still one job.
  open_conversation(conversation);
  wait_reply("the conversation again", 4, kDone);
  app().model().enqueue(ModelScript{.reply = drink_water_proposal().dump()});
  send(kSecondRequest);
  wait_reply("the second table", 6, kTableTitle);
  send("取消");
  wait_reply("the cancellation", 8, kCancelled);
  EXPECT_EQ(jobs_named(kJobName).size(), 1u);

  // After a restart the conversation holds the whole exchange, in order.
  app().restart();
  app().session().wait_element(by_test_id("chat-view"), {.timeout = 60s});
  const Json stored = stored_messages(conversation);
  ASSERT_EQ(stored.size(), 8u) << stored;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"user", kRequest},         {"assistant", kTableTitle}, {"user", "确认"}, {"assistant", kDone},
      {"user", kSecondRequest},   {"assistant", kTableTitle}, {"user", "取消"}, {"assistant", kCancelled}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(stored[i][0], expected[i].first) << i << ": " << stored;
    EXPECT_TRUE(contains(stored[i][1], expected[i].second)) << i << ": " << stored;
  }
  open_conversation(conversation);
  wait_reply("the exchange shown after the restart", 8, kCancelled);

  // In English the page's words change, the job dialogue's do not.
  app().session().find_test_id("sidebar-settings").click();
  app().session().wait_element(by_test_id("settings-page-profile"));
  app().session().find_test_id("settings-nav-preferences").click();
  app().session().wait_element(by_test_id("preferences-locale-en")).click();
  open_conversation(conversation);
  app().model().enqueue(ModelScript{.reply = drink_water_proposal().dump()});
  send("remind me every morning at 8");
  const Json english = wait_reply("a table after the switch", 10, kTableTitle);
  EXPECT_TRUE(contains(english["bubbles"].back()["text"], "\u9879\u76ee")) << english;  // 项目
  send("cancel");
  wait_reply("the cancellation in English", 12, kCancelled);
  EXPECT_EQ(jobs_named(kJobName).size(), 1u);
}

}  // namespace
