// Creating a managed job against a scripted gateway, on a real database file.
#include "vel/cron/create.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <regex>
#include <string>
#include <vector>

#include "cron_fixture.hpp"
#include "vel/cron/reconcile.hpp"

namespace vel::cron {
namespace {

using test::Json;
using test::SentRequest;
using Strings = std::vector<std::string>;

// A cron.runs reply with no runs in it. It is enough for the probe, which needs to learn that the
// gateway knows the method.
const Json kEntries = {{"entries", Json::array()}};
// "agent:main:" followed by a lower-case version 4 UUID: the third group starts with 4 and the
// fourth with 8, 9, a or b.
const std::regex kSessionKey("agent:main:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// The blanks around name and message let the tests see that they are trimmed. Two calls with the
// same output give equal requests, on which the tests of repeated creation rely.
ManagedTaskSpec spec_with(CronOutputConfig output) {
  return managed_task_spec(
      {" Digest ", Json{{"kind", "every"}, {"everyMs", 3600000}}, " Summarise ", std::move(output)});
}

class CronCreate : public ::testing::Test, protected test::CronFixture {
 protected:
  // cron.runs answers `runs`; cron.add answers `add` (given the request); cron.list lists what
  // cron.add was sent, under the id "job-lost".
  void script(Result<Json> runs, std::function<Result<Json>(const SentRequest&)> add) {
    gateway->answer([this, runs, add](const SentRequest& r) -> Result<Json> {
      if (r.method == "cron.runs") return runs;
      if (r.method == "cron.add") return add(r);
      if (r.method == "cron.list") {
        Json jobs = Json::array();
        // The jobs all get the same id, so this suits tests in which the list shows a single job.
        for (const auto& sent : gateway_sent_adds_) {
          Json job = sent.params;
          job["id"] = "job-lost";
          jobs.push_back(job);
        }
        return Json{{"jobs", jobs}};
      }
      return fail(CoreError::internal("unexpected " + r.method));
    });
  }
  // The copy is replaced in full each time with everything sent since the test began, so its last
  // element belongs to the latest create that got as far as cron.add.
  Result<CreateManagedCronResult> create(ManagedTaskSpec spec) {
    auto r = test::await(add_managed_cron_job(context(), std::move(spec)));
    gateway_sent_adds_ = gateway->sent("cron.add");
    return r;
  }
  // A record is listed here while it has no job id and moves to records() once it is bound. Both
  // print lines such as "<key> job=job-1 v=1 external|slack|-|C1", with "-" for a value that is
  // not set.
  Strings unbound() { return test::show(test::await(conversation::unbound_output_jobs(store()))); }
  Strings records() { return test::show(test::await(conversation::list_output_jobs(store()))); }

  std::vector<SentRequest> gateway_sent_adds_;
};

// Adds a field that was not in the request, so a test can tell that the gateway's whole reply is
// handed back and not a copy of what was sent.
Result<Json> echo_with_id(const SentRequest& r) {
  Json reply = r.params;
  reply["id"] = "job-1";
  reply["deliveryPreview"] = {{"label", "not requested"}};
  return reply;
}

// Follows one creation from start to end: probe, cron.add, then a record under the session key
// that was sent, carrying the id from the reply.
TEST_F(CronCreate, BindsTheRecordToTheNewJob) {
  script(kEntries, echo_with_id);
  auto created = create(spec_with({}));
  ASSERT_TRUE(created) << created.error();

  const auto adds = gateway->sent("cron.add");
  ASSERT_EQ(adds.size(), 1u);
  const Json& job = adds[0].params;
  const std::string session = job["sessionTarget"].get<std::string>();
  ASSERT_TRUE(session.starts_with("session:"));
  // "session:" has 8 characters; what follows is the key, which is also the record's conversation
  // id.
  const std::string key = session.substr(8);
  EXPECT_TRUE(std::regex_match(key, kSessionKey)) << key;
  // Compares the whole request, so an extra or missing field fails too. The session is pasted in
  // because its UUID is new each time.
  EXPECT_EQ(job, Json::parse(R"({"name":"Digest","schedule":{"kind":"every","everyMs":3600000},"agentId":"main",)"
                             R"("sessionTarget":")" +
                             session +
                             R"(","wakeMode":"next-heartbeat",)"
                             R"("payload":{"kind":"agentTurn","message":"Summarise"},"delivery":{"mode":"none"}})"));
  EXPECT_EQ(gateway->sent()[0].method, "cron.runs");  // the probe came first

