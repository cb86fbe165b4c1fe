// The Automation page in the real program, with the real gateway and the fake model: a job made
// through the program's managed-cron command is listed with its schedule in words and where its
// output goes; Pause and Resume change the gateway's job and nothing else of it; Run now puts the
// job's reply once into its conversation, open in the chat all along, and "View latest result"
// reads the same text; Delete takes the job off the gateway and retires its record while its
// conversation keeps its history.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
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
using namespace std::chrono_literals;

// A job's row on the page as drawn, with the page's own notes above the list.
constexpr const char* kRowScript = R"JS(
const row = document.querySelector(`[data-testid="cron-row-${arguments[0]}"]`);
const note = (id) => document.querySelector(`[data-testid="${id}"]`)?.textContent.trim() ?? null;
const page = {
  error: note('automation-error'), notice: note('automation-notice'), loadError: note('automation-load-error') };
if (!row) return { shown: false, ...page };
const text = (id) => row.querySelector(`[data-testid="${id}"]`)?.textContent.trim() ?? null;
const has = (id) => row.querySelector(`[data-testid="${id}"]`) !== null;
return {
  shown: true, ...page,
  name: row.querySelector('.job__name')?.textContent.trim() ?? null,
  status: text('cron-status'),
  output: text('cron-output'),
  schedule: text('cron-schedule'),
  line: row.querySelector('.job__line')?.textContent.replace(/\s+/g, ' ').trim() ?? null,
  pause: has('cron-pause'),
  resume: has('cron-resume'),
  latest: has('cron-latest'),
  busy: row.querySelector('[data-testid="cron-run"]')?.disabled ?? null,
  destination: text('cron-details-destination'),
  task: row.querySelector('[data-testid="cron-details-panel"] .job__pre')?.textContent.trim() ?? null,
  latestTitle: row.querySelector('[data-testid="cron-latest-panel"] .job__panel-title')?.textContent.trim() ?? null,
  latestText: text('cron-latest-text'),
};
)JS";

// The chat view's transcript (drawn also while another page is in front of it).
constexpr const char* kBubblesScript = R"JS(
return [...document.querySelectorAll('[data-testid="chat-view"] [data-testid="chat-bubble"]')].map((b) => ({
  role: b.dataset.role, streaming: b.dataset.streaming === 'true',
  text: b.querySelector('[data-testid="chat-bubble-text"] [data-testid="md-body"]')?.textContent.trim() ?? '' }));
)JS";

bool ends_with(const Json& v, const std::string& tail) { return v.is_string() && v.get<std::string>().ends_with(tail); }

class AutomationGui : public ::testing::Test {
 protected:
  // The program signed in against the shared real gateway; not started yet, so that jobs can be
  // made through vel-invoke first. The test gateway reckons its schedules in UTC: the program is
  // given the same zone, so that the times it shows are the gateway's.
  AppFixture& make() {
    app_ =
        std::make_unique<AppFixture>(AppOptions{.real_gateway = true, .signed_in = true, .extra_env = {{"TZ", "UTC"}}});
    app_->model().reset();
    return *app_;
  }

  // The jobs this test made and did not see go, off the shared gateway whatever the outcome.
  void TearDown() override {
    if (!app_) return;
    for (const std::string& id : jobs_) {
      const Json params = {{"id", id}};
      try {
        if (app_->running() && app_->invoke("gateway_request", {{"method", "cron.remove"}, {"params", params}}).ok)
          continue;
      } catch (const std::exception&) {
        // the program no longer answers: the gateway's command line does it
      }
      try {
        (void)app_->gateway().openclaw({"gateway", "call", "cron.remove", "--params", params.dump(), "--json"});
      } catch (const std::exception& e) {
        ADD_FAILURE() << "could not remove job " << id << " from the gateway: " << e.what();
      }
    }
  }

  AppFixture& app() { return *app_; }

  // A managed job made with the program's own command through vel-invoke: its output record
  // ({jobId, conversationId, output, …}).
  Json create_job(const std::string& name, const Json& schedule, const std::string& message) {
    const Json input = {{"name", name}, {"schedule", schedule}, {"message", message}};
    const auto lines = app_->run_invoke("connect_gateway\ncreate_managed_cron " + Json{{"input", input}}.dump() + "\n");
    for (const Json& line : lines) {
      if (line.value("command", "") != "create_managed_cron") continue;
      if (!line.value("ok", false)) throw std::runtime_error("create_managed_cron failed: " + line.dump());
      const Json& record = line["value"]["outputJob"];
      if (!record.is_object() || !record["jobId"].is_string())
        throw std::runtime_error("create_managed_cron answered without a record: " + line.dump());
      jobs_.push_back(record["jobId"]);
      return record;
    }
    throw std::runtime_error("vel-invoke did not answer create_managed_cron: " + Json(lines).dump());
  }

