// The record change made around one cron.update, against a scripted gateway on a real database
// file: what a taken, a refused and an unknown outcome leave in the store, for both changes.
#include "vel/cron/record_change.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cron_fixture.hpp"

namespace vel::cron {
namespace {

using test::Json;
using test::SentRequest;
using Strings = std::vector<std::string>;

const CronOutputConfig kDingTalk{CronOutputMode::External, "dingtalk-connector", std::nullopt, "user:1"};

// The params name the conversation the change puts the job in, so the test sees which one it was.
UpdateParams params_for(std::string job_id) {
  return [job_id](std::string_view conversation_id) {
    return Json{{"id", job_id}, {"patch", {{"sessionTarget", "session:" + std::string(conversation_id)}}}};
  };
}

struct OutcomeCase {
  const char* name;
  Result<Json> reply;
  UpdateOutcome outcome;
};

const std::vector<OutcomeCase>& outcome_cases() {
  static const std::vector<OutcomeCase> cases = {
      {"reply", Json{{"id", "job"}}, UpdateOutcome::taken},
      {"empty reply", Json(), UpdateOutcome::taken},
      {"gateway refusal",
       fail(CoreError::request_refused({{"code", "INVALID_REQUEST"}, {"message", "invalid cron.update params"}})),
       UpdateOutcome::refused},
      {"admin scope", fail(CoreError::admin_scope_required()), UpdateOutcome::refused},
      {"internal", fail(CoreError::internal("bad reply")), UpdateOutcome::refused},
      {"time-out", fail(CoreError::backend_unreachable("cron.update timed out after 30s")), UpdateOutcome::unknown},
      {"connection gone", fail(CoreError::backend_unreachable("gateway worker closed")), UpdateOutcome::unknown},
      {"cancelled", fail(CoreError::cancelled()), UpdateOutcome::unknown},
  };
  return cases;
}

TEST(CronUpdateOutcome, OnlyALostAnswerLeavesTheOutcomeOpen) {
  for (const auto& c : outcome_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(update_outcome(c.reply), c.outcome);
  }
}

// Each outcome, through both changes on one fresh store: a tracked job re-routed (route version
// 2 over version 1) and an untracked one taken under a record of its own.
TEST(CronRecordChange, WhatEachOutcomeLeavesInTheStore) {
  for (const auto& c : outcome_cases()) {
    SCOPED_TRACE(c.name);
    test::CronFixture f;
    f.insert_bound("agent:main:t", "job-t", 1);
    f.gateway->answer([&](const SentRequest&) { return c.reply; });
    const auto failure = c.reply ? std::string() : c.reply.error().display();

    auto rerouted = test::await(reroute_tracked_job(f.context(), "job-t", kDingTalk, 50, params_for("job-t")));
    auto taken = test::await(
        take_untracked_job(f.context(), "job-u", "agent:main:u", "Report", CronOutputConfig{}, 60, params_for("job-u")));

    const auto sent = f.gateway->sent("cron.update");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].params["patch"]["sessionTarget"], "session:agent:main:t");
    EXPECT_EQ(sent[1].params["patch"]["sessionTarget"], "session:agent:main:u");
    const auto records = test::show(test::await(conversation::list_output_jobs(f.store())));
    const auto pending = test::show(test::await(conversation::pending_output_routes(f.store())));
    const auto unbound = test::await(conversation::unbound_output_jobs(f.store()));
    ASSERT_TRUE(unbound) << unbound.error();

    switch (c.outcome) {
      case UpdateOutcome::taken:
        ASSERT_TRUE(rerouted) << rerouted.error();
        EXPECT_EQ(rerouted->reply, *c.reply);
        EXPECT_EQ(rerouted->conversation_id, "agent:main:t");
        EXPECT_EQ(rerouted->version, 2);
        ASSERT_TRUE(taken) << taken.error();
        EXPECT_EQ(*taken, *c.reply);
        EXPECT_EQ(records, (Strings{"agent:main:t job=job-t v=2 external|dingtalk-connector|-|user:1",
                                    "agent:main:u job=job-u v=1 main|-|-|-"}));
        EXPECT_EQ(pending, Strings{});
        EXPECT_TRUE(unbound->empty());
        break;
      case UpdateOutcome::refused:
        ASSERT_FALSE(rerouted);
        EXPECT_EQ(rerouted.error().display(), failure);
        ASSERT_FALSE(taken);
        EXPECT_EQ(taken.error().display(), failure);
        EXPECT_EQ(records, Strings{"agent:main:t job=job-t v=1 main|-|-|-"});
        EXPECT_EQ(pending, Strings{});
        EXPECT_TRUE(unbound->empty());
        break;
      case UpdateOutcome::unknown:
        ASSERT_FALSE(rerouted);
        EXPECT_EQ(rerouted.error().display(), failure);
        ASSERT_FALSE(taken);
        EXPECT_EQ(taken.error().display(), failure);
        // Left for reconcile_managed_jobs: the old route still in force, the new one pending,
        // the new record unbound.
        EXPECT_EQ(records, Strings{"agent:main:t job=job-t v=1 main|-|-|-"});
        EXPECT_EQ(pending, Strings{"agent:main:t job=job-t v=2 external|dingtalk-connector|-|user:1"});
        ASSERT_EQ(unbound->size(), 1u);
        EXPECT_EQ(unbound->at(0).conversation_id, "agent:main:u");
        EXPECT_EQ(unbound->at(0).task_name, "Report");
        break;
    }
  }
}

// A change the store refuses sends nothing: a job with no active record cannot be re-routed,
// and a session that already has a record cannot take a second one.
TEST(CronRecordChange, AStoreRefusalSendsNothing) {
  test::CronFixture f;
  f.insert_bound("agent:main:t", "job-t", 1);
  f.gateway->answer([](const SentRequest&) -> Result<Json> { return Json{{"id", "job"}}; });

  auto rerouted = test::await(reroute_tracked_job(f.context(), "job-x", kDingTalk, 50, params_for("job-x")));
  ASSERT_FALSE(rerouted);
  EXPECT_EQ(rerouted.error().display(), "internal error: " + std::string(conversation::kJobNotManaged));
  auto taken = test::await(
      take_untracked_job(f.context(), "job-u", "agent:main:t", "Report", CronOutputConfig{}, 60, params_for("job-u")));
  EXPECT_FALSE(taken);
  EXPECT_TRUE(f.gateway->sent().empty());
  EXPECT_EQ(test::show(test::await(conversation::list_output_jobs(f.store()))),
            Strings{"agent:main:t job=job-t v=1 main|-|-|-"});
}

}  // namespace
}  // namespace vel::cron
