// Removing a managed job against a scripted gateway, on a real database file.
#include "vel/cron/remove.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cron_fixture.hpp"

namespace vel::cron {
namespace {

using test::Json;
using test::SentRequest;

// Display text of an internal error with the failed step in front. It is compared with
// `operationalError`, because removing a job that is no longer active is a successful call that
// reports the problem in its result.
const std::string kNotActive =
    "begin managed cron retirement: internal error: cron output job is not active or managed";

class CronRemove : public ::testing::Test, protected test::CronFixture {
 protected:
  // cron.runs lists nothing; cron.remove answers `remove`; cron.list answers `list`.
  void script(Result<Json> remove, Result<Json> list) {
    // Both replies are captured by copy: the gateway calls this handler after script() has
    // returned, when references to its parameters would dangle.
    gateway->answer([remove, list](const SentRequest& r) -> Result<Json> {
      if (r.method == "cron.runs") return Json{{"entries", Json::array()}};
      if (r.method == "cron.remove") return remove;
      if (r.method == "cron.list") return list;
      return fail(CoreError::internal("unexpected " + r.method));
    });
  }
  // Folds both outcomes into one string: the result as JSON when the call succeeds, the error's
  // display text when it fails. A blank id takes the second path, an already retired job the
  // first.
  std::string remove(std::string_view id) {
    auto r = test::await(retire_managed_cron_job(context(), id));
    return r ? to_json(*r).dump() : r.error().display();
  }
  std::string record(const std::string& job_id) {
    auto r = test::await(conversation::output_job_by_job_id(store(), job_id)).value();
    return r ? test::show(*r) : "none";
  }
};

// The padded id must be trimmed before it is looked up and sent, so the request carries `job-a`.
// The clock value 4000 comes back as the record's retirement time, while conversation, version and
// route stay as they were.
TEST_F(CronRemove, RetiresTheRecordAndKeepsItsRoute) {
  insert_bound("agent:main:a", "job-a", 1);
  script(Json{{"ok", true}, {"removed", true}}, fail(CoreError::internal("not asked")));
  now = 4000;
  EXPECT_EQ(remove(" job-a "),
            R"({"removed":true,"job":{"ok":true,"removed":true},"sync":{"compatible":true,"imported":0,"skipped":0,)"
            R"("conversationIds":[],"messageIds":[],"removedMessageIds":[]}})");
  EXPECT_EQ(gateway->sent("cron.remove").at(0).params, Json::parse(R"({"id":"job-a"})"));
  EXPECT_EQ(record("job-a"), "agent:main:a job=job-a v=1 main|-|-|- retired=4000");

  // Again: nothing is sent.
  const std::string again = remove("job-a");
  // The second call finds a retired record, so it answers `removed` false without a `job` part,
  // and the gateway's count of `cron.remove` requests stays at 1.
  EXPECT_EQ(Json::parse(again)["removed"], false);
  EXPECT_EQ(Json::parse(again)["operationalError"], kNotActive);
  EXPECT_FALSE(Json::parse(again).contains("job"));
  EXPECT_EQ(gateway->sent("cron.remove").size(), 1u);
  EXPECT_EQ(remove("   "), "internal error: invalid cron job id");
}

// A lost connection leaves it unknown whether the gateway removed the job, so `cron.list` decides:
// absent means removed, present means the retirement is undone, and a failing list leaves it
// pending.
TEST_F(CronRemove, AFailedCronRemoveIsSettledByTheJobList) {
  const Result<Json> lost = fail(CoreError::backend_unreachable("gateway connection closed"));
  struct Case {
    const char* name;
    Result<Json> list;
    bool removed;
    std::string error;
    std::string left;
  };
  const std::vector<Case> cases = {
      {"gone from the list", Json{{"jobs", Json::array()}}, true,
       "cron.remove: backend unreachable: gateway connection closed", "retired=10"},
      {"still listed", Json{{"jobs", {test::listed_job("job-a", "agent:main:a")}}}, false,
       "cron.remove: backend unreachable: gateway connection closed", ""},
      {"list failing too", fail(CoreError::backend_unreachable("no gateway")), false,
       "cron.remove: backend unreachable: gateway connection closed; reconcile managed cron retirement: backend "
       "unreachable: no gateway",
       "retiring"},
  };
  // Each case gets its own fixture, since the retirement left by one would change the starting
  // state of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CronFixture fresh;
    fresh.now = 10;
    fresh.insert_bound("agent:main:a", "job-a", 1);
    fresh.gateway->answer([&](const SentRequest& r) -> Result<Json> {
      if (r.method == "cron.runs") return Json{{"entries", Json::array()}};
      if (r.method == "cron.list") return c.list;
      return lost;
    });
    auto result = test::await(retire_managed_cron_job(fresh.context(), "job-a"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->removed, c.removed);
    EXPECT_EQ(result->operational_error, c.error);
    EXPECT_FALSE(result->job);
    auto stored = test::await(conversation::output_job_by_job_id(fresh.store(), "job-a")).value();
    ASSERT_TRUE(stored);
    const auto retiring = test::await(conversation::pending_output_retirements(fresh.store())).value();
    // `retiring` is a marker of this table, not stored text: the retirement must still be pending
    // with the time 10. The other cases compare the settled record, where an empty string means no
    // retirement time at all.
    if (c.left == "retiring") {
      ASSERT_EQ(retiring.size(), 1u);
      EXPECT_EQ(retiring[0].retired_at_ms, 10);
    } else {
      EXPECT_TRUE(retiring.empty());
      EXPECT_EQ(stored->retired_at_ms ? "retired=" + std::to_string(*stored->retired_at_ms) : "", c.left);
    }
  }
}

TEST_F(CronRemove, AFailingSyncDoesNotStopTheRemoval) {
  insert_bound("agent:main:a", "job-a", 1);
  gateway->answer([](const SentRequest& r) -> Result<Json> {
    if (r.method == "cron.runs") return fail(CoreError::backend_unreachable("runs lost"));
    // This also answers `cron.remove`. The reply has no `removed` field, and the job still counts
    // as removed.
    return Json{{"ok", true}};
  });
  auto r = test::await(retire_managed_cron_job(context(), "job-a"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->removed);
  // The sync's failure is kept inside the sync part; the removal's own error stays empty.
  EXPECT_EQ(r->sync.operational_error, "backend unreachable: runs lost");
  EXPECT_FALSE(r->operational_error);
}

}  // namespace
}  // namespace vel::cron