  // The job is known to be gone from the gateway: nothing left to remove at the end.
  void gone(const std::string& id) { std::erase(jobs_, id); }

  void start() {
    app_->start();
    app_->session().wait_element(by_test_id("chat-view"), {.timeout = 60s});
  }

  // The gateway starts its scheduler a moment after it answers; a run begun before that is
  // marked interrupted.
  void wait_scheduler() {
    vel::testing::wait_for(
        "the gateway's scheduler",
        [&] { return Json(app_->gateway().log_text().find("cron: started") != std::string::npos); },
        [](const Json& v) { return v == true; }, {.timeout = 60s, .interval = 200ms});
  }

  void open_automation() {
    app_->session().find_test_id("sidebar-section-cron").click();
    app_->session().wait_element(by_test_id("page-cron"), {.timeout = 30s});
  }

  // The conversation's row in the sidebar, clicked: the chat shows it.
  void open_conversation(const std::string& id) {
    app_->session().wait_element(by_test_id("sidebar-row") + "[data-id=\"" + id + "\"]", {.timeout = 30s}).click();
    app_->session().wait_element(by_test_id("chat-view"));
  }

  std::string row(const std::string& id) const { return by_test_id("cron-row-" + id); }

  void click_in_row(const std::string& id, const std::string& test_id) {
    app_->session().find(row(id) + " " + by_test_id(test_id)).click();
  }

  Json row_state(const std::string& id) { return app_->session().execute(kRowScript, Json::array({id})); }

  Json wait_row(const std::string& id, const std::string& what, const std::function<bool(const Json&)>& done,
                std::chrono::milliseconds limit = 60s) {
    return vel::testing::wait_for(what, [&] { return row_state(id); }, done, {.timeout = limit, .interval = 200ms});
  }

  // The row as drawn once the output routes are known and no action runs.
  Json wait_row_settled(const std::string& id, const std::string& what, const std::function<bool(const Json&)>& done) {
    return wait_row(id, what, [&](const Json& r) {
      return r["shown"] == true && r["busy"] == false && r["output"] != "checking output" && done(r);
    });
  }

  // The gateway's job as cron.list reports it (the disabled ones too), or null.
  Json gateway_job(const std::string& id) {
    const auto reply =
        app_->invoke("gateway_request", {{"method", "cron.list"}, {"params", {{"includeDisabled", true}}}});
    if (!reply.ok) throw std::runtime_error("cron.list failed: " + reply.text);
    for (const Json& job : reply.value().value("jobs", Json::array()))
      if (job.value("id", "") == id) return job;
    return nullptr;
  }

  // The program's output record of a job, retired or not, or null.
  Json output_record(const std::string& id) {
    const auto reply = app_->invoke("list_managed_cron_outputs");
    if (!reply.ok) throw std::runtime_error("list_managed_cron_outputs failed: " + reply.text);
    for (const Json& record : reply.value())
      if (record.value("jobId", Json()) == id) return record;
    return nullptr;
  }

  // The program's stored conversation, or null.
  Json stored_conversation(const std::string& id) {
    for (const Json& c : app_->invoke("list_conversations").value())
      if (c.value("id", "") == id) return c;
    return nullptr;
  }

  // The stored messages of a conversation as [role, content] pairs.
  Json stored_messages(const std::string& conversation) {
    const auto reply = app_->invoke("messages_for", {{"conversationId", conversation}});
    if (!reply.ok) throw std::runtime_error("messages_for failed: " + reply.text);
    Json out = Json::array();
    for (const Json& m : reply.value()) out.push_back({m.value("role", ""), m.value("content", "")});
    return out;
  }

  Json bubbles() { return app_->session().execute(kBubblesScript); }

  Json wait_bubbles(const std::string& what, const Json& expected) {
    return vel::testing::wait_for(
        what, [&] { return bubbles(); }, [&](const Json& b) { return b == expected; }, {.timeout = 60s});
  }

  // The chat's own poll (every 10 s) and the page's follow-up after Run now (15 s) have both had
  // their turn since.
  static void let_the_syncs_run() { std::this_thread::sleep_for(16s); }

 private:
  std::unique_ptr<AppFixture> app_;
  std::vector<std::string> jobs_;
};

