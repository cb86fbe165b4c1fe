// Importing finished runs against a scripted gateway, on a real database file.
#include "vel/cron/sync.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cron_fixture.hpp"
#include "vel/conversation/cron/output_runs.hpp"
#include "vel/conversation/messages.hpp"

namespace vel::cron {
namespace {

using test::Json;
using test::SentRequest;
using Strings = std::vector<std::string>;

// Opening of a message whose external delivery did not succeed. The reason follows directly, then
// a blank line and the run's text.
const std::string kFellBack =
    "\u5916\u90e8\u6e20\u9053\u6295\u9012\u5931\u8d25\uff0c\u7ed3\u679c\u5df2\u56de\u9000\u5230\u6b64\u5bf9\u8bdd"
    "\u3002\n\u539f\u56e0\uff1a";
// Opening of the message for a run with status `error`; the reason follows directly.
const std::string kFailed = "\u4efb\u52a1\u6267\u884c\u5931\u8d25\u3002\n\u539f\u56e0\uff1a";
// 任务已完成，但没有可显示的文本结果。
const std::string kNoText =
    "\u4efb\u52a1\u5df2\u5b8c\u6210\uff0c\u4f46\u6ca1\u6709\u53ef\u663e\u793a\u7684\u6587\u672c\u7ed3\u679c\u3002";

// A finished, successful entry in which `ts` and `runAtMs` are equal, so the time that picks the
// route and the time of the message coincide. Cases that need them to differ, or need a field left
// out, write their JSON by hand.
Json run(std::string job, std::string run_id, std::int64_t ts, std::string summary = "done") {
  return {{"ts", ts},         {"jobId", std::move(job)},    {"action", "finished"}, {"status", "ok"},
          {"runId", run_id},  {"summary", std::move(summary)}, {"runAtMs", ts}};
}

// "<key>|<skipped or the content>"
std::string routed(const Json& raw, std::vector<conversation::CronOutputRouteVersion> versions) {
  // Reading comes first, and an entry that cannot be read never reaches the routing; its error
  // text becomes the result.
  auto entry = read_cron_run_entry(raw);
  if (!entry) return "unreadable: " + entry.error();
  CronOutputJob job{"agent:main:c", "job-1", "Daily", 0, std::nullopt, 1, 0, {}};
  auto row = route_cron_run(*entry, job, versions, 99);
  if (row.skip) return row.run_key + "|skipped";
  // The message id depends on the run key alone, so the same run gives the same id on every
  // import.
  EXPECT_EQ(row.message_id, cron_message_id(row.run_key));
  return row.run_key + "|" + *row.content + "|" + std::to_string(row.message_created_at_ms);
}

// Routing is tested without a store or gateway. Each version lists its number, the time from which
// it applies and its output config; an empty config routes to the conversation itself.
TEST(CronRunRouting, EachEntryToItsKeyAndOutcome) {
  const std::vector<conversation::CronOutputRouteVersion> main{{1, 0, {}}};
  const std::vector<conversation::CronOutputRouteVersion> external{
      {1, 0, {CronOutputMode::External, "slack", std::nullopt, "C1"}}};
  struct Case {
    Json entry;
    const std::vector<conversation::CronOutputRouteVersion>* versions;
    std::string expected;
  };
  // The key uses the trimmed run id, as in `job-1:run:r1`. A blank id falls back to run time and
  // `ts`, and `ts` stands in when the run time is absent, hence the doubled 1700000000000. On the
  // external route, a status of `delivered` skips the run even though `delivered` is false;
  // otherwise the reason is the trimmed delivery error, then the status, then a fixed text.
  const std::vector<Case> cases = {
      {run("job-1", " r1 ", 5000), &main, "job-1:run:r1|done|5000"},
      {{{"ts", 1700000000000}, {"jobId", "job-1"}, {"status", "ok"}, {"runId", "  "}}, &main,
       "job-1:time:1700000000000:1700000000000|" + kNoText + "|1700000000000"},
      // A negative run time counts as 0; the message keeps the later ts.
      {{{"ts", 700}, {"jobId", "job-1"}, {"status", "ok"}, {"summary", "x"}, {"runAtMs", -5}}, &main,
       "job-1:time:0:700|x|700"},
      {run("job-1", "r2", 10, " no_reply "), &main, "job-1:run:r2|skipped"},
      {{{"ts", 10}, {"jobId", "job-1"}, {"status", "error"}, {"summary", "NO_REPLY"}, {"runId", "r3"}}, &main,
       "job-1:run:r3|" + kFailed + "OpenClaw \u672a\u8fd4\u56de\u9519\u8bef\u8be6\u60c5|10"},
      {{{"ts", 10}, {"jobId", "job-1"}, {"status", "ok"}, {"summary", "hi"}, {"runId", "r4"}, {"delivered", false},
        {"deliveryStatus", "failed"}},
       &external, "job-1:run:r4|" + kFellBack + "failed\n\nhi|10"},
      {{{"ts", 10}, {"jobId", "job-1"}, {"status", "ok"}, {"summary", "hi"}, {"runId", "r5"}}, &external,
       "job-1:run:r5|" + kFellBack + "\u6295\u9012\u72b6\u6001\u672a\u77e5\n\nhi|10"},
      {{{"ts", 10}, {"jobId", "job-1"}, {"status", "ok"}, {"runId", "r6"}, {"deliveryError", " refused "},
        {"deliveryStatus", "failed"}},
       &external, "job-1:run:r6|" + kFellBack + "refused\n\n" + kNoText + "|10"},
      {{{"ts", 10}, {"jobId", "job-1"}, {"status", "ok"}, {"runId", "r7"}, {"delivered", false},
        {"deliveryStatus", "delivered"}},
       &external, "job-1:run:r7|skipped"},
      // The array form, and a run before the first route.
      {Json::parse(R"([10,"job-1",null,"ok",null,"early",null,null,null,"r8",null])"), &external,
       "job-1:run:r8|" + kFellBack + "\u6295\u9012\u72b6\u6001\u672a\u77e5\n\nearly|10"},
  };
  for (const auto& c : cases) EXPECT_EQ(routed(c.entry, *c.versions), c.expected) << c.entry;

  // Routed by the version in force at the run's time.
  const std::vector<conversation::CronOutputRouteVersion> history{{1, 100, {CronOutputMode::None, {}, {}, {}}},
                                                                  {2, 200, {}}};
  // Time 50 lies before the first version, which starts at 100, so that earliest version is used
  // and its mode None skips the run.
  EXPECT_EQ(routed(run("job-1", "a", 50), history), "job-1:run:a|skipped");
  EXPECT_EQ(routed(run("job-1", "b", 150), history), "job-1:run:b|skipped");
  // The start time is inclusive: a run at exactly 200 already follows version 2.
  EXPECT_EQ(routed(run("job-1", "c", 200), history), "job-1:run:c|done|200");

  // Only `ts` is missing here, and the error names it. The next two checks compare just the start
  // of the text, leaving the detail after it open.
  EXPECT_EQ(routed(Json{{"jobId", "j"}}, main), "unreadable: missing field `ts`");
  EXPECT_EQ(routed(Json{{"ts", 1.5}, {"jobId", "j"}}, main).substr(0, 16), "unreadable: ts: ");
  EXPECT_EQ(routed(Json::array({1, "j"}), main).substr(0, 26), "unreadable: invalid length");
  EXPECT_EQ(cron_message_id("job-1:run:r1").size(), 37u);
  EXPECT_TRUE(is_finished_run(read_cron_run_entry(run("j", "r", 1)).value()));
  // Each variant changes one field of an entry that passes. `OK` in capitals is rejected, so the
  // status is compared case-sensitively.
  for (auto [key, value] : {std::pair{"action", "started"}, {"status", "running"}, {"status", "OK"}}) {
    Json e = run("j", "r", 1);
    e[key] = value;
    EXPECT_FALSE(is_finished_run(read_cron_run_entry(e).value())) << e;
  }
}

class CronSync : public ::testing::Test, protected test::CronFixture {
 protected:
  // cron.runs of each job answers from its log in pages of `page` entries.
  void serve(std::map<std::string, std::vector<Json>> logs, std::size_t page = 200) {
    // The logs are copied into the handler, so a test that changes its log must call serve() again
    // before the gateway shows the new entries.
    gateway->answer([logs, page](const SentRequest& r) -> Result<Json> {
      if (r.method != "cron.runs") return fail(CoreError::internal("unexpected " + r.method));
      // A request across all jobs gets an empty list, so what a test imports comes from the
      // per-job logs.
      if (r.params["scope"] == "all") return Json{{"entries", Json::array()}};
      const std::string id = r.params["id"];
      // A fixed id for a job the gateway has forgotten. The refusal carries a specific code in
      // `details` beside the general `INVALID_REQUEST`.
      if (id == "job-gone")
        return fail(CoreError::request_refused({{"code", "INVALID_REQUEST"},
                                                {"message", "Automation not found: job-gone"},
                                                {"details", {{"code", "CRON_JOB_NOT_FOUND"}}}}));
      auto it = logs.find(id);
      const std::vector<Json> log = it == logs.end() ? std::vector<Json>{} : it->second;
      const std::size_t offset = r.params["offset"];
      Json entries = Json::array();
      // The upper bound is clamped to the log's length, so the last page may be short and an
      // offset past the end gives an empty page.
      for (std::size_t i = offset; i < std::min(log.size(), offset + page); ++i) entries.push_back(log[i]);
      // With 309 entries and pages of 150, offset 150 still reports more, since 300 is below 309;
      // offset 300 does not. `nextOffset` is sent only when there is more.
      const bool more = offset + page < log.size();
      Json reply = {{"entries", entries}, {"hasMore", more}};
      if (more) reply["nextOffset"] = offset + page;
      return reply;
    });
  }
  Result<SyncCronOutputsResult> sync() { return test::await(sync_cron_outputs(context())); }
  // Key of the last synced run for the conversation's job. `none` means the job has a record but
  // no sync state yet, `no record` that it is not among the jobs to sync.
  std::string state(const std::string& conversation) {
    auto jobs = test::await(conversation::output_jobs_to_sync(store(), now)).value();
    for (auto& [job, key] : jobs)
      if (job.conversation_id == conversation) return key.value_or("none");
    return "no record";
  }
};

TEST_F(CronSync, ImportsEachRunOnceAndStopsAfterTheOverlap) {
  insert_bound("agent:main:a", "job-a", 1);
  std::vector<Json> log;  // newest first
  // Entry 0 is r300 at time 10000 and entry 299 is r1 at 9701, so ids and times fall together.
  for (int i = 0; i < 300; ++i) log.push_back(run("job-a", "r" + std::to_string(300 - i), 10'000 - i));
  serve({{"job-a", log}});
  auto first = sync();
  ASSERT_TRUE(first) << first.error();
  // Without a mark from an earlier sync the whole log is read, which takes more than one page of
  // 200.
  EXPECT_EQ(first->imported, 300u);
  EXPECT_EQ(first->conversation_ids, Strings{"agent:main:a"});
  ASSERT_EQ(first->message_ids.size(), 300u);
  EXPECT_EQ(first->message_ids.front(), cron_message_id("job-a:run:r1"));  // oldest first
  // Messages are imported oldest first, yet the stored mark is the newest run.
  EXPECT_EQ(state("agent:main:a"), "job-a:run:r300");

  // Nine new runs: the mark is tenth, and 200 entries after it are examined (a second page of
  // 100 is asked for, a third never).
  for (int i = 0; i < 9; ++i) log.insert(log.begin(), run("job-a", "n" + std::to_string(i), 20'000 - i));
  serve({{"job-a", log}}, 150);
  // The gateway keeps every request it was sent, so only the difference from this count belongs to
  // the second sync.
  const auto before = gateway->sent("cron.runs").size();
  auto second = sync();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->imported, 9u);
  // The mark is at index 9, and 200 entries after it reach index 209, inside the second page (150
  // to 299). That page still reports more entries, so a count of 2 shows that the overlap ended
  // the reading, not the end of the log.
  EXPECT_EQ(gateway->sent("cron.runs").size() - before, 2u);
  EXPECT_EQ(state("agent:main:a"), "job-a:run:n8");

  auto third = sync();
  ASSERT_TRUE(third) << third.error();
  // Runs seen again in the overlap count neither as imported nor as skipped.
  EXPECT_EQ(third->imported + third->skipped, 0u);
  auto messages = test::await(conversation::list_messages(store(), "agent:main:a"));
  ASSERT_TRUE(messages);
  EXPECT_EQ(messages->size(), 309u);
}

// With pages of 2, r1 closes the first page and opens the second. Paging by offset can give this
// when a new run shifts the list between two requests.
TEST_F(CronSync, ARunListedTwiceAcrossPagesIsImportedOnce) {
  insert_bound("agent:main:a", "job-a", 1);
  serve({{"job-a", {run("job-a", "r2", 20), run("job-a", "r1", 10), run("job-a", "r1", 10)}}}, 2);
  auto r = sync();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->imported, 2u);
}

// The forgotten job is inserted beside a healthy one. Its refusal neither fails the call nor
// appears as an operational error, and the other job's run is still imported.
TEST_F(CronSync, AJobTheGatewayNoLongerKnowsDoesNotStopTheOthers) {
  insert_bound("agent:main:g", "job-gone", 1);
  insert_bound("agent:main:b", "job-b", 2);
  serve({{"job-b", {run("job-b", "r1", 10)}}});
  auto r = sync();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->imported, 1u);
  EXPECT_FALSE(r->operational_error);
  EXPECT_EQ(state("agent:main:b"), "job-b:run:r1");
  EXPECT_EQ(state("agent:main:g"), "none");  // its record stays, without a sync state
}

TEST_F(CronSync, PagingFaultsEndTheCall) {
  insert_bound("agent:main:a", "job-a", 1);
  struct Case {
    Json reply;
    std::string error;
  };
  // The first case hands back offset 0, the one just asked for; following it would loop forever.
  // The others lack the next offset, return another job's run, or have no `entries` field. Each
  // fails the whole call.
  const std::vector<Case> cases = {
      {{{"entries", Json::array()}, {"hasMore", true}, {"nextOffset", 0}},
       "internal error: OpenClaw cron.runs pagination did not advance"},
      {{{"entries", Json::array()}, {"hasMore", true}},
       "internal error: OpenClaw cron.runs pagination did not provide nextOffset"},
      {{{"entries", {run("job-x", "r", 1)}}}, "internal error: cron.runs returned job job-x while syncing job-a"},
      {{{"items", Json::array()}}, "internal error: OpenClaw cron.runs returned an incompatible response"},
  };
  for (const auto& c : cases) {
    gateway->answer([&](const SentRequest&) -> Result<Json> { return c.reply; });
    auto r = sync();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.error);
  }
  // A gateway without this method is not a failure: the call succeeds with `compatible` false and
  // writes no sync state.
  gateway->answer([](const SentRequest&) -> Result<Json> {
    return fail(CoreError::request_refused({{"code", "INVALID_REQUEST"}, {"message", "unknown method: cron.runs"}}));
  });
  auto r = sync();
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->compatible);
  EXPECT_EQ(state("agent:main:a"), "none");
}

TEST_F(CronSync, WithdrawsEarlierNoReplyMessages) {
  insert_bound("agent:main:a", "job-a", 1);
  // Stored directly, past the routing that would have skipped such a text, to stand for a message
  // already in the conversation.
  auto seeded = test::await(conversation::import_cron_runs(
      store(), {{"job-a:run:old", "job-a", "agent:main:a", "A", "cron-old", " no_Reply ", 5, 5, 6, false}}));
  ASSERT_TRUE(seeded) << seeded.error();
  // The gateway lists no runs, so the removal can only come from looking through the stored
  // messages.
  serve({});
  auto r = sync();
  ASSERT_TRUE(r) << r.error();
  // Stored as ` no_Reply `, the text is still recognised, so surrounding spaces and letter case do
  // not matter. The conversation is reported as changed although nothing was imported.
  EXPECT_EQ(r->removed_message_ids, Strings{"cron-old"});
  EXPECT_EQ(r->conversation_ids, Strings{"agent:main:a"});
  EXPECT_EQ(test::await(conversation::list_messages(store(), "agent:main:a")).value().size(), 0u);
}

}  // namespace
}  // namespace vel::cron
