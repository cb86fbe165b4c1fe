/*
 * Keeps cron output jobs and their numbered output routes in SQLite, changing them in two phases.
 * A record starts without a job id and with a pending route; binding sets the id and activates its
 * pending routes. Later routes are added as pending, then activated or deleted. Retirement writes
 * a negated time as its marker, which settling turns into the real time or back to NULL.
 * Unfinished changes stay in the tables, where the pending and unbound reads find them. Bodies
 * taking a database or transaction do the SQL; the overloads taking a store copy their arguments
 * and run those bodies.
 */
#include "vel/conversation/cron/output_jobs.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "../columns.hpp"
#include "record_sql.hpp"

namespace vel::conversation {
namespace {

namespace col = columns;

// The queries below are built from this string while the file's statics are initialized in order,
// so it must stand above them. They all select kRecordColumns, because read_output_job_row reads
// its columns by position.
const std::string kCurrentRecordSql = std::string(col::kRecordColumns) + std::string(col::kCurrentRouteJoin);

const std::string kListSql = kCurrentRecordSql + " ORDER BY j.created_at_ms ASC";
// Adds no test on retired_at_ms, unlike the pending-route query and the updates by job id below.
const std::string kByJobIdSql = kCurrentRecordSql + " WHERE j.job_id = ?1";

// Joining on pending routes gives one row per route, so a job with two of them appears twice, and
// a job with none does not appear.
const std::string kPendingJoin = std::string(col::kRecordColumns) +
                                 " FROM cron_output_jobs j JOIN cron_output_route_versions r "
                                 "ON r.conversation_id = j.conversation_id AND r.status = 'pending'";
// Within one creation time the newest route comes first: pending versions 1 and 2 are listed as 2,
// 1.
const std::string kUnboundSql = kPendingJoin + " WHERE j.job_id IS NULL ORDER BY j.created_at_ms ASC, r.version DESC";
// Here the oldest route comes first. Since a retirement marker is not NULL, a job whose retirement
// is under way is left out as well as a retired one.
const std::string kPendingRoutesSql =
    kPendingJoin + " WHERE j.job_id IS NOT NULL AND j.retired_at_ms IS NULL ORDER BY j.created_at_ms ASC, r.version ASC";

// For changes that must hit exactly one record. A count of zero means the record is gone or no
// longer in the state the WHERE clause asks for, and `text` becomes the error.
VoidResult expect_one_row(Result<std::int64_t> changed, std::string_view text) {
  if (!changed) return fail(changed.error());
  if (*changed != 1) return fail(CoreError::internal(std::string(text)));
  return {};
}

// For changes where matching no row is acceptable: only a failed statement is an error.
VoidResult expect_done(Result<std::int64_t> changed) {
  if (!changed) return fail(changed.error());
  return {};
}

Result<std::vector<CronOutputJob>> read_jobs(sqlite::Statement& stmt) {
  std::vector<CronOutputJob> out;
  auto walked = stmt.each([&](sqlite::Statement& row) -> VoidResult {
    // A row that cannot be read ends the walk, and the rows gathered so far are dropped with it.
    auto job = read_output_job_row(row);
    if (!job) return fail(job.error());
    out.push_back(std::move(*job));
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

// Binds nothing, so it suits only queries without parameters.
Result<std::vector<CronOutputJob>> cached_jobs(sqlite::Database& db, const std::string& sql) {
  auto stmt = db.cached(sql);
  if (!stmt) return fail(stmt.error());
  return read_jobs(**stmt);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Row readers and the shared insert

Result<CronOutputConfig> read_cron_output_config(const sqlite::Statement& row, int k) {
  // k is the first of four neighbouring columns: mode, channel, account and target. It is 7 in a
  // full job record and 2 in the list of route versions. Only the mode is required; the other
  // three may be NULL.
  auto name = col::text(row, k);
  if (!name) return fail(name.error());
  auto mode = parse_cron_output_mode(*name);
  // The column holds text, as it should, but names no known mode, so this is a conversion error
  // and not a type error.
  if (!mode) return fail(col::conversion_error(row, k, fmt::format("bad cron output mode: {}", *name)));
  auto channel = col::optional_text(row, k + 1);
  if (!channel) return fail(channel.error());
  auto account = col::optional_text(row, k + 2);
  if (!account) return fail(account.error());
  auto target = col::optional_text(row, k + 3);
  if (!target) return fail(target.error());
  return CronOutputConfig{*mode, std::move(*channel), std::move(*account), std::move(*target)};
}

Result<CronOutputJob> read_output_job_row(const sqlite::Statement& row) {
  CronOutputJob job;
  auto conversation = col::text(row, 0);
  if (!conversation) return fail(conversation.error());
  job.conversation_id = std::move(*conversation);
  // NULL until the record is bound to a job.
  auto job_id = col::optional_text(row, 1);
  if (!job_id) return fail(job_id.error());
  job.job_id = std::move(*job_id);
  auto task = col::text(row, 2);
  if (!task) return fail(task.error());
  job.task_name = std::move(*task);
  auto created = col::integer(row, 3);
  if (!created) return fail(created.error());
  job.created_at_ms = *created;
  auto retired = col::optional_integer(row, 4);
  if (!retired) return fail(retired.error());
  // A negative marker is a retirement under way: the record still reads as not retired.
  if (*retired && **retired >= 0) job.retired_at_ms = **retired;
  // Columns 5 onward describe the joined route, not the job, so the same job reads differently
  // depending on which route the query picked.
  auto version = col::integer(row, 5);
  if (!version) return fail(version.error());
  job.route_version = *version;
  auto effective = col::integer(row, 6);
  if (!effective) return fail(effective.error());
  job.route_effective_at_ms = *effective;
  auto output = read_cron_output_config(row, 7);
  if (!output) return fail(output.error());
  job.output = std::move(*output);
  return job;
}

VoidResult insert_route_version(sqlite::Database& db, std::string_view conversation_id, std::int64_t version,
                                std::int64_t effective_at_ms, const CronOutputConfig& output) {
  // A new route is stored as pending, so active_route_versions leaves it out until a bind or a
  // settle activates it.
  return expect_done(db.execute(
      "INSERT INTO cron_output_route_versions "
      "(conversation_id, version, effective_at_ms, status, mode, channel, account_id, target) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
      conversation_id, version, effective_at_ms, "pending", to_string(output.mode), output.channel, output.account_id,
      output.target));
}

// ---------------------------------------------------------------------------------------------
// Blocking bodies: the two-phase changes

VoidResult insert_pending_output_job(sqlite::Transaction& tx, std::string_view conversation_id,
                                     std::string_view task_name, const CronOutputConfig& output,
                                     std::int64_t created_at_ms) {
  // Both inserts need the one transaction: the unbound list joins jobs to their pending routes, so
  // a record without its first route would never show up there.
  auto inserted = tx.db().execute(
      "INSERT INTO cron_output_jobs (conversation_id, job_id, task_name, created_at_ms, retired_at_ms) "
      "VALUES (?1, NULL, ?2, ?3, NULL)",
      conversation_id, task_name, created_at_ms);
  if (!inserted) return fail(inserted.error());
  // The first route applies from the record's creation on.
  return insert_route_version(tx.db(), conversation_id, 1, created_at_ms, output);
}

VoidResult bind_output_job(sqlite::Transaction& tx, std::string_view conversation_id, std::string_view job_id) {
  // The job_id IS NULL test lets a record be bound once; a second attempt matches no row and fails
  // with kBindVanished. This runs before the routes are activated, so a failed bind leaves them
  // pending.
  auto bound = expect_one_row(
      tx.db().execute("UPDATE cron_output_jobs SET job_id = ?2 WHERE conversation_id = ?1 AND job_id IS NULL",
                      conversation_id, job_id),
      kBindVanished);
  if (!bound) return bound;
  // Whatever was added while the record was unbound goes live with it, not only version 1.
  return expect_done(tx.db().execute(
      "UPDATE cron_output_route_versions SET status = 'active' WHERE conversation_id = ?1 AND status = 'pending'",
      conversation_id));
}

VoidResult update_output_job_task_name(sqlite::Database& db, std::string_view job_id, std::string_view task_name) {
  // A record that is retired, or whose retirement is under way, has a non-NULL retired_at_ms and
  // cannot be renamed; that case fails with kRenameVanished.
  return expect_one_row(
      db.execute("UPDATE cron_output_jobs SET task_name = ?2 WHERE job_id = ?1 AND retired_at_ms IS NULL", job_id,
                 task_name),
      kRenameVanished);
}

VoidResult delete_pending_output_job(sqlite::Database& db, std::string_view conversation_id) {
  // Touches only an unbound record, so a delete that arrives after the bind leaves the job alone.
  // Finding nothing is fine, which makes the call repeatable.
  return expect_done(
      db.execute("DELETE FROM cron_output_jobs WHERE conversation_id = ?1 AND job_id IS NULL", conversation_id));
}

Result<std::pair<std::string, std::int64_t>> add_pending_route_version(sqlite::Transaction& tx,
                                                                       std::string_view job_id,
                                                                       const CronOutputConfig& output,
                                                                       std::int64_t effective_at_ms) {
  auto& db = tx.db();
  // A job being retired or already retired is not found here, so it cannot be given new routes.
  auto find = db.prepare("SELECT conversation_id FROM cron_output_jobs WHERE job_id = ?1 AND retired_at_ms IS NULL");
  if (!find) return fail(find.error());
  if (auto bound = find->bind_all(job_id); !bound) return fail(bound.error());
  auto found = find->step();
  if (!found) return fail(found.error());
  if (!*found) return fail(CoreError::internal(std::string(kJobNotManaged)));
  auto conversation = col::text(*find, 0);
  if (!conversation) return fail(conversation.error());
  // The id was copied out as a string above, so it outlives the row that this reset lets go.
  find->reset();

  // Pending versions count too, so two re-routes in flight never share a number.
  auto next = db.prepare(
      "SELECT COALESCE(MAX(version), 0) + 1 FROM cron_output_route_versions WHERE conversation_id = ?1");
  if (!next) return fail(next.error());
  if (auto bound = next->bind_all(*conversation); !bound) return fail(bound.error());
  auto row = next->step();
  if (!row) return fail(row.error());
  // An aggregate without GROUP BY yields one row even when nothing matches, so the row itself is
  // not tested. With versions 1 to 3 stored the result is 4, and with none it is 1. If a pending
  // version 4 is later deleted, the number 4 is handed out again.
  auto version = col::integer(*next, 0);
  if (!version) return fail(version.error());

  if (auto inserted = insert_route_version(db, *conversation, *version, effective_at_ms, output); !inserted)
    return fail(inserted.error());
  // The conversation id and version together are the key that settle_pending_route_version needs
  // to find this route again.
  return std::pair{std::move(*conversation), *version};
}

// Second half of a re-route: activates or removes the version that add_pending_route_version
// returned. Earlier active versions are left as they are in both cases.
VoidResult settle_pending_route_version(sqlite::Database& db, std::string_view conversation_id,
                                        std::int64_t version, bool activate) {
  // A version that is no longer pending was settled already: nothing to do, and no error.
  if (activate) {
    return expect_done(db.execute(
        "UPDATE cron_output_route_versions SET status = 'active' "
        "WHERE conversation_id = ?1 AND version = ?2 AND status = 'pending'",
        conversation_id, version));
  }
  // The status test protects an activated route: a late cancel matches nothing and does not delete
  // it.
  return expect_done(db.execute(
      "DELETE FROM cron_output_route_versions WHERE conversation_id = ?1 AND version = ?2 AND status = 'pending'",
      conversation_id, version));
}

// First half of a retirement. With now_ms 5000 the row holds -5000 and 5000 is returned; with 0 it
// holds -1 and 1 is returned. The caller must settle with the returned value, which can differ
// from the now_ms it passed.
Result<std::int64_t> retire_output_job(sqlite::Database& db, std::string_view job_id, std::int64_t now_ms) {
  // The marker must be strictly negative to tell "under way" from "retired", hence t >= 1.
  const std::int64_t t = std::max<std::int64_t>(now_ms, 1);
  // While one retirement is under way the field is not NULL, so a second one fails with
  // kJobNotActive and does not overwrite the first marker.
  auto marked = expect_one_row(
      db.execute("UPDATE cron_output_jobs SET retired_at_ms = ?2 WHERE job_id = ?1 AND retired_at_ms IS NULL", job_id,
                 -t),
      kJobNotActive);
  if (!marked) return fail(marked.error());
  return t;
}

// Second half of a retirement. With the marker at -5000, completing with 5000 stores 5000, and
// giving up restores NULL so that the job is active again. A settle with 4000 matches no row, and
// unlike a late route settle it returns an error, kRetirementVanished.
VoidResult settle_output_retirement(sqlite::Database& db, std::string_view job_id, std::int64_t retired_at_ms,
                                    bool complete) {
  // Matching the exact marker makes a late settle of an older attempt change nothing.
  if (complete) {
    // Parameter 2 is used twice: negated to find the marker, and as it stands for the final time.
    return expect_one_row(
        db.execute("UPDATE cron_output_jobs SET retired_at_ms = ?2 WHERE job_id = ?1 AND retired_at_ms = -?2", job_id,
                   retired_at_ms),
        kRetirementVanished);
  }
  return expect_one_row(
      db.execute("UPDATE cron_output_jobs SET retired_at_ms = NULL WHERE job_id = ?1 AND retired_at_ms = -?2", job_id,
                 retired_at_ms),
      kRetirementVanished);
}

// ---------------------------------------------------------------------------------------------
// Blocking bodies: reads

Result<std::vector<CronOutputJob>> list_output_jobs(sqlite::Database& db) { return cached_jobs(db, kListSql); }

// Reads a single row; an unknown job id gives a successful none.
Result<std::optional<CronOutputJob>> output_job_by_job_id(sqlite::Database& db, std::string_view job_id) {
  auto stmt = db.prepare(kByJobIdSql);
  if (!stmt) return fail(stmt.error());
  if (auto bound = stmt->bind_all(job_id); !bound) return fail(bound.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<CronOutputJob>{};
  // Must read before the statement is stepped or reset, since the columns belong to the current
  // row.
  auto job = read_output_job_row(*stmt);
  if (!job) return fail(job.error());
  return std::optional<CronOutputJob>(std::move(*job));
}

// Gives one entry per pending route, so a conversation can occur more than once.
Result<std::vector<CronOutputJob>> unbound_output_jobs(sqlite::Database& db) { return cached_jobs(db, kUnboundSql); }

// Lists re-routes of bound jobs that were added but not yet settled, one entry per route.
Result<std::vector<CronOutputJob>> pending_output_routes(sqlite::Database& db) {
  return cached_jobs(db, kPendingRoutesSql);
}

// Lists the routes in the order they take effect, with the version breaking ties. Versions 1 at
// 100, 2 at 500 and 3 at 500 come out as 1, 2, 3, so the last entry at or before a given time is
// the highest version for it.
Result<std::vector<CronOutputRouteVersion>> active_route_versions(sqlite::Database& db,
                                                                  std::string_view conversation_id) {
  auto stmt = db.cached(
      "SELECT version, effective_at_ms, mode, channel, account_id, target FROM cron_output_route_versions "
      "WHERE conversation_id = ?1 AND status = 'active' ORDER BY effective_at_ms ASC, version ASC");
  if (!stmt) return fail(stmt.error());
  if (auto bound = (*stmt)->bind_all(conversation_id); !bound) return fail(bound.error());
  std::vector<CronOutputRouteVersion> out;
  auto walked = (*stmt)->each([&](sqlite::Statement& row) -> VoidResult {
    auto version = col::integer(row, 0);
    if (!version) return fail(version.error());
    auto effective = col::integer(row, 1);
    if (!effective) return fail(effective.error());
    // Mode and the three fields after it start at column 2 in this query.
    auto output = read_cron_output_config(row, 2);
    if (!output) return fail(output.error());
    out.push_back(CronOutputRouteVersion{*version, *effective, std::move(*output)});
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

Result<std::vector<PendingOutputRetirement>> pending_output_retirements(sqlite::Database& db) {
  // Negating the marker gives back the time retire_output_job returned, so each entry can be
  // passed straight to settle_output_retirement. A NULL retired_at_ms does not satisfy < 0, so
  // jobs that are not being retired are skipped.
  auto stmt = db.cached(
      "SELECT job_id, -retired_at_ms FROM cron_output_jobs "
      "WHERE job_id IS NOT NULL AND retired_at_ms < 0 ORDER BY created_at_ms ASC");
  if (!stmt) return fail(stmt.error());
  std::vector<PendingOutputRetirement> out;
  auto walked = (*stmt)->each([&](sqlite::Statement& row) -> VoidResult {
    auto job_id = col::text(row, 0);
    if (!job_id) return fail(job_id.error());
    auto at = col::integer(row, 1);
    if (!at) return fail(at.error());
    out.push_back(PendingOutputRetirement{std::move(*job_id), *at});
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

// ---------------------------------------------------------------------------------------------
// Store operations: owned copies of the arguments, then the body on the blocking pool.

VoidStoreOp insert_pending_output_job(const ConversationStore& store, std::string_view conversation_id,
                                      std::string_view task_name, const CronOutputConfig& output,
                                      std::int64_t created_at_ms) {
  // The bodies that issue several statements run through transaction, so that they take effect
  // together; those with a single statement use run. The argument type selects the body in the
  // inner call, so this overload does not call itself.
  return store.transaction([cid = std::string(conversation_id), name = std::string(task_name),
                            out = clone_cron_output_config(output), created_at_ms](sqlite::Transaction& tx) {
    return insert_pending_output_job(tx, cid, name, out, created_at_ms);
  });
}

VoidStoreOp bind_output_job(const ConversationStore& store, std::string_view conversation_id,
                            std::string_view job_id) {
  // The record and its routes must change together, or a bound job could be left with routes that
  // are still pending.
  return store.transaction([cid = std::string(conversation_id), jid = std::string(job_id)](sqlite::Transaction& tx) {
    return bind_output_job(tx, cid, jid);
  });
}

VoidStoreOp update_output_job_task_name(const ConversationStore& store, std::string_view job_id,
                                        std::string_view task_name) {
  return store.run([jid = std::string(job_id), name = std::string(task_name)](sqlite::Database& db) {
    return update_output_job_task_name(db, jid, name);
  });
}

VoidStoreOp delete_pending_output_job(const ConversationStore& store, std::string_view conversation_id) {
  return store.run(
      [cid = std::string(conversation_id)](sqlite::Database& db) { return delete_pending_output_job(db, cid); });
}

StoreOp<std::pair<std::string, std::int64_t>> add_pending_route_version(const ConversationStore& store,
                                                                        std::string_view job_id,
                                                                        const CronOutputConfig& output,
                                                                        std::int64_t effective_at_ms) {
  // Finding the next version number and inserting it share a transaction, so the number is still
  // free when the row is written.
  return store.transaction([jid = std::string(job_id), out = clone_cron_output_config(output),
                            effective_at_ms](sqlite::Transaction& tx) {
    return add_pending_route_version(tx, jid, out, effective_at_ms);
  });
}

VoidStoreOp settle_pending_route_version(const ConversationStore& store, std::string_view conversation_id,
                                         std::int64_t version, bool activate) {
  // Needs no transaction, as either branch is one statement with its condition in the WHERE
  // clause.
  return store.run([cid = std::string(conversation_id), version, activate](sqlite::Database& db) {
    return settle_pending_route_version(db, cid, version, activate);
  });
}

StoreOp<std::vector<CronOutputJob>> list_output_jobs(const ConversationStore& store) {
  return store.run([](sqlite::Database& db) { return list_output_jobs(db); });
}

StoreOp<std::optional<CronOutputJob>> output_job_by_job_id(const ConversationStore& store, std::string_view job_id) {
  return store.run([jid = std::string(job_id)](sqlite::Database& db) { return output_job_by_job_id(db, jid); });
}

StoreOp<std::vector<CronOutputJob>> unbound_output_jobs(const ConversationStore& store) {
  return store.run([](sqlite::Database& db) { return unbound_output_jobs(db); });
}

StoreOp<std::vector<CronOutputJob>> pending_output_routes(const ConversationStore& store) {
  return store.run([](sqlite::Database& db) { return pending_output_routes(db); });
}

StoreOp<std::vector<CronOutputRouteVersion>> active_route_versions(const ConversationStore& store,
                                                                   std::string_view conversation_id) {
  return store.run(
      [cid = std::string(conversation_id)](sqlite::Database& db) { return active_route_versions(db, cid); });
}

StoreOp<std::int64_t> retire_output_job(const ConversationStore& store, std::string_view job_id,
                                        std::int64_t now_ms) {
  // The result is the time to settle with, not a count of rows.
  return store.run(
      [jid = std::string(job_id), now_ms](sqlite::Database& db) { return retire_output_job(db, jid, now_ms); });
}

StoreOp<std::vector<PendingOutputRetirement>> pending_output_retirements(const ConversationStore& store) {
  return store.run([](sqlite::Database& db) { return pending_output_retirements(db); });
}

VoidStoreOp settle_output_retirement(const ConversationStore& store, std::string_view job_id,
                                     std::int64_t retired_at_ms, bool complete) {
  // retired_at_ms is the positive time, as returned by retire_output_job or listed by
  // pending_output_retirements; the body does the negation.
  return store.run([jid = std::string(job_id), retired_at_ms, complete](sqlite::Database& db) {
    return settle_output_retirement(db, jid, retired_at_ms, complete);
  });
}

}  // namespace vel::conversation
