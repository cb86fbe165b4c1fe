// Updating an existing job from a confirmed proposal against a scripted gateway, on a real
// database file: what is sent, what the output record becomes, and what each failure leaves.
#include "vel/ccron/update_job.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cron_fixture.hpp"

namespace vel::ccron {
namespace {

using cron::test::Json;
using cron::test::SentRequest;
using Strings = std::vector<std::string>;

// Drives update_managed_cron_job with canned gateway replies and compares three things: the patch
// sent as cron.update, the caller's result, and the output records left in the store. A test seeds
// a tracked job with insert_bound where it needs one, sets the replies, runs the update, then
// reads the store back. The replies have to be in place before the update, which asks the gateway
// about runs as well as sending the change. The two refusals here stand for a gateway without
// cron.runs and one that rejects the patch.
const Result<Json> kRunsUnknown =
    fail(CoreError::request_refused({{"code", "INVALID_REQUEST"}, {"message", "unknown method: cron.runs"}}));
const Result<Json> kUpdateRefused =
    fail(CoreError::request_refused({{"code", "INVALID_REQUEST"}, {"message", "invalid cron.update params"}}));

// Sets no model, thinking, description, timeout or output mode, so the tests see how unset values
// are sent and override just the field they are about.
cron::ManagedTaskSpec water_task(std::string agent = "main") {
  cron::ManagedTaskSpec task;
  task.name = "喝水提醒";
  task.schedule = {{"kind", "cron"}, {"expr", "0 8 * * *"}, {"tz", "Asia/Shanghai"}};
  task.agent_id = std::move(agent);
  task.message = "提醒我喝水";
  return task;
}

class JobUpdate : public ::testing::Test, protected cron::test::CronFixture {
 protected:
  // Replies are chosen by method name and captured by value, since the handler outlives this call.
  // A method outside the three gets an error, so an unforeseen request shows up in the update's
  // result.
  void script(Result<Json> runs, Result<Json> update) {
    gateway->answer([runs, update](const SentRequest& r) -> Result<Json> {
      if (r.method == "cron.runs") return runs;
      if (r.method == "cron.list") return Json{{"jobs", Json::array()}};
      if (r.method == "cron.update") return update;
      return fail(CoreError::internal("unexpected " + r.method));
    });
  }
  // Folds the outcome into one string, so a single comparison covers it: the error's text, the
  // record as shown, or "no record" for an update that succeeded without keeping one.
  std::string update(std::string job_id, cron::ManagedTaskSpec task) {
    auto r = cron::test::await(update_managed_cron_job(context(), std::move(job_id), std::move(task)));
    if (!r) return r.error().display();
    return r->output_job ? cron::test::show(*r->output_job) : "no record";
  }
  Strings records() { return cron::test::show(cron::test::await(conversation::list_output_jobs(store()))); }
  Strings pending() { return cron::test::show(cron::test::await(conversation::pending_output_routes(store()))); }
  Strings unbound() { return cron::test::show(cron::test::await(conversation::unbound_output_jobs(store()))); }
};

TEST_F(JobUpdate, ATrackedJobGetsEverySettingAndTheNextRouteVersion) {
  // The record starts at version 1, so the update must come back with v=2 under the same session
  // key.
  insert_bound("agent:main:a", "job-a", 1);
  script(Json{{"entries", Json::array()}}, Json{{"id", "job-a"}});
  EXPECT_EQ(update("job-a", water_task()), "agent:main:a job=job-a v=2 main|-|-|-");
  const auto sent = gateway->sent("cron.update");
  ASSERT_EQ(sent.size(), 1u);
  const Json& patch = sent[0].params["patch"];
  EXPECT_EQ(sent[0].params["id"], "job-a");
  EXPECT_EQ(patch["name"], "喝水提醒");
  EXPECT_EQ(patch["sessionTarget"], "session:agent:main:a");
  // What the proposal leaves out is cleared, as the gateway takes it.
  EXPECT_TRUE(patch["payload"]["model"].is_null() && patch["payload"].contains("model")) << patch;
  EXPECT_TRUE(patch["payload"]["thinking"].is_null() && patch["payload"].contains("thinking")) << patch;
  // The description is cleared with an empty string, whereas model and thinking are cleared with
  // an explicit null.
  EXPECT_EQ(patch["description"], "");
  // The stored name follows the proposal once the gateway has accepted; the failure cases below
  // check that it stays put otherwise.
  EXPECT_EQ(cron::test::await(conversation::output_job_by_job_id(store(), "job-a")).value()->task_name, "喝水提醒");
}

TEST_F(JobUpdate, AnUntrackedJobIsTakenOverIntoASessionOfItsAgent) {
  script(Json{{"entries", Json::array()}}, Json{{"id", "job-u"}});
  const std::string taken = update("job-u", water_task());
  // The session key is made up during the update, so only its agent prefix and the text after it
  // can be fixed. A job with no earlier record starts at v=1.
  EXPECT_TRUE(taken.starts_with("agent:main:") && taken.ends_with(" job=job-u v=1 main|-|-|-")) << taken;
  const Json patch = gateway->sent("cron.update").at(0).params["patch"];
  // The shown record begins with the session key, so the text up to the first space is what the
  // patch must target.
  EXPECT_EQ(patch["sessionTarget"], "session:" + taken.substr(0, taken.find(' ')));
  EXPECT_EQ(unbound(), Strings{});
}

TEST_F(JobUpdate, RefusalsBeforeAnythingIsSent) {
  insert_bound("agent:main:a", "job-a", 1);
  script(Json{{"entries", Json::array()}}, Json{{"id", "job-a"}});
  // The seeded record belongs to agent main, and a tracked job cannot move to another agent by an
  // update.
  EXPECT_EQ(update("job-a", water_task("writer")),
            "internal error: changing the execution agent of an existing managed task requires creating a new task");
  cron::ManagedTaskSpec zero = water_task();
  zero.timeout_seconds = 0;
  EXPECT_EQ(update("job-a", zero), "internal error: cron schedule or timeout is invalid");
  // Both refusals come before any route is left pending, so there is nothing to undo at the
  // gateway or in the store.
  EXPECT_TRUE(gateway->sent("cron.update").empty());
  EXPECT_EQ(pending(), Strings{});

  // A gateway without run reports: only an untracked job whose results go nowhere.
  script(kRunsUnknown, Json{{"id", "x"}});
  // job-a has an output record, so its update needs run reports and is turned down when cron.runs
  // is unknown.
  EXPECT_EQ(update("job-a", water_task()), "internal error: the connected OpenClaw does not support managed Cron updates");
  cron::ManagedTaskSpec silent = water_task();
  silent.output.mode = cron::CronOutputMode::None;
  EXPECT_EQ(update("job-free", silent), "no record");
  const auto sent = gateway->sent("cron.update");
  // The list covers the whole test, so a count of one also proves that the refused job-a updates
  // never reached cron.update.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].params["id"], "job-free");
  EXPECT_EQ(sent[0].params["patch"]["sessionTarget"], "isolated");
}

TEST_F(JobUpdate, WhatEachCronUpdateFailureLeaves) {
  struct Case {
    const char* name;
    Result<Json> reply;
    std::string error;
    // True when the gateway may have applied the change although no answer came. A refusal settles
    // the matter and the staged route is removed; after a time-out it has to stay, because the
    // outcome is unknown.
    bool left_pending;
  };
  const std::vector<Case> cases = {
      {"refused", kUpdateRefused,
       R"(backend error (0): {"code":"INVALID_REQUEST","message":"invalid cron.update params"})", false},
      {"time-out", fail(CoreError::backend_unreachable("cron.update timed out after 30s")),
       "backend unreachable: cron.update timed out after 30s", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own store and gateway, so a route left pending by the time-out cannot be
    // counted in another case.
    cron::test::CronFixture fresh;
    fresh.insert_bound("agent:main:t", "job-t", 1);
    fresh.gateway->answer([&](const SentRequest& r) -> Result<Json> {
      if (r.method == "cron.runs") return Json{{"entries", Json::array()}};
      if (r.method == "cron.list") return Json{{"jobs", Json::array()}};
      return c.reply;
    });
    auto tracked = cron::test::await(update_managed_cron_job(fresh.context(), "job-t", water_task()));
    ASSERT_FALSE(tracked);
    EXPECT_EQ(tracked.error().display(), c.error);
    // For the tracked job the staged route is version 2 on top of the seeded 1: gone after a
    // refusal, still listed after a time-out.
    EXPECT_EQ(cron::test::show(cron::test::await(conversation::pending_output_routes(fresh.store()))),
              c.left_pending ? Strings{"agent:main:t job=job-t v=2 main|-|-|-"} : Strings{});
    // The record keeps its name until an update is known to have happened.
    EXPECT_EQ(cron::test::await(conversation::output_job_by_job_id(fresh.store(), "job-t")).value()->task_name,
              "task agent:main:t");
    auto untracked = cron::test::await(update_managed_cron_job(fresh.context(), "job-u", water_task()));
    ASSERT_FALSE(untracked);
    // An untracked job has no earlier record to fall back on, so what a time-out leaves is one
    // new, unbound record; a refusal leaves none.
    EXPECT_EQ(cron::test::await(conversation::unbound_output_jobs(fresh.store())).value().size(),
              c.left_pending ? 1u : 0u);
  }
}

}  // namespace
}  // namespace vel::ccron