Json assistant(const std::string& text) { return {{"role", "assistant"}, {"streaming", false}, {"text", text}}; }

// A daily job is listed with its schedule in words, its next run at that time, its output going
// to its own conversation and its task; Pause disables the gateway's job (its schedule, task and
// session untouched, its record still in force) and Resume enables it again.
TEST_F(AutomationGui, AJobIsListedAsMadeAndPauseAndResumeSwitchTheGatewaysJob) {
  make();
  const Json record =
      create_job("Morning briefing", {{"kind", "cron"}, {"expr", "0 8 * * *"}}, "Summarise the overnight news.");
  const std::string id = record["jobId"];
  ASSERT_EQ(record["output"], Json::parse(R"({"mode":"main"})")) << record;
  start();
  open_automation();

  const Json listed = wait_row_settled(id, "the job listed with its output", [](const Json&) { return true; });
  EXPECT_EQ(listed["name"], "Morning briefing") << listed;
  EXPECT_EQ(listed["schedule"], "daily at 08:00") << listed;
  EXPECT_EQ(listed["output"], "main conversation") << listed;
  EXPECT_EQ(listed["status"], "Enabled") << listed;
  // "daily at 08:00 · next 17/12/2025, 08:00": the gateway's next run, at that hour.
  EXPECT_TRUE(ends_with(listed["line"], ", 08:00")) << listed;
  EXPECT_EQ(listed["pause"], true) << listed;
  EXPECT_EQ(listed["resume"], false) << listed;
  EXPECT_EQ(listed["latest"], false) << listed;  // it has not run
  EXPECT_TRUE(listed["error"].is_null() && listed["notice"].is_null() && listed["loadError"].is_null()) << listed;

  click_in_row(id, "cron-details");
  const Json details = wait_row(id, "the details", [](const Json& r) { return r["destination"].is_string(); });
  EXPECT_EQ(details["destination"], "main \u4e13\u5c5e\u5bf9\u8bdd") << details;  // main 专属对话
  EXPECT_EQ(details["task"], "Summarise the overnight news.") << details;

  const Json before = gateway_job(id);
  ASSERT_TRUE(before.is_object()) << "cron.list does not show " << id;
  ASSERT_EQ(before["enabled"], true) << before;

  // Pause: the gateway's job is disabled, and only that changed.
  click_in_row(id, "cron-pause");
  const Json paused = vel::testing::wait_for(
      "the gateway's job disabled", [&] { return gateway_job(id); },
      [](const Json& j) { return j.is_object() && j["enabled"] == false; }, {.timeout = 30s});
  for (const char* key : {"name", "schedule", "payload", "sessionTarget", "agentId", "delivery"})
    EXPECT_EQ(paused.value(key, Json()), before.value(key, Json())) << key;
  const Json shown_paused =
      wait_row_settled(id, "the row disabled", [](const Json& r) { return r["status"] == "Disabled"; });
  EXPECT_EQ(shown_paused["resume"], true) << shown_paused;
  EXPECT_EQ(shown_paused["pause"], false) << shown_paused;
  EXPECT_EQ(shown_paused["output"], "main conversation") << shown_paused;
  EXPECT_TRUE(shown_paused["error"].is_null()) << shown_paused;
  const Json kept = output_record(id);
  ASSERT_TRUE(kept.is_object()) << id;
  EXPECT_TRUE(kept["retiredAtMs"].is_null()) << kept;
  EXPECT_EQ(kept["conversationId"], record["conversationId"]) << kept;
  EXPECT_EQ(kept["routeVersion"], record["routeVersion"]) << kept;

  // Resume: enabled again, with a next run.
  click_in_row(id, "cron-resume");
  const Json resumed = vel::testing::wait_for(
      "the gateway's job enabled", [&] { return gateway_job(id); },
      [](const Json& j) { return j.is_object() && j["enabled"] == true; }, {.timeout = 30s});
  EXPECT_EQ(resumed.value("schedule", Json()), before.value("schedule", Json()));
  EXPECT_TRUE(resumed.value("state", Json::object()).value("nextRunAtMs", Json()).is_number()) << resumed;
  const Json shown_resumed =
      wait_row_settled(id, "the row enabled", [](const Json& r) { return r["status"] == "Enabled"; });
  EXPECT_EQ(shown_resumed["pause"], true) << shown_resumed;
  EXPECT_TRUE(ends_with(shown_resumed["line"], ", 08:00")) << shown_resumed;
  EXPECT_TRUE(shown_resumed["error"].is_null()) << shown_resumed;
}