  EXPECT_EQ(created->job, echo_with_id(adds[0]).value());
  ASSERT_TRUE(created->output_job);
  EXPECT_EQ(test::show(*created->output_job), key + " job=job-1 v=1 main|-|-|-");
  EXPECT_EQ(created->output_job->task_name, "Digest");
  EXPECT_EQ(created->output_job->created_at_ms, now);
  EXPECT_EQ(created->output_job->route_effective_at_ms, now);
  EXPECT_EQ(unbound(), Strings{});
  // No conversation yet: it comes with the first imported run.
  auto conversations = test::await(conversation::query_conversations(store()));
  ASSERT_TRUE(conversations);
  EXPECT_TRUE(conversations->empty());
}

TEST_F(CronCreate, TakesTheIdUnderJobIdToo) {
  script(kEntries, [](const SentRequest&) -> Result<Json> { return Json{{"jobId", "job-2"}}; });
  // The channel is trimmed and put in lower case, " Slack " to "slack". The target is trimmed but
  // keeps its case, " C1 " to "C1".
  auto created = create(spec_with({CronOutputMode::External, " Slack ", std::nullopt, " C1 "}));
  ASSERT_TRUE(created) << created.error();
  ASSERT_TRUE(created->output_job);
  EXPECT_EQ(created->output_job->job_id, "job-2");
  EXPECT_EQ(created->output_job->output, (CronOutputConfig{CronOutputMode::External, "slack", std::nullopt, "C1"}));
  EXPECT_EQ(gateway->sent("cron.add")[0].params["delivery"],
            Json::parse(R"({"mode":"announce","channel":"slack","to":"C1","bestEffort":true})"));
}

// The record stays when the gateway may have made the job: no usable id in the reply, a time-out,
// a lost connection or a cancellation. It is removed when the answer makes clear that no job
// exists, as with a refusal or a missing admin scope.
TEST_F(CronCreate, WhatEachCronAddFailureLeaves) {
  // The cause stands in full-width brackets, U+FF08 and U+FF09, after the fixed text.
  const auto unknown = [](std::string lost) {
    return "internal error: " + std::string(kCreateOutcomeUnknown) + "\uff08" + lost + "\uff09";
  };
  struct Case {
    const char* name;
    Result<Json> reply;
    std::string error;
    bool record_left;
  };
  const std::vector<Case> cases = {
      {"reply without an id", Json{{"ok", true}}, "internal error: OpenClaw cron.add returned no job id", true},
      {"reply with a blank id", Json{{"id", " "}}, "internal error: OpenClaw cron.add returned no job id", true},
      {"time-out", fail(CoreError::backend_unreachable("cron.add timed out after 30s")),
       unknown("backend unreachable: cron.add timed out after 30s"), true},
      {"connection gone", fail(CoreError::backend_unreachable("gateway connection closed")),
       unknown("backend unreachable: gateway connection closed"), true},
      {"cancelled", fail(CoreError::cancelled()), unknown("cancelled"), true},
      {"refused by the gateway",
       fail(CoreError::request_refused(
           {{"code", "INVALID_REQUEST"},
            {"message", "invalid cron.add params: delivery.channel is not a known channel"}})),
       R"(backend error (0): {"code":"INVALID_REQUEST","message":"invalid cron.add params: delivery.channel is not a known channel"})",
       false},
      {"no admin scope", fail(CoreError::admin_scope_required()), CoreError::admin_scope_required().display(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = c.reply;
    script(kEntries, [reply](const SentRequest&) { return reply; });
    auto created = create(spec_with({}));
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().display(), c.error);
    const Strings left = unbound();
    ASSERT_EQ(left.size(), c.record_left ? 1u : 0u);
    if (c.record_left) {
      // The list spans all cases so far, so the last entry is the one this case sent.
      const std::string key = gateway_sent_adds_.back().params["sessionTarget"].get<std::string>().substr(8);
      EXPECT_EQ(left[0], key + " job=- v=1 main|-|-|-");
      // Clears the waiting record, as it would otherwise hold back the next case, which makes the
      // same request.
      ASSERT_TRUE(test::await(conversation::delete_pending_output_job(store(), key)));
    }
    EXPECT_EQ(records(), Strings{});
  }
}

// The create fails, but its record waits without a job id. The next list brings in a job with the
// same session and output, and the record takes over its id, "job-lost", with its version still 1.
TEST_F(CronCreate, ALostReplyIsSettledByTheNextList) {
  script(kEntries, [](const SentRequest&) -> Result<Json> {
    return fail(CoreError::backend_unreachable("cron.add timed out after 30s"));
  });
  ASSERT_FALSE(create(spec_with({CronOutputMode::External, "Telegram", std::nullopt, "12345"})));
  ASSERT_EQ(unbound().size(), 1u);
  // The gateway did make the job (cron.list shows what cron.add was sent), its channel in lower
  // case as the gateway keeps it; the record, stored the same way, matches it.
  now += 10 * 60'000;
  const std::string key = gateway_sent_adds_.at(0).params["sessionTarget"].get<std::string>().substr(8);
  EXPECT_EQ(test::show(test::await(list_managed_cron_outputs(context()))),
            Strings{key + " job=job-lost v=1 external|telegram|-|12345"});
}

TEST_F(CronCreate, AnUnknownOutcomeIsSaidSoAndTheSameCreateWaitsForIt) {
  struct Case {
    const char* name;
    CoreError lost;
  };
  const std::vector<Case> cases = {
      {"time-out", CoreError::backend_unreachable("cron.add timed out after 30s")},
      {"connection gone after sending", CoreError::backend_unreachable("gateway connection closed")},
      {"cancelled", CoreError::cancelled()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own store and gateway, so a record left waiting by one cannot hold back
    // the next.
    test::CronFixture fresh;
    // Each cron.add makes a job "job-<n>", answered or not; cron.list lists them all.
    std::vector<SentRequest> adds;
    // While set, the gateway makes the job but its reply is lost: the request is added to `adds`
    // before the error is returned.
    bool swallow = true;
    // Numbering starts at 1, so adds[0] is "job-1" both in the direct reply and in each later
    // list.
    const auto made = [](const SentRequest& add, std::size_t n) {
      Json job = add.params;
      job["id"] = "job-" + std::to_string(n);
      return job;
    };
    fresh.gateway->answer([&](const SentRequest& r) -> Result<Json> {
      if (r.method == "cron.runs") return kEntries;
      if (r.method == "cron.list") {
        Json jobs = Json::array();
        for (std::size_t i = 0; i < adds.size(); ++i) jobs.push_back(made(adds[i], i + 1));
        return Json{{"jobs", jobs}};
      }
      adds.push_back(r);
      if (swallow) return fail(c.lost);
      return made(r, adds.size());
    });
    const auto create_in = [&](ManagedTaskSpec spec) {
      return test::await(add_managed_cron_job(fresh.context(), spec));
    };
    const auto unbound_in = [&] { return test::show(test::await(conversation::unbound_output_jobs(fresh.store()))); };

    auto first = create_in(spec_with({}));
    ASSERT_FALSE(first);
    EXPECT_TRUE(first.error().is<CoreError::Internal>());
    EXPECT_EQ(first.error().display(),
              fmt::format("internal error: {}（{}）", kCreateOutcomeUnknown, c.lost.display()));
    ASSERT_EQ(adds.size(), 1u);
    ASSERT_EQ(unbound_in().size(), 1u);

    // The same request again, while its record waits for the gateway's list: refused, nothing
    // sent, nothing written; the gateway answering again changes nothing.
    swallow = false;
    // The second round shows that a refused attempt leaves nothing behind: still one request sent
    // and one record waiting.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto again = create_in(spec_with({}));
      ASSERT_FALSE(again);
      EXPECT_EQ(again.error().display(), "internal error: " + std::string(kCreateStillUnsettled));
    }
    EXPECT_EQ(adds.size(), 1u);
    EXPECT_EQ(unbound_in().size(), 1u);

    // Another job goes ahead.
    ManagedTaskSpec other = spec_with({});
    // A different message alone is enough for the request to count as another job.
    other.message = "Something else";
    ASSERT_TRUE(create_in(other));
    EXPECT_EQ(adds.size(), 2u);

    // Once the list has bound the record to the job the gateway did make, the request is no
    // longer held back.
    auto listed = test::await(list_managed_cron_outputs(fresh.context()));
    ASSERT_TRUE(listed) << listed.error();
    // Two records are bound now: the one whose reply was lost, and the other job, which was bound
    // when its reply came.
    EXPECT_EQ(listed->size(), 2u);
    EXPECT_EQ(unbound_in(), Strings{});
    // Equal jobs are allowed as such. What held the request back was the waiting record, and that
    // one is bound now.
    ASSERT_TRUE(create_in(spec_with({})));
    EXPECT_EQ(adds.size(), 3u);
  }
}

TEST_F(CronCreate, AnUnknownOutcomeWhoseRecordWasDroppedHoldsNothingBack) {
  int adds = 0;
  script(kEntries, [&](const SentRequest&) -> Result<Json> {
    ++adds;
    return fail(CoreError::backend_unreachable("cron.add timed out after 30s"));
  });
  ASSERT_FALSE(create(spec_with({})));
  // No job showed up in the gateway's list for longer than a record waits: it is dropped.
  gateway_sent_adds_.clear();
  // One millisecond past the limit. The list just emptied offers no job to bind, so age alone
  // decides that the record is dropped.
  now += kUnboundRecordMaxAgeMs + 1;
  ASSERT_TRUE(test::await(list_managed_cron_outputs(context())));
  EXPECT_EQ(unbound(), Strings{});
  auto again = create(spec_with({}));
  ASSERT_FALSE(again);
  // The second create reached the gateway and failed there with an unknown outcome of its own,
  // instead of being refused as still unsettled.
  EXPECT_EQ(adds, 2);
  EXPECT_NE(again.error().display().find(kCreateOutcomeUnknown), std::string::npos) << again.error();
}

// A bad spec is refused before even the cron.runs probe is sent and before a record is written, so
// there is nothing to undo.
TEST_F(CronCreate, NothingHappensBeforeTheChecksPass) {
  script(kEntries, echo_with_id);
  ManagedTaskSpec zero = spec_with({});
  zero.timeout_seconds = 0;
  auto refused = create(zero);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "internal error: cron timeout must be greater than zero");
  ManagedTaskSpec no_schedule = spec_with({});
  no_schedule.schedule = nullptr;
  EXPECT_EQ(create(no_schedule).error().display(), "internal error: cron schedule must be a JSON object");
  EXPECT_TRUE(gateway->sent().empty());
  EXPECT_EQ(unbound(), Strings{});

  // 1 is the smallest whole number of seconds that passes the check, and it is sent as it is.
  ManagedTaskSpec one = spec_with({});
  one.timeout_seconds = 1;
  ASSERT_TRUE(create(one));
  EXPECT_EQ(gateway->sent("cron.add")[0].params["payload"]["timeoutSeconds"], 1);
}

TEST_F(CronCreate, AGatewayThatCannotReportRuns) {
  // A refusal that names cron.runs as an unknown method is taken to mean that the gateway cannot
  // report runs, not as a failure of the probe.
  const Result<Json> unknown =
      fail(CoreError::request_refused({{"code", "INVALID_REQUEST"}, {"message", "unknown method: cron.runs"}}));
  script(unknown, echo_with_id);
  // These modes depend on reading runs back, so creation stops with the upgrade message before
  // cron.add.
  for (auto mode : {CronOutputMode::Main, CronOutputMode::External}) {
    auto refused = create(spec_with({mode, "slack", std::nullopt, "C1"}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "internal error: " + std::string(kUpgradeToKeepOutputs));
  }
  EXPECT_TRUE(gateway->sent("cron.add").empty());

  // With no output to keep, the job is still made, but in the "isolated" session, without an
  // agentId and without a record.
  auto legacy = create(spec_with({CronOutputMode::None, {}, {}, {}}));
  ASSERT_TRUE(legacy) << legacy.error();
  EXPECT_FALSE(legacy->output_job);
  const auto adds = gateway->sent("cron.add");
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_EQ(adds[0].params["sessionTarget"], "isolated");
  EXPECT_FALSE(adds[0].params.contains("agentId"));
  EXPECT_EQ(legacy->job, echo_with_id(adds[0]).value());
  EXPECT_EQ(unbound(), Strings{});
  EXPECT_EQ(records(), Strings{});
}

// An error other than the unknown method is passed on unchanged. Taking it for a gateway without
// runs would give the wrong message or make a job without a record.
TEST_F(CronCreate, AProbeErrorStopsIt) {
  script(fail(CoreError::backend_unreachable("gateway worker closed")), echo_with_id);
  auto r = create(spec_with({}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "backend unreachable: gateway worker closed");
  EXPECT_TRUE(gateway->sent("cron.add").empty());
  EXPECT_EQ(unbound(), Strings{});
}

// Both creations ask for the same job. If they overlapped, the second could find the first one's
// record still unbound and be refused; taking turns, it finds that record bound and succeeds.
TEST_F(CronCreate, CreationsStartedTogetherTakeTurns) {
  std::atomic<int> adds{0};
  std::atomic<int> unlocked_adds{0};
  script(kEntries, [&](const SentRequest& r) {
    // Looks at the lock from inside the gateway's answer, that is, while cron.add is under way.
    // The counters are atomic because answers may run on either pool thread.
    if (!(*client)->cron_output_lock.is_locked()) ++unlocked_adds;
    Json reply = r.params;
    reply["id"] = "job-" + std::to_string(++adds);
    return Result<Json>(reply);
  });
  // Two threads, so that the creations can really run side by side and the lock has something to
  // keep apart.
  boost::asio::thread_pool pool(2);
  auto start = [&] {
    return boost::asio::co_spawn(
        pool, [ctx = context()] { return add_managed_cron_job(ctx, spec_with({})); }, boost::asio::use_future);
  };
  auto first = start();
  auto second = start();
  auto a = first.get();
  auto b = second.get();
  pool.join();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(unlocked_adds, 0);
  ASSERT_TRUE(a->output_job && b->output_job);
  EXPECT_NE(a->output_job->conversation_id, b->output_job->conversation_id);
  EXPECT_NE(a->output_job->job_id, b->output_job->job_id);
  EXPECT_EQ(records().size(), 2u);
}

}  // namespace
}  // namespace vel::cron
