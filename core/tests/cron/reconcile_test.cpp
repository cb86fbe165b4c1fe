// Reconciliation and the record list against a scripted gateway and a real database file.
#include "vel/cron/reconcile.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cron_fixture.hpp"
#include "vel/cron/job_list.hpp"

namespace vel::cron {
namespace {

using test::Json;
using test::listed_job;
using test::SentRequest;
using Strings = std::vector<std::string>;

// The same route in its two forms: this is how a record stores it, and kSlackDelivery is how the
// gateway shows it on a job. A record settles on a job only when the two agree.
const CronOutputConfig kSlack{CronOutputMode::External, "slack", std::nullopt, "C1"};
const Json kSlackDelivery = {{"mode", "announce"}, {"channel", "slack"}, {"to", "C1"}, {"bestEffort", true}};

// Answers cron.list with these jobs in one reply; anything else is refused.
test::ScriptedGateway::Answer list_of(Json jobs) {
  // The jobs are captured by value because the answer is called long after list_of has returned.
  // The reply has no paging fields, so one request completes the list.
  return [jobs](const SentRequest& r) -> Result<Json> {
    if (r.method != "cron.list") return fail(CoreError::internal("unexpected " + r.method));
    return Json{{"jobs", jobs}};
  };
}

class CronReconcile : public ::testing::Test, protected test::CronFixture {
 protected:
  // Listing also reconciles: open records are settled against the gateway before the list comes
  // back. The tests therefore call list() first and look at the store afterwards.
  Result<std::vector<CronOutputJob>> list() { return test::await(list_managed_cron_outputs(context())); }
  // Reads the store alone, so it neither settles anything nor adds a request to the gateway's log.
  Strings unbound() { return test::show(test::await(conversation::unbound_output_jobs(store()))); }
};

TEST_F(CronReconcile, NothingOpenAsksTheGatewayNothing) {
  // Bound, with no pending route and no begun retirement, so there is nothing the gateway could
  // decide.
  insert_bound("agent:main:a", "job-a", now - 10);
  auto listed = list();
  EXPECT_EQ(test::show(listed), Strings{"agent:main:a job=job-a v=1 main|-|-|-"});
  EXPECT_TRUE(gateway->sent().empty());
}

TEST_F(CronReconcile, AnUnboundRecordWaitsFiveMinutesForItsJob) {
  // Ages measured against the clock read after the reply.
  insert_unbound("agent:main:young", now - 299'999);
  // The limit itself still waits: an age of 300'000 ms is kept and 300'001 ms is removed.
  insert_unbound("agent:main:exact", now - 300'000);
  insert_unbound("agent:main:old", now - 300'001);
  // Its age is negative, -60'000 ms, which must count as young and not wrap round to a huge value.
  insert_unbound("agent:main:future", now + 60'000);  // the clock went back
  gateway->answer(list_of(Json::array()));
  EXPECT_EQ(test::show(list()), Strings{});  // unbound records have no active route
  // Ordered by creation time, not by insertion: exact was inserted after young but is one
  // millisecond older.
  EXPECT_EQ(unbound(), (Strings{"agent:main:exact job=- v=1 main|-|-|-", "agent:main:young job=- v=1 main|-|-|-",
                                "agent:main:future job=- v=1 main|-|-|-"}));
  ASSERT_EQ(gateway->sent().size(), 1u);
  EXPECT_EQ(gateway->sent()[0].params, Json::parse(R"({"includeDisabled":true})"));
  // Reading the list must not ask for admin rights.
  EXPECT_FALSE(gateway->sent()[0].admin);
}

TEST_F(CronReconcile, BindsToTheFirstMatchingJobOnly) {
  // All three are 1'000'000 ms old, far past the wait of 300'000 ms, so this single pass either
  // binds a record or removes it.
  insert_unbound("agent:main:ext", now - 1'000'000, kSlack);
  insert_unbound("agent:main:main-route", now - 1'000'000);
  insert_unbound("agent:main:no-id", now - 1'000'000);
  gateway->answer(list_of(Json::array({
      listed_job("other", "agent:main:elsewhere", kSlackDelivery),
      listed_job("wrong-delivery", "agent:main:ext", {{"mode", "none"}}),
      listed_job("first", "agent:main:ext", kSlackDelivery), listed_job("second", "agent:main:ext", kSlackDelivery),
      // Its session, but announcing while the record's pending route is main: not its job.
      listed_job("announcing", "agent:main:main-route", kSlackDelivery),
      listed_job("  ", "agent:main:no-id"),  // no usable id: as if not listed
  })));
  // Both "first" and "second" fit in session and delivery, so the order of the reply decides.
  // Binding fills in the job id and leaves the route version at 1.
  EXPECT_EQ(test::show(list()), Strings{"agent:main:ext job=first v=1 external|slack|-|C1"});
  EXPECT_EQ(unbound(), Strings{});  // the other two were old enough to go
}

TEST_F(CronReconcile, PendingRouteVersionsFollowWhatTheGatewayShows) {
  // The creation times differ by a millisecond each, which fixes the order of the records in the
  // expected list.
  insert_bound("agent:main:applied", "job-applied", now - 3);
  insert_bound("agent:main:refused", "job-refused", now - 2);
  insert_bound("agent:main:missing", "job-missing", now - 1);
  for (const char* job : {"job-applied", "job-refused", "job-missing"}) {
    // Each record now has version 1 in force and version 2, the Slack route, waiting for the
    // gateway to confirm it.
    auto added = test::await(conversation::add_pending_route_version(store(), job, kSlack, now));
    ASSERT_TRUE(added) << added.error();
  }
  // The reply lists the jobs in another order than the records, so they have to be matched by id.
  // Only job-applied shows the delivery of version 2.
  gateway->answer(list_of(Json::array({
      listed_job("job-refused", "agent:main:refused", {{"mode", "none"}}),
      listed_job("job-applied", "agent:main:applied", kSlackDelivery),
  })));
  // A shown delivery that matches puts version 2 in force. One that differs, or a job that is not
  // listed at all, leaves version 1 as it was.
  EXPECT_EQ(test::show(list()), (Strings{"agent:main:applied job=job-applied v=2 external|slack|-|C1",
                                         "agent:main:refused job=job-refused v=1 main|-|-|-",
                                         "agent:main:missing job=job-missing v=1 main|-|-|-"}));
  // Dropped versions are closed as well as the applied one, so nothing is left to settle on the
  // next pass.
  auto open = test::await(conversation::pending_output_routes(store()));
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->empty());
}

TEST_F(CronReconcile, BegunRetirementsCompleteOrRollBack) {
  insert_bound("agent:main:gone", "job-gone", now - 2);
  insert_bound("agent:main:kept", "job-kept", now - 1);
  for (const char* job : {"job-gone", "job-kept"}) {
    // This only begins the retirement; whether the gateway still lists the job decides how it
    // ends.
    auto begun = test::await(conversation::retire_output_job(store(), job, now - 5));
    ASSERT_TRUE(begun) << begun.error();
  }
  gateway->answer(list_of(Json::array({listed_job("job-kept", "agent:main:kept")})));
  // The completed retirement keeps the time at which it was begun, now - 5, not the time of this
  // pass. The job still listed loses its retirement mark and is active again.
  EXPECT_EQ(test::show(list()),
            (Strings{"agent:main:gone job=job-gone v=1 main|-|-|- retired=" + std::to_string(now - 5),
                     "agent:main:kept job=job-kept v=1 main|-|-|-"}));
  auto open = test::await(conversation::pending_output_retirements(store()));
  ASSERT_TRUE(open);
  EXPECT_TRUE(open->empty());
}

TEST_F(CronReconcile, AReplyWithoutAJobsArraySettlesNothing) {
  // Old enough to be removed if a malformed reply were taken for an empty list, so its survival
  // shows that nothing was settled.
  insert_unbound("agent:main:old", now - 1'000'000);
  for (const Json& reply : {Json::parse(R"({"jobs":{}})"), Json::parse(R"({"jobs":null})"), Json::parse("[]")}) {
    SCOPED_TRACE(reply.dump());
    gateway->answer([reply](const SentRequest&) -> Result<Json> { return reply; });
    EXPECT_EQ(test::show(list()), Strings{"error: internal error: OpenClaw cron.list response has no jobs"});
    EXPECT_EQ(unbound(), Strings{"agent:main:old job=- v=1 main|-|-|-"});
  }
  // A failed request is treated like an unreadable reply: its error passes through unchanged and
  // the record stays.
  gateway->answer([](const SentRequest&) -> Result<Json> {
    return fail(CoreError::backend_unreachable("cron.list timed out after 30s"));
  });
  EXPECT_EQ(test::show(list()), Strings{"error: backend unreachable: cron.list timed out after 30s"});
  EXPECT_EQ(unbound(), Strings{"agent:main:old job=- v=1 main|-|-|-"});
}

TEST_F(CronReconcile, AStoreFailureEndsItAndKeepsWhatWasSettled) {
  // Two records wait for the same job id: the first binds, the second fails on the unique
  // job id, and the retirement after it stays open.
  insert_unbound("agent:main:one", now - 2);
  insert_unbound("agent:main:two", now - 1);
  insert_bound("agent:main:retiring", "job-r", now);
  ASSERT_TRUE(test::await(conversation::retire_output_job(store(), "job-r", now)));
  // The retiring job is absent from this reply, so its retirement would have completed had the
  // pass reached it.
  gateway->answer(list_of(Json::array({listed_job("same", "agent:main:one"), listed_job("same", "agent:main:two")})));
  auto r = test::await(reconcile_managed_jobs(context()));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<CoreError::Storage>()) << r.error();
  // The first record is no longer unbound, so its binding was kept although the same pass failed
  // later.
  EXPECT_EQ(unbound(), Strings{"agent:main:two job=- v=1 main|-|-|-"});
  auto open = test::await(conversation::pending_output_retirements(store()));
  ASSERT_TRUE(open);
  EXPECT_EQ(open->size(), 1u);
}

// A gateway of `count` jobs that pages them as the real one does (at most `page` a reply).
test::ScriptedGateway::Answer paged(std::vector<Json> jobs, std::size_t page) {
  return [jobs = std::move(jobs), page](const SentRequest& r) -> Result<Json> {
    // A first request names neither offset nor limit: it starts at 0 and gets one full page, since
    // the limit is capped at the page size.
    const std::size_t offset = r.params.value("offset", 0);
    const std::size_t limit = std::min<std::size_t>(r.params.value("limit", jobs.size()), page);
    // Made an array at once, because an untouched Json value would go out as null when the offset
    // lies past the end.
    Json slice = Json::array();
    for (std::size_t i = offset; i < jobs.size() && i < offset + limit; ++i) slice.push_back(jobs[i]);
    const std::size_t next = offset + slice.size();
    const bool more = next < jobs.size();
    // With 450 jobs and pages of 200 the replies hold 200, 200 and 50 jobs; the last one has
    // hasMore false and a null nextOffset.
    return Json{{"jobs", slice},  {"total", jobs.size()}, {"offset", offset},
                {"limit", limit}, {"hasMore", more},      {"nextOffset", more ? Json(next) : Json()}};
  };
}

TEST_F(CronReconcile, JobsPastTheFirstPageCount) {
  std::vector<Json> jobs;
  for (int i = 0; i < 450; ++i)
    jobs.push_back(listed_job("filler-" + std::to_string(i), "agent:main:f" + std::to_string(i)));
  // Index 420 falls on the third page and filler-300 on the second. Reading only the first page
  // would remove the waiting record as too old and complete a retirement whose job still exists.
  jobs[420] = listed_job("late", "agent:main:late");
  insert_unbound("agent:main:late", now - 1'000'000);
  insert_bound("agent:main:retiring", "filler-300", now);
  ASSERT_TRUE(test::await(conversation::retire_output_job(store(), "filler-300", now)));
  gateway->answer(paged(jobs, 200));

  EXPECT_EQ(test::show(list()),
            (Strings{"agent:main:late job=late v=1 main|-|-|-", "agent:main:retiring job=filler-300 v=1 main|-|-|-"}));
  const auto sent = gateway->sent("cron.list");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].params, Json::parse(R"({"includeDisabled":true})"));
  EXPECT_EQ(sent[1].params, Json::parse(R"({"includeDisabled":true,"limit":200,"offset":200})"));
  EXPECT_EQ(sent[2].params, Json::parse(R"({"includeDisabled":true,"limit":200,"offset":400})"));
}

// Five jobs in pages of two make three requests for one undisturbed read, at offsets 0, 2 and 4.
// The request counts in the table build on that.
TEST(CronJobList, ReadsAgainWhenTheListMovesBetweenPages) {
  test::CronFixture f;
  std::vector<Json> jobs;
  for (int i = 0; i < 5; ++i) jobs.push_back(listed_job("j" + std::to_string(i), "agent:main:s" + std::to_string(i)));
  struct Case {
    const char* name;
    // The call number runs on through repeated reads and does not start again at 0.
    std::function<void(std::vector<Json>&, int call)> change;  // before the reply to call n (from 0)
    std::string expected;
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"steady", [](std::vector<Json>&, int) {}, "j0 j1 j2 j3 j4", 3},
      {"a read job moves past the page: read again",
       [](std::vector<Json>& js, int call) {
         // The first page gave j0 and j1. After the shift, offset 2 gives j3 and j4 and offset 4
         // gives j0 again, so j2 is missed although the total is still 5. The whole list is read
         // again: 3 + 3 requests.
         if (call == 1) std::rotate(js.begin(), js.begin() + 1, js.end());  // j0 now last
       },
       "j1 j2 j3 j4 j0", 6},
      {"a job added in between: read again",
       [&](std::vector<Json>& js, int call) {
         // The total goes from 5 to 6 between two replies, so the read is given up after its
         // second request; the fresh read takes three more, 5 in all.
         if (call == 1) js.push_back(listed_job("j5", "agent:main:s5"));
       },
       "j0 j1 j2 j3 j4 j5", 5},
      {"moving on every read",
       [](std::vector<Json>& js, int call) {
         // Calls 1, 4 and 7 shift the list, one in each read, so three reads of three requests
         // fail before the error is returned.
         if (call % 3 == 1) std::rotate(js.begin(), js.begin() + 1, js.end());
       },
       "error: internal error: OpenClaw cron.list changed while it was being read", 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own copy of the jobs and its own call counter, so a shift in one case
    // does not reach the next.
    auto state = std::make_shared<std::pair<std::vector<Json>, int>>(jobs, 0);
    // A fresh gateway starts with an empty log, which keeps the request count to this case alone.
    f.gateway = std::make_shared<test::ScriptedGateway>();
    f.gateway->answer([state, &c](const SentRequest& r) {
      // The change comes first, so the page is cut from the list as it stands after the move.
      c.change(state->first, state->second++);
      return paged(state->first, 2)(r);
    });
    auto listed = test::await(list_gateway_cron_jobs(f.context()));
    std::string got;
    if (!listed) {
      got = "error: " + listed.error().display();
    } else {
      for (const auto& j : *listed) got += (got.empty() ? "" : " ") + j["id"].get<std::string>();
    }
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(f.gateway->sent().size(), c.requests);
  }

  f.gateway = std::make_shared<test::ScriptedGateway>();
  f.gateway->answer([](const SentRequest&) -> Result<Json> {
    // More is promised, but the next offset is the one just read; following it would ask for the
    // same page for ever.
    return Json{{"jobs", Json::array()}, {"hasMore", true}, {"nextOffset", 0}};
  });
  auto stuck = test::await(list_gateway_cron_jobs(f.context()));
  ASSERT_FALSE(stuck);
  EXPECT_EQ(stuck.error().display(), "internal error: OpenClaw cron.list paging did not advance");
}

}  // namespace
}  // namespace vel::cron