// Run now, twice, with the job's conversation open in the chat: each reply lands once in that
// conversation (stored and shown), and "View latest result" reads the newest; Delete then takes
// the job off the gateway and retires its record, and the conversation keeps both replies.
TEST_F(AutomationGui, RunNowLandsOnceInTheOpenConversationAndDeleteKeepsItsHistory) {
  make();
  const Json record = create_job("Weather report", {{"kind", "cron"}, {"expr", "0 0 1 1 *"}}, "Report the weather.");
  const std::string id = record["jobId"];
  const std::string conversation = record["conversationId"];
  const std::string first = "Sunny, 21 degrees.";
  const std::string second = "Cloudy, 15 degrees, light wind.";
  start();
  wait_scheduler();
  EXPECT_TRUE(stored_conversation(conversation).is_null()) << "the conversation comes with the first result";

  // The first run makes the job's conversation.
  app().model().set_script(ModelScript{.reply = first});
  open_automation();
  wait_row_settled(id, "the job listed", [](const Json& r) { return r["output"] == "main conversation"; });
  click_in_row(id, "cron-run");
  vel::testing::wait_for(
      "the first result stored in the job's conversation", [&] { return stored_conversation(conversation); },
      [](const Json& c) { return c.is_object() && c.value("message_count", 0) >= 1; },
      {.timeout = 90s, .interval = 500ms});
  bool asked = false;
  for (const auto& request : app().model().chat_requests())
    asked = asked || request.body.find("Report the weather.") != std::string::npos;
  EXPECT_TRUE(asked) << "the model was not given the job's task";

  // Opened in the chat from the sidebar.
  open_conversation(conversation);
  wait_bubbles("the first result in the chat", Json::array({assistant(first)}));

  // The second run while the conversation stays open behind the page.
  app().model().set_script(ModelScript{.reply = second});
  open_automation();
  wait_row_settled(id, "the job after its first run", [](const Json& r) { return r["latest"] == true; });
  click_in_row(id, "cron-run");
  vel::testing::wait_for(
      "the second result stored",
      [&] { return app().invoke("latest_cron_output_result", {{"jobId", id}}).value(); },
      [&](const Json& latest) { return latest.is_object() && latest.value("content", "") == second; },
      {.timeout = 90s, .interval = 500ms});
  wait_row_settled(id, "the run ended on the page", [](const Json& r) { return r["latest"] == true; });
  click_in_row(id, "cron-latest");
  const Json latest = wait_row(id, "the latest result", [](const Json& r) { return r["latestText"].is_string(); });
  EXPECT_EQ(latest["latestText"], second) << latest;
  EXPECT_EQ(latest["latestTitle"], "Latest Velmora result") << latest;
  EXPECT_TRUE(latest["error"].is_null()) << latest;

  // The open conversation took the new reply behind the page, once; back in the chat it still
  // holds each reply once, also after the page's and the chat's next syncs.
  const Json both = Json::array({assistant(first), assistant(second)});
  wait_bubbles("the second result in the open conversation", both);
  let_the_syncs_run();
  open_conversation(conversation);
  wait_bubbles("both results in the chat", both);
  EXPECT_TRUE(app().session().find_test_id("page-chat").displayed());
  const Json stored_both = Json::array({Json::array({"assistant", first}), Json::array({"assistant", second})});
  EXPECT_EQ(stored_messages(conversation), stored_both);

  // Delete: off the gateway, the record retired, the conversation and its history kept.
  open_automation();
  wait_row_settled(id, "the job before its deletion", [](const Json&) { return true; });
  click_in_row(id, "cron-delete");
  const Json after = wait_row(id, "the row gone", [](const Json& r) { return r["shown"] == false; });
  EXPECT_TRUE(after["error"].is_null()) << after;
  const bool off_the_gateway = gateway_job(id).is_null();
  EXPECT_TRUE(off_the_gateway) << "cron.list still shows " << id;
  if (off_the_gateway) gone(id);
  const Json retired = output_record(id);
  ASSERT_TRUE(retired.is_object()) << "the record of " << id << " is gone";
  EXPECT_TRUE(retired["retiredAtMs"].is_number() && retired["retiredAtMs"].get<double>() > 0) << retired;
  EXPECT_EQ(retired["conversationId"], conversation) << retired;
  const Json kept = stored_conversation(conversation);
  ASSERT_TRUE(kept.is_object()) << conversation << " is no longer listed";
  EXPECT_EQ(kept.value("message_count", 0), 2) << kept;
  EXPECT_EQ(stored_messages(conversation), stored_both);
}

}  // namespace
