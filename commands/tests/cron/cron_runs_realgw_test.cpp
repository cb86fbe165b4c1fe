// A managed job's runs end to end against the real gateway on the local port and the fake
// model service: runs started with cron.run, imported by sync_cron_outputs, re-routed,
// answered by latest_cron_output_result, and the job removed.
#include <algorithm>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "local_gateway.hpp"
#include "vel/conversation/messages.hpp"
#include "vel/cron/context.hpp"
#include "vel/platform/memory_credential_store.hpp"

namespace vel::commands {
namespace {

using Json = nlohmann::json;

const std::string kRunFailed = "\u4efb\u52a1\u6267\u884c\u5931\u8d25\u3002\n\u539f\u56e0\uff1a";

class CronRunsRealGateway : public test::InMemoryGatewaySuite {
 protected:
  static void SetUpTestSuite() {
    test::InMemoryGatewaySuite::SetUpTestSuite();
    // The gateway starts its scheduler a moment after it says it is ready, and marks a run that
    // began before then "interrupted by gateway restart": no run is started until it has.
    for (int i = 0; gw_ && i < 600 && gw_->log_text().find("cron: started") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  Json ok(std::string_view name, Json args = Json::object()) {
    auto r = h_->run(name, std::move(args));
    if (!r) throw std::runtime_error(std::string(name) + ": " + r.error().display());
    return Json::parse(r->dump());
  }
  Json gateway(std::string method, Json params) {
    auto r = h_->await([ctx = cron::cron_context(h_->client()), method, params](CoreClient) {
      return ctx.request(method, params);
    });
    if (!r) throw std::runtime_error(method + ": " + r.error().display());
    return *r;
  }
  // A yearly job (it runs only when told to) with its results in its conversation.
  Json create(const std::string& name) {
    const Json input = {
        {"name", name}, {"schedule", {{"kind", "cron"}, {"expr", "0 0 1 1 *"}}}, {"message", "Report please"}};
    return ok("create_managed_cron", {{"input", input}})["outputJob"];
  }
  std::size_t finished_runs(const std::string& id) {
    const Json page = gateway("cron.runs", {{"scope", "job"}, {"id", id}, {"limit", 200}, {"sortDir", "desc"}});
    std::size_t n = 0;
    for (const Json& e : page.value("entries", Json::array()))
      if (e.value("action", "finished") == "finished" && e.contains("status")) ++n;
    return n;
  }
  // cron.run answers at once (the run is queued); waits until the gateway logs it finished.
  void run_once(const std::string& id) {
    const std::size_t before = finished_runs(id);
    const Json started = gateway("cron.run", {{"id", id}});
    ASSERT_EQ(started.value("enqueued", false), true) << started;
    for (int i = 0; i < 1200 && finished_runs(id) == before; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(finished_runs(id), before + 1) << "the run did not finish";
  }
  std::vector<conversation::Message> messages(const std::string& conversation) {
    auto r = h_->await([conversation](CoreClient c) { return conversation::list_messages(c->store, conversation); });
    if (!r) throw std::runtime_error(r.error().display());
    return *r;
  }
  Json reroute(const std::string& id, Json output) {
    return ok("update_managed_cron_output",
              {{"input", {{"jobId", id}, {"taskName", "Morning report"}, {"output", std::move(output)}}}});
  }

};

TEST_F(CronRunsRealGateway, RunsAreImportedOnceRoutedByTheirTimeAndOutliveTheJob) {
  // An older job deleted on the gateway behind the program's back: it comes first in every
  // synchronisation and must not hold up the others.
  const Json gone = create("Deleted elsewhere");
  gateway("cron.remove", {{"id", gone["jobId"]}});

  const Json record = create("Morning report");
  const std::string id = record["jobId"];
  const std::string conversation = record["conversationId"];
  model_->set_script({.reply = "Sunny, 21 degrees."});
  run_once(id);

  Json synced = ok("sync_cron_outputs");
  EXPECT_EQ(synced["imported"], 1) << synced;
  EXPECT_EQ(synced["conversationIds"], Json::array({conversation})) << synced;
  EXPECT_FALSE(synced.contains("operationalError")) << synced;
  EXPECT_EQ(ok("sync_cron_outputs")["imported"], 0);
  auto history = messages(conversation);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(conversation::role_name(history[0].role), "assistant");
  EXPECT_EQ(history[0].content, "Sunny, 21 degrees.");
  const Json latest = ok("latest_cron_output_result", {{"jobId", " " + id + " "}});
  EXPECT_EQ(latest["messageId"], synced["messageIds"][0]);
  EXPECT_EQ(latest["content"], "Sunny, 21 degrees.");

  // Routed nowhere: the run is recorded as skipped, no message.
  EXPECT_EQ(reroute(id, {{"mode", "none"}})["routeVersion"], 2);
  run_once(id);
  synced = ok("sync_cron_outputs");
  EXPECT_EQ(synced["imported"], 0) << synced;
  EXPECT_EQ(synced["skipped"], 1) << synced;
  EXPECT_EQ(messages(conversation).size(), 1u);

  // Back into the conversation; a model failure arrives as the run's error text.
  const Json back = reroute(id, {{"mode", "main"}});
  EXPECT_EQ(back["routeVersion"], 3);
  EXPECT_EQ(back["conversationId"], conversation);
  model_->set_script({.error = vel::testing::ModelError{}});
  run_once(id);
  synced = ok("sync_cron_outputs");
  EXPECT_EQ(synced["imported"], 1) << synced;
  history = messages(conversation);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_TRUE(history[1].content.starts_with(kRunFailed)) << history[1].content;
  EXPECT_EQ(ok("latest_cron_output_result", {{"jobId", id}})["content"], history[1].content);

  // Removed: gone from the gateway, the conversation and its history stay.
  const Json removed = ok("remove_managed_cron", {{"jobId", id}});
  EXPECT_EQ(removed["removed"], true) << removed;
  EXPECT_TRUE(removed["job"].is_object()) << removed;
  EXPECT_FALSE(removed.contains("operationalError")) << removed;
  const Json jobs = gateway("cron.list", {{"includeDisabled", true}})["jobs"];
  for (const Json& job : jobs) EXPECT_NE(job.value("id", ""), id);
  EXPECT_EQ(messages(conversation).size(), 2u);
  EXPECT_EQ(ok("latest_cron_output_result", {{"jobId", id}})["content"], history[1].content);
  const Json again = ok("remove_managed_cron", {{"jobId", id}});
  EXPECT_EQ(again["removed"], false);
  EXPECT_EQ(again["operationalError"],
            "begin managed cron retirement: internal error: cron output job is not active or managed");
}

TEST_F(CronRunsRealGateway, AnUntrackedJobIsTakenUnderARecordOfItsOwn) {
  const Json job = gateway("cron.add", {{"name", "Made elsewhere"},
                                        {"schedule", {{"kind", "cron"}, {"expr", "0 0 1 1 *"}}},
                                        {"sessionTarget", "isolated"},
                                        {"wakeMode", "next-heartbeat"},
                                        {"payload", {{"kind", "agentTurn"}, {"message", "Hi"}}},
                                        {"delivery", {{"mode", "none"}}}});
  const std::string id = job["id"];
  const Json record = reroute(id, {{"mode", "main"}});
  EXPECT_EQ(record["jobId"], id);
  EXPECT_EQ(record["routeVersion"], 1);
  EXPECT_EQ(record["taskName"], "Morning report");
  const std::string key = record["conversationId"];
  EXPECT_TRUE(key.starts_with("agent:main:")) << key;
  const Json listed = gateway("cron.list", {{"includeDisabled", true}});
  const Json& jobs = listed["jobs"];
  const auto listed_job =
      std::find_if(jobs.begin(), jobs.end(), [&](const Json& j) { return j.value("id", "") == id; });
  ASSERT_NE(listed_job, jobs.end()) << listed;
  EXPECT_EQ((*listed_job)["sessionTarget"], "session:" + key) << *listed_job;

  // An announce to a channel the gateway does not have is refused, and the version goes.
  auto refused = h_->run("update_managed_cron_output",
                         {{"input",
                           {{"jobId", id},
                            {"taskName", "Morning report"},
                            {"output", {{"mode", "external"}, {"channel", "no-such-channel"}, {"target", "x"}}}}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(reroute(id, {{"mode", "none"}})["routeVersion"], 2);
}

}  // namespace
}  // namespace vel::commands
