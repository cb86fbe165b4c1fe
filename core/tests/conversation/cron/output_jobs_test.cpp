/*
 * Drives cron output records through creation, binding, re-routing, retirement and deletion on an
 * SQLite-backed store, and compares what each operation reports and what the tables hold
 * afterwards. The state machine test is a script: small factories wrap store calls into labelled
 * operations, each case pairs them with the expected text, and a fresh store runs them strictly in
 * order, since later steps build on earlier ones. Two further tests fill one shared store, the
 * first to show which states each list returns and in what order, the second to show that one
 * damaged route row makes reads fail.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <functional>

#include "cron_test_support.hpp"

namespace vel::conversation {
namespace {

using test::await;
using test::CronStoreTest;
using test::kExternal;
using test::kMain;
using test::kNone;
using test::ok;
using test::outcome;
using test::Rows;

// One operation of a scripted case, with a label for the trace.
struct Op {
  // Shown by SCOPED_TRACE when a step fails, so it carries the arguments that tell repeated
  // operations apart.
  std::string label;
  // Folds success, returned value and error into one string, which lets operations with different
  // result types share one table of expectations.
  std::function<std::string(const ConversationStore&)> run;
};


// The lambda copies its arguments because the operation runs long after this call has returned. A
// new record has no job id yet and holds version 1 as pending, effective at the given time:
// create("c2", 200, kNone) leaves "c2|NULL|Daily|200|NULL" and "c2|1|200|pending|none".
Op create(std::string cid, std::int64_t at, CronOutputConfig out = kMain) {
  return {"create " + cid, [=](const ConversationStore& s) {
            return outcome(await(insert_pending_output_job(s, cid, "Daily", out, at)));
          }};
}
// A further pending version of an unbound record, the way only an interrupted flow leaves one.
Op extra_pending(std::string cid, std::int64_t version, std::int64_t at) {
  // Writes the row directly in a transaction of its own, because a re-route needs a job id and an
  // unbound record has none. The mode is fixed to main, so after binding a record created as
  // external, a lookup that reads main proves version 2 was activated too.
  return {"extra pending " + cid, [=](const ConversationStore& s) {
            return outcome(await(s.transaction([=](sqlite::Transaction& tx) {
              return insert_route_version(tx.db(), cid, version, at, kMain);
            })));
          }};
}
// From here on a record is addressed by its job id for lookups, renames, re-routes and retirement,
// while deletion and route settling keep using the conversation id.
Op bind(std::string cid, std::string job) {
  return {"bind " + cid + " " + job,
          [=](const ConversationStore& s) { return outcome(await(bind_output_job(s, cid, job))); }};
}
// The outcome does not tell whether a row was deleted: a bound record and an unknown id also give
// "ok". Only the table rows compared at the end of the case show the difference.
Op remove(std::string cid) {
  return {"delete " + cid, [=](const ConversationStore& s) { return outcome(await(delete_pending_output_job(s, cid))); }};
}
Op rename(std::string job, std::string name) {
  return {"rename " + job, [=](const ConversationStore& s) {
            return outcome(await(update_output_job_task_name(s, job, name)));
          }};
}
// The time is when the new route takes effect, not the time of the call, so it may lie before that
// of an earlier version. Success reads as conversation#version, for example "c1#2".
Op reroute(std::string job, std::int64_t at, CronOutputConfig out = kMain) {
  return {"reroute " + job + " at " + std::to_string(at), [=](const ConversationStore& s) {
            return outcome(await(add_pending_route_version(s, job, out, at)));
          }};
}
// Activating turns a pending version active, discarding deletes it. A version that is missing or
// already active is left alone and still reports "ok", so repeating a settlement does no harm.
Op settle_route(std::string cid, std::int64_t version, bool activate) {
  return {"settle route " + cid + " v" + std::to_string(version) + (activate ? " activate" : " discard"),
          [=](const ConversationStore& s) {
            return outcome(await(settle_pending_route_version(s, cid, version, activate)));
          }};
}
// Success yields the time under which the retirement was started, and that value has to be handed
// to settle_retire. It is at least 1 because the table keeps a running retirement as the negated
// time: now -7 gives 1 and is stored as -1, whereas 0 could carry no sign.
Op retire(std::string job, std::int64_t now) {
  return {"retire " + job + " now " + std::to_string(now),
          [=](const ConversationStore& s) { return outcome(await(retire_output_job(s, job, now))); }};
}
// The time acts as a token: with 1 stored as -1, settling with 2 fails and settling with 1
// succeeds. Completion flips the stored value to positive, a rollback sets it back to NULL.
Op settle_retire(std::string job, std::int64_t t, bool complete) {
  return {"settle retirement " + job + " t " + std::to_string(t) + (complete ? " complete" : " roll back"),
          [=](const ConversationStore& s) {
            return outcome(await(settle_output_retirement(s, job, t, complete)));
          }};
}
// The text is the record (conversation, job, task name, creation, retirement) followed by its
// current route (version, effective time, mode and three target fields, which are NULL unless the
// mode is external).
Op lookup(std::string job) {
  return {"lookup " + job, [=](const ConversationStore& s) { return outcome(await(output_job_by_job_id(s, job))); }};
}

const std::string kOk = "ok";
// An "internal:" text means that no record was found in the state the operation needs; a
// "storage:" text passes on SQLite's own message.
const std::string kVanished = "internal: pending cron output job vanished before binding";
const std::string kRenameGone = "internal: managed Cron task vanished before its name was updated";
const std::string kNotManaged = "internal: cron output job is not managed";
// The same text answers for a job that is already retiring or retired and for one that does not
// exist.
const std::string kNotActive = "internal: cron output job is not active or managed";
// Covers a wrong time, a second completion and a rollback after completion: in each, no retirement
// is pending under that time.
const std::string kRetirementGone = "internal: pending cron output retirement vanished before completion";

// A refused operation is an ordinary step here. The steps after it show that it changed nothing
// they depend on.
struct Case {
  std::string name;
  std::vector<std::pair<Op, std::string>> steps;  // operation → expected outcome
  // The fifth field holds the retirement state: NULL while active or unbound, negative while
  // retiring, positive once retired.
  Rows jobs;                                       // cron_output_jobs afterwards
  // Each row is conversation, version, effective time, status, mode and target. A pending version
  // outlives the completed retirement of its record, as the last case shows with version 2 at 700.
  Rows routes;                                     // cron_output_route_versions afterwards
};

struct CronJobs : CronStoreTest {};

// The numbering case is worth tracing: versions 1, 2 and 3 exist, 3 is discarded, the highest
// number held is then 2, and the next re-route becomes 3 again, now effective at 400. A lookup
// ignores pending versions, so it reports version 1 until version 2 is activated.
TEST_F(CronJobs, StateMachine) {
  const std::vector<Case> cases{
      {"bind activates every pending version and works once",
       {{create("c1", 100, kExternal), kOk},
        {extra_pending("c1", 2, 150), kOk},
        {lookup("job-1"), "none"},
        {bind("c1", "job-1"), kOk},
        {bind("c1", "job-2"), kVanished},
        {lookup("job-2"), "none"},
        {lookup("job-1"), "c1|job-1|Daily|100|NULL|2|150|main|NULL|NULL|NULL"}},
       {"c1|job-1|Daily|100|NULL"},
       {"c1|1|100|active|external|telegram|acct|@me", "c1|2|150|active|main|NULL|NULL|NULL"}},

      {"constraint failures and a missing record change nothing",
       {{create("c1", 100), kOk},
        {bind("c1", "job-1"), kOk},
        {create("c2", 200, kNone), kOk},
        {bind("c2", "job-1"), "storage: UNIQUE constraint failed: cron_output_jobs.job_id"},
        {bind("c3", "job-3"), kVanished},
        {create("c1", 300), "storage: UNIQUE constraint failed: cron_output_jobs.conversation_id"}},
       {"c1|job-1|Daily|100|NULL", "c2|NULL|Daily|200|NULL"},
       {"c1|1|100|active|main|NULL|NULL|NULL", "c2|1|200|pending|none|NULL|NULL|NULL"}},

      {"delete takes only an unbound record, with its versions",
       {{create("c1", 100), kOk},
        {extra_pending("c1", 2, 110), kOk},
        {create("c2", 200), kOk},
        {bind("c2", "job-2"), kOk},
        {remove("c1"), kOk},
        {remove("c2"), kOk},
        {remove("c9"), kOk}},
       {"c2|job-2|Daily|200|NULL"},
       {"c2|1|200|active|main|NULL|NULL|NULL"}},

      {"re-route counts from the highest version held and reuses a discarded number",
       {{create("c1", 100), kOk},
        {bind("c1", "job-1"), kOk},
        {reroute("job-1", 200, kNone), "c1#2"},
        {reroute("job-1", 300, kExternal), "c1#3"},
        {lookup("job-1"), "c1|job-1|Daily|100|NULL|1|100|main|NULL|NULL|NULL"},
        {settle_route("c1", 3, false), kOk},
        {reroute("job-1", 400), "c1#3"},
        {settle_route("c1", 2, true), kOk},
        {settle_route("c1", 2, true), kOk},
        {settle_route("c1", 2, false), kOk},  // active versions are history: not deleted
        {settle_route("c1", 9, true), kOk},
        {lookup("job-1"), "c1|job-1|Daily|100|NULL|2|200|none|NULL|NULL|NULL"},
        {reroute("job-9", 500), kNotManaged}},
       {"c1|job-1|Daily|100|NULL"},
       {"c1|1|100|active|main|NULL|NULL|NULL", "c1|2|200|active|none|NULL|NULL|NULL",
        "c1|3|400|pending|main|NULL|NULL|NULL"}},

      {"retirement starts at max(now, 1) and completes only with its own time",
       {{create("c1", 100), kOk},
        {bind("c1", "job-1"), kOk},
        {create("c2", 200), kOk},
        {bind("c2", "job-2"), kOk},
        {retire("job-1", 0), "1"},
        {retire("job-2", -7), "1"},
        {retire("job-1", 5), kNotActive},
        {retire("job-9", 5), kNotActive},
        {lookup("job-1"), "c1|job-1|Daily|100|NULL|1|100|main|NULL|NULL|NULL"},  // retiring reads not retired
        {settle_retire("job-1", 2, true), kRetirementGone},
        {settle_retire("job-1", 1, true), kOk},
        {settle_retire("job-1", 1, true), kRetirementGone},
        {settle_retire("job-1", 1, false), kRetirementGone},
        {lookup("job-1"), "c1|job-1|Daily|100|1|1|100|main|NULL|NULL|NULL"}},
       {"c1|job-1|Daily|100|1", "c2|job-2|Daily|200|-1"},
       {"c1|1|100|active|main|NULL|NULL|NULL", "c2|1|200|active|main|NULL|NULL|NULL"}},

      {"only an active record is renamed or re-routed; a rollback makes it active again",
       {{create("c1", 100), kOk},
        {bind("c1", "job-1"), kOk},
        {retire("job-1", 500), "500"},
        {rename("job-1", "Renamed"), kRenameGone},
        {reroute("job-1", 600), kNotManaged},
        {settle_retire("job-1", 500, false), kOk},
        {rename("job-1", "Renamed"), kOk},
        {reroute("job-1", 700, kNone), "c1#2"},
        {retire("job-1", 800), "800"},
        {settle_retire("job-1", 800, true), kOk},
        {rename("job-1", "Again"), kRenameGone},
        {reroute("job-1", 900), kNotManaged},
        {retire("job-1", 900), kNotActive},
        {settle_retire("job-1", 800, false), kRetirementGone},
        {rename("job-9", "Other"), kRenameGone},
        {lookup("job-1"), "c1|job-1|Renamed|100|800|1|100|main|NULL|NULL|NULL"}},
       {"c1|job-1|Renamed|100|800"},
       {"c1|1|100|active|main|NULL|NULL|NULL", "c1|2|700|pending|none|NULL|NULL|NULL"}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases reuse the same conversation and job ids, which are unique in the tables, so
    // sharing a store would make the second case fail at its first create.
    test::CronStore fresh;
    for (const auto& [op, expected] : c.steps) {
      SCOPED_TRACE(op.label);
      // EXPECT rather than ASSERT lets the remaining steps and the table comparison still run,
      // which shows how far a deviation spreads.
      EXPECT_EQ(op.run(fresh.store), expected);
    }
    EXPECT_EQ(fresh.jobs_table(), c.jobs);
    EXPECT_EQ(fresh.routes_table(), c.routes);
  }
}

// One store holding every state at once: each list shows exactly its part of it.
TEST_F(CronJobs, ListsShowTheirStatesInTheirOrder) {
  // Active, with three active versions whose effective times are out of number order and a
  // fourth still pending.
  add_job("c-b", "job-b", 200);
  // Version 2 takes effect at 250 and version 3 at 150. The job list later reports version 3, so
  // the current route is the active one with the highest number, not the latest time.
  EXPECT_EQ(outcome(await(add_pending_route_version(store, "job-b", kExternal, 250))), "c-b#2");
  ok(await(settle_pending_route_version(store, "c-b", 2, true)));
  EXPECT_EQ(outcome(await(add_pending_route_version(store, "job-b", kNone, 150))), "c-b#3");
  ok(await(settle_pending_route_version(store, "c-b", 3, true)));
  EXPECT_EQ(outcome(await(add_pending_route_version(store, "job-b", kMain, 400))), "c-b#4");
  // Retiring, with a pending version that no list offers while the retirement is under way.
  add_job("c-a", "job-a", 100);
  // Has to come before the retirement, because a retiring record refuses a re-route.
  EXPECT_EQ(outcome(await(add_pending_route_version(store, "job-a", kNone, 120))), "c-a#2");
  EXPECT_EQ(ok(await(retire_output_job(store, "job-a", 1000))), 1000);
  // Retired.
  add_job("c-c", "job-c", 300, "Weekly");
  // The inner call starts the retirement and returns its time, which the outer call needs to
  // complete it.
  ok(await(settle_output_retirement(store, "job-c", ok(await(retire_output_job(store, "job-c", 2000))), true)));
  // Unbound, one with a second pending version.
  ok(await(insert_pending_output_job(store, "c-u", "Draft", kExternal, 50)));
  // Written directly because a re-route would need a job id.
  ok(await(store.transaction([](sqlite::Transaction& tx) { return insert_route_version(tx.db(), "c-u", 2, 55, kNone); })));
  ok(await(insert_pending_output_job(store, "c-u2", "Draft 2", kMain, 60)));

  // Sorted, not in insertion order: c-b was added first. The retiring c-a reads as NULL in the
  // retirement field, and unbound records are absent.
  EXPECT_EQ(outcome(await(list_output_jobs(store))),
            "[c-a|job-a|Daily|100|NULL|1|100|main|NULL|NULL|NULL, "
            "c-b|job-b|Daily|200|NULL|3|150|none|NULL|NULL|NULL, "
            "c-c|job-c|Weekly|300|2000|1|300|main|NULL|NULL|NULL]");
  EXPECT_EQ(outcome(await(output_job_by_job_id(store, "job-c"))), "c-c|job-c|Weekly|300|2000|1|300|main|NULL|NULL|NULL");
  EXPECT_EQ(outcome(await(output_job_by_job_id(store, "nope"))), "none");
  // One row per pending version, the higher number first, so c-u appears twice.
  EXPECT_EQ(outcome(await(unbound_output_jobs(store))),
            "[c-u|NULL|Draft|50|NULL|2|55|none|NULL|NULL|NULL, "
            "c-u|NULL|Draft|50|NULL|1|50|external|telegram|acct|@me, "
            "c-u2|NULL|Draft 2|60|NULL|1|60|main|NULL|NULL|NULL]");
  // The pending versions of c-a and c-u stay out, one record being in retirement and the other
  // unbound.
  EXPECT_EQ(outcome(await(pending_output_routes(store))), "[c-b|job-b|Daily|200|NULL|4|400|main|NULL|NULL|NULL]");
  // Ordered by effective time, unlike the choice of the current route, and without the pending
  // version 4.
  EXPECT_EQ(outcome(await(active_route_versions(store, "c-b"))),
            "[3|150|none|NULL|NULL|NULL, 1|200|main|NULL|NULL|NULL, 2|250|external|telegram|acct|@me]");
  EXPECT_EQ(outcome(await(active_route_versions(store, "c-u"))), "[]");
  // Reports the time as a positive number although the table holds it negated while the retirement
  // runs.
  EXPECT_EQ(outcome(await(pending_output_retirements(store))), "[job-a|1000]");
}

TEST_F(CronJobs, AStoredModeOutsideTheThreeNamesFailsEveryReadOfTheRecord) {
  add_job("c-good", "job-good", 100);
  add_job("c1", "job-1", 200);
  // Only a damaged file can hold such a value: the CHECK has to be switched off to write it.
  exec("PRAGMA ignore_check_constraints = ON;"
       "UPDATE cron_output_route_versions SET mode = 'Main' WHERE conversation_id = 'c1';"
       "PRAGMA ignore_check_constraints = OFF;");

  // The calls are wrapped so that each one runs inside the loop under its own trace. The lists
  // contain the undamaged record as well, yet they fail as a whole instead of leaving the bad one
  // out.
  const std::vector<std::pair<std::string, std::function<std::string()>>> reads{
      {"list_output_jobs", [&] { return outcome(await(list_output_jobs(store))); }},
      {"output_job_by_job_id", [&] { return outcome(await(output_job_by_job_id(store, "job-1"))); }},
      {"active_route_versions", [&] { return outcome(await(active_route_versions(store, "c1"))); }},
      {"output_jobs_to_sync", [&] { return outcome(await(output_jobs_to_sync(store, 1000))); }},
  };
  for (const auto& [name, read] : reads) {
    SCOPED_TRACE(name);
    const std::string got = read();
    // Only the kind of error and the offending value are pinned, not the wording between them.
    // 'Main' differs from a valid name in case alone, so the match is case-sensitive.
    EXPECT_THAT(got, ::testing::StartsWith("storage: "));
    EXPECT_THAT(got, ::testing::HasSubstr("bad cron output mode: Main"));
  }
  // The undamaged record still reads on its own.
  EXPECT_EQ(outcome(await(output_job_by_job_id(store, "job-good"))),
            "c-good|job-good|Daily|100|NULL|1|100|main|NULL|NULL|NULL");
}

}  // namespace
}  // namespace vel::conversation
