// Re-routing a job's results against a scripted gateway, on a real database file.
#include "vel/cron/update.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cron_fixture.hpp"

namespace vel::cron {
namespace {

using test::Json;
using test::SentRequest;
using Strings = std::vector<std::string>;

// Spaces and capitals are deliberate: the record and the request must both carry the normalised
// `dingtalk-connector` and `user:1`.
const CronOutputConfig kExternal{CronOutputMode::External, " DingTalk-Connector ", std::nullopt, " user:1 "};
const CronOutputConfig kNone{CronOutputMode::None, std::nullopt, std::nullopt, std::nullopt};
// Has the same code as the refusal below and differs only in its message, so the code alone cannot
// tell a missing method from rejected parameters.
const Result<Json> kUnknownRuns =
    fail(CoreError::request_refused({{"code", "INVALID_REQUEST"}, {"message", "unknown method: cron.runs"}}));
const Result<Json> kRefused =
    fail(CoreError::request_refused({{"code", "INVALID_REQUEST"}, {"message", "invalid cron.update params"}}));

class CronUpdate : public ::testing::Test, protected test::CronFixture {
 protected:
  // Takes separate replies for the sync that reads runs and for the update itself. Any other
  // method gets an error naming it, so an unplanned request shows up in the compared text.
  void script(Result<Json> runs, Result<Json> update) {
    gateway->answer([runs, update](const SentRequest& r) -> Result<Json> {
      if (r.method == "cron.runs") return runs;
      if (r.method == "cron.update") return update;
      return fail(CoreError::internal("unexpected " + r.method));
    });
  }
  // Gives the error text, `null` for a success that leaves the job without a record, or the job's
  // record as text. The task name is padded so that trimming can be seen in a stored record.
  std::string update(std::string job_id, CronOutputConfig output) {
    auto r = test::await(update_managed_cron_output(context(), {std::move(job_id), " Report ", std::move(output)}));
    if (!r) return r.error().display();
    return *r ? test::show(**r) : "null";
  }
  // Three separate views of the store: bound jobs with their current route, route changes still
  // awaiting an outcome, and new records not yet bound to a job. A failed update is judged by
  // which of them it leaves filled.
  Strings records() { return test::show(test::await(conversation::list_output_jobs(store()))); }
  Strings pending() { return test::show(test::await(conversation::pending_output_routes(store()))); }
  Strings unbound() { return test::show(test::await(conversation::unbound_output_jobs(store()))); }
};

TEST_F(CronUpdate, ATrackedJobGetsTheNextRouteVersion) {
  insert_bound("agent:main:a", "job-a", 1);
  script(Json{{"entries", Json::array()}}, Json{{"id", "job-a"}});
  now = 5000;
  EXPECT_EQ(update(" job-a ", kExternal), "agent:main:a job=job-a v=2 external|dingtalk-connector|-|user:1");
  const auto sent = gateway->sent("cron.update");
  ASSERT_EQ(sent.size(), 1u);
  // The whole patch is compared. Fields without a value are sent as explicit nulls, and the
  // session target names the conversation from the job's record.
  EXPECT_EQ(sent[0].params, Json::parse(R"({"id":"job-a","patch":{"agentId":"main",)"
                                        R"("sessionTarget":"session:agent:main:a","delivery":{"mode":"announce",)"
                                        R"("channel":"dingtalk-connector","accountId":null,"to":"user:1",)"
                                        R"("threadId":null,"bestEffort":true,"completionDestination":null,)"
                                        R"("failureDestination":null}}})"));
  // The new version takes effect at the current clock, 5000, so earlier runs keep the route they
  // had.
  EXPECT_EQ(test::await(conversation::output_job_by_job_id(store(), "job-a")).value()->route_effective_at_ms, 5000);

  // Back to the conversation: the earlier delivery is cleared on the gateway.
  EXPECT_EQ(update("job-a", {}), "agent:main:a job=job-a v=3 main|-|-|-");
  // Two updates have been sent by now, and the last one is meant. The gateway is told mode `none`
  // although the record says main: results for the conversation do not use the gateway's delivery.
  const Json delivery = gateway->sent("cron.update").back().params["patch"]["delivery"];
  EXPECT_EQ(delivery["mode"], "none");
  EXPECT_TRUE(delivery["channel"].is_null() && delivery["accountId"].is_null() && delivery["to"].is_null());
}

// The agent is taken from the conversation id, not from the request: `agent:ops.eu-1:x` gives
// `ops.eu-1`. An id that does not have this form gives no agent, and the patch then leaves the
// field out.
TEST_F(CronUpdate, TheJobKeepsTheAgentItsRecordNames) {
  struct Case {
    const char* name;
    std::optional<std::string> conversation;  // the job's record; none: an untracked job
    Json agent;                               // the patch's agentId; null: none sent
  };
  const std::vector<Case> cases = {
      {"tracked, of agent writer", "agent:writer:w", "writer"},
      {"tracked, of agent main", "agent:main:m", "main"},
      {"tracked, agent id with a dot and a dash", "agent:ops.eu-1:x", "ops.eu-1"},
      {"untracked, taken over under main", std::nullopt, "main"},
      {"tracked, a conversation naming no agent", "legacy-conversation", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CronFixture fresh;
    // The untracked case starts with an empty store, so the update has to create the record
    // itself.
    if (c.conversation) fresh.insert_bound(*c.conversation, "job-1", 1);
    fresh.gateway->answer([](const SentRequest& r) -> Result<Json> {
      if (r.method == "cron.runs") return Json{{"entries", Json::array()}};
      return Json{{"id", "job-1"}};
    });
    auto routed = test::await(update_managed_cron_output(fresh.context(), {"job-1", "Report", kExternal}));
    ASSERT_TRUE(routed) << routed.error();
    const auto sent = fresh.gateway->sent("cron.update");
    ASSERT_EQ(sent.size(), 1u);
    const Json& patch = sent[0].params["patch"];
    // The key is tested first so that a missing `agentId` becomes a JSON null, which is what the
    // table holds for none sent.
    EXPECT_EQ(patch.contains("agentId") ? patch["agentId"] : Json(), c.agent) << patch;
    ASSERT_TRUE(*routed);
    if (c.conversation) {
      EXPECT_EQ((*routed)->conversation_id, *c.conversation);
      EXPECT_EQ(patch["sessionTarget"], "session:" + *c.conversation);
    } else {
      // The rest of a new conversation id is generated, so only its start can be compared.
      EXPECT_TRUE((*routed)->conversation_id.starts_with("agent:main:")) << (*routed)->conversation_id;
    }
  }
}

// A refusal is a definite no, so what was prepared is dropped. After a time-out or a cancellation
// the gateway may or may not have applied the change, so the prepared state must stay until that
// is known.
TEST_F(CronUpdate, WhatEachCronUpdateFailureLeaves) {
  struct Case {
    const char* name;
    Result<Json> reply;
    std::string error;
    bool pending_left;
  };
  const std::vector<Case> cases = {
      {"refused", kRefused,
       R"(backend error (0): {"code":"INVALID_REQUEST","message":"invalid cron.update params"})", false},
      {"time-out", fail(CoreError::backend_unreachable("cron.update timed out after 30s")),
       "backend unreachable: cron.update timed out after 30s", true},
      {"cancelled", fail(CoreError::cancelled()), "cancelled", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CronFixture fresh;
    fresh.insert_bound("agent:main:t", "job-t", 1);
    fresh.gateway->answer([&](const SentRequest& r) -> Result<Json> {
      if (r.method == "cron.runs") return Json{{"entries", Json::array()}};
      if (r.method == "cron.list") return Json{{"jobs", Json::array()}};  // settles nothing young
      return c.reply;
    });
    auto untracked = test::await(update_managed_cron_output(fresh.context(), {"job-u", "U", {}}));
    ASSERT_FALSE(untracked);
    EXPECT_EQ(untracked.error().display(), c.error);
    // For an untracked job the prepared state is a record without a binding; one is left when the
    // outcome is uncertain, none after a refusal.
    EXPECT_EQ(test::await(conversation::unbound_output_jobs(fresh.store())).value().size(), c.pending_left ? 1u : 0u);
    auto tracked = test::await(update_managed_cron_output(fresh.context(), {"job-t", "T", kNone}));
    ASSERT_FALSE(tracked);
    EXPECT_EQ(tracked.error().display(), c.error);
    // For a tracked job it is the next route, version 2, held apart from the current one.
    EXPECT_EQ(test::show(test::await(conversation::pending_output_routes(fresh.store()))),
              c.pending_left ? Strings{"agent:main:t job=job-t v=2 none|-|-|-"} : Strings{});
    // Whatever the failure, the current route stays at version 1, and the unbound record of
    // `job-u` is not among the listed jobs.
    EXPECT_EQ(test::show(test::await(conversation::list_output_jobs(fresh.store()))),
              Strings{"agent:main:t job=job-t v=1 main|-|-|-"});
  }
}

TEST_F(CronUpdate, AnUntrackedJobGetsARecordOfItsOwn) {
  script(Json{{"entries", Json::array()}}, Json{{"id", "job-x"}});
  now = 7000;
  const std::string answered = update("job-x", kNone);
  ASSERT_TRUE(answered.starts_with("agent:main:")) << answered;
  // The shown record begins with its conversation id, so the text up to the first space is the new
  // key.
  const std::string key = answered.substr(0, answered.find(' '));
  // `agent:main:` has 11 characters, which leaves 36 for the generated part.
  EXPECT_EQ(key.size(), 11u + 36u);
  EXPECT_EQ(answered, key + " job=job-x v=1 none|-|-|-");
  // The request already names the new conversation, so its key has to be chosen before the gateway
  // is asked.
  EXPECT_EQ(gateway->sent("cron.update").at(0).params["patch"]["sessionTarget"], "session:" + key);
  auto record = test::await(conversation::output_job_by_job_id(store(), "job-x")).value();
  EXPECT_EQ(record->task_name, "Report");
  EXPECT_EQ(record->created_at_ms, 7000);
  // Once the gateway has accepted, the record is bound to the job and nothing stays unbound.
  EXPECT_EQ(unbound(), Strings{});
}

TEST_F(CronUpdate, RefusalsBeforeAnythingIsSent) {
  insert_bound("agent:main:r", "job-r", 1);
  // Retiring and then settling with true makes the retirement final. The record remains, with time
  // 10, and that is why the job is refused instead of being taken over as an untracked one.
  ASSERT_TRUE(test::await(conversation::retire_output_job(store(), "job-r", 10)));
  ASSERT_TRUE(test::await(conversation::settle_output_retirement(store(), "job-r", 10, true)));
  insert_bound("agent:main:a", "job-a", 2);
  script(Json{{"entries", Json::array()}}, Json{{"id", "x"}});
  EXPECT_EQ(update("job-r", kNone), "internal error: cron output job is not managed");
  // An id of 513 characters is past the limit and fails the text check before any request.
  EXPECT_EQ(update(std::string(513, 'j'), kNone), "internal error: invalid cron job id");
  EXPECT_TRUE(gateway->sent("cron.update").empty());

  // A gateway that cannot report runs takes only an untracked job going nowhere.
  script(kUnknownRuns, Json{{"id", "x"}});
  const std::string upgrade = "internal error: " + std::string(kUpgradeToReroute);
  // A tracked job is refused even when its new route is none, and an untracked one when its
  // results should go to a conversation.
  EXPECT_EQ(update("job-a", kNone), upgrade);
  EXPECT_EQ(update("job-u", {}), upgrade);
  EXPECT_TRUE(gateway->sent("cron.update").empty());
  // Success without a record: nothing has to be imported for this job, so none is made. The patch
  // is the short form, with no agent and no session target.
  EXPECT_EQ(update("job-u", kNone), "null");
  EXPECT_EQ(gateway->sent("cron.update").at(0).params,
            Json::parse(R"({"id":"job-u","patch":{"delivery":{"mode":"none"}}})"));
  // Neither the refusals nor the accepted update changed the store: both versions are still 1, and
  // `job-u` does not appear.
  EXPECT_EQ(records(),
            (Strings{"agent:main:r job=job-r v=1 main|-|-|- retired=10", "agent:main:a job=job-a v=1 main|-|-|-"}));
}

}  // namespace
}  // namespace vel::cron
