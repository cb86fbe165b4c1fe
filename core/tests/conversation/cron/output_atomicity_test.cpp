#include <gtest/gtest.h>

#include <functional>

#include "cron_test_support.hpp"

namespace vel::conversation {
namespace {

using test::await;
using test::CronStore;
using test::kExternal;
using test::ok;
using test::outcome;
using test::Rows;

// A change that is several statements fails at its last write (a trigger stands in for a full
// disk or a damaged page); everything it did before must be gone.
struct ForcedFailure {
  std::string name;
  std::string trigger;  // "<BEFORE|AFTER> <event> ON <table> [WHEN …]": where the failure is raised
  std::function<std::string(CronStore&)> change;
};

CronRunImport run(std::string key, std::string message, std::string conversation, std::string task) {
  return CronRunImport{std::move(key), "job-1", std::move(conversation), std::move(task), std::move(message),
                       "NO_REPLY", 7000, 7000, 7001, false};
}

TEST(CronOutputAtomicity, AFailingLastStepLeavesTheStoreAsItWas) {
  const std::vector<ForcedFailure> cases{
      {"create: record written, first version refused", "BEFORE INSERT ON cron_output_route_versions",
       [](CronStore& s) { return outcome(await(insert_pending_output_job(s.store, "c-new", "New", kExternal, 900))); }},
      {"bind: job id set, activation refused", "BEFORE UPDATE ON cron_output_route_versions",
       [](CronStore& s) { return outcome(await(bind_output_job(s.store, "c-unbound", "job-new"))); }},
      {"re-route: version numbered, insert refused", "BEFORE INSERT ON cron_output_route_versions",
       [](CronStore& s) { return outcome(await(add_pending_route_version(s.store, "job-1", kExternal, 900))); }},
      {"import: title, name, conversation and message written, run row refused",
       "BEFORE INSERT ON cron_output_runs",
       [](CronStore& s) {
         return s.import({run("r-new", "m-new", "c1", "Renamed"), run("r-other", "m-other", "c-fresh", "Fresh")});
       }},
      {"withdrawal: runs and messages changed, recount refused", "BEFORE UPDATE OF message_count ON conversations",
       [](CronStore& s) {
         auto r = await(skip_no_reply_run_messages(s.store));
         return r ? std::string("ok") : test::outcome_of(r.error());
       }},
      {"sync states: first saved, second refused",
       "AFTER INSERT ON cron_output_sync_state WHEN (SELECT COUNT(*) FROM cron_output_sync_state) > 1",
       [](CronStore& s) {
         return outcome(await(save_output_sync_states(s.store, {{"c1", "k-new"}, {"c-unbound", "k"}}, 900)));
       }},
  };
  for (const ForcedFailure& c : cases) {
    SCOPED_TRACE(c.name);
    CronStore s;
    s.add_job("c1", "job-1", 10);
    ok(await(insert_pending_output_job(s.store, "c-unbound", "Pending", kExternal, 20)));
    EXPECT_EQ(s.import({run("r1", "m1", "c1", "Daily")}), "[r1|kept|m1]");  // a marker to withdraw
    s.exec("CREATE TRIGGER forced " + c.trigger + " BEGIN SELECT RAISE(ABORT, 'forced failure'); END;");
    const Rows before = s.snapshot();

    EXPECT_EQ(c.change(s), "storage: forced failure");
    EXPECT_EQ(s.snapshot(), before);

    // With the fault gone the same change goes through: the failure left nothing in its way.
    s.exec("DROP TRIGGER forced");
    EXPECT_NE(c.change(s).substr(0, 8), "storage:");
  }
}

}  // namespace
}  // namespace vel::conversation
