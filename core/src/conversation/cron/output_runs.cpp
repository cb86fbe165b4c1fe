/*
 * Records runs of cron jobs and turns their text into assistant messages in conversations. An
 * import first looks up which run keys are already stored, then writes a message for each new run
 * that carries one, and last inserts the run row, so importing the same run again in a later call
 * changes nothing. Another pass takes back messages that say only "no_reply" but keeps their run
 * rows, so those keys stay known. The sync state holds the newest run key per conversation and is
 * handed out together with the jobs to sync. The functions on a Transaction or Database do the
 * work; the overloads on ConversationStore wrap them, writes in a transaction and reads in a plain
 * run.
 */
#include "vel/conversation/cron/output_runs.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "../columns.hpp"
#include "record_sql.hpp"
#include "vel/client/text.hpp"
#include "vel/conversation/cron/output_jobs.hpp"

namespace vel::conversation {
namespace {

namespace col = columns;

// newest_run_key must stay directly behind the record columns, because output_jobs_to_sync reads
// it by position. The LEFT JOIN keeps jobs that have no sync state yet, with a null key, while a
// job without an active route drops out through the inner route join. The comparison with ?1 is
// strict: a job retired exactly at the cutoff is left out.
const std::string kToSyncSql = std::string(col::kRecordColumns) + ", s.newest_run_key" +
                               std::string(col::kCurrentRouteJoin) +
                               " LEFT JOIN cron_output_sync_state s ON s.conversation_id = j.conversation_id"
                               " WHERE j.job_id IS NOT NULL AND (j.retired_at_ms IS NULL OR j.retired_at_ms > ?1)"
                               " ORDER BY j.created_at_ms ASC";

// Drops the count of changed rows and keeps only success or the error.
VoidResult done(Result<std::int64_t> changed) {
  if (!changed) return fail(changed.error());
  return {};
}

// The keys of `runs` that are already recorded, one query per chunk of kRunKeyChunk keys.
Result<std::unordered_set<std::string>> recorded_keys(sqlite::Database& db, const std::vector<CronRunImport>& runs) {
  std::unordered_set<std::string> known;
  // With kRunKeyChunk + 1 runs this makes two queries, the second with a single placeholder. An
  // empty `runs` makes none and gives an empty set.
  for (std::size_t start = 0; start < runs.size(); start += kRunKeyChunk) {
    const std::size_t n = std::min(kRunKeyChunk, runs.size() - start);
    // The first placeholder is part of the literal because n is at least 1 here, so the loop below
    // adds only n - 1 more.
    std::string sql = "SELECT run_key FROM cron_output_runs WHERE run_key IN (?";
    for (std::size_t i = 1; i < n; ++i) sql += ", ?";
    sql += ")";
    auto stmt = db.prepare(sql);
    if (!stmt) return fail(stmt.error());
    // SQL parameters count from 1, the vector from 0.
    for (std::size_t i = 0; i < n; ++i)
      if (auto bound = stmt->bind(static_cast<int>(i + 1), runs[start + i].run_key); !bound) return fail(bound.error());
    auto walked = stmt->each([&](sqlite::Statement& row) -> VoidResult {
      auto key = col::text(row, 0);
      if (!key) return fail(key.error());
      known.insert(std::move(*key));
      return {};
    });
    if (!walked) return fail(walked.error());
  }
  return known;
}

// The run's text as the newest assistant message of its conversation.
VoidResult write_run_message(sqlite::Database& db, const CronRunImport& run) {
  const std::string title = cron_conversation_title(run.task_name);

  // Follow a rename of the job, unless the user gave the conversation a title of their own.
  auto stored = db.prepare("SELECT task_name FROM cron_output_jobs WHERE conversation_id = ?1");
  if (!stored) return fail(stored.error());
  if (auto bound = stored->bind_all(run.conversation_id); !bound) return fail(bound.error());
  auto found = stored->step();
  if (!found) return fail(found.error());
  // Without a job row there is no earlier name to compare with, so the rename is passed over and
  // the message is still written.
  if (*found) {
    auto old_name = col::text(*stored, 0);
    if (!old_name) return fail(old_name.error());
    // Ends the read of cron_output_jobs before the same row is updated below; old_name has been
    // taken out by then.
    stored->reset();
    // The title changes only while it still equals the one built from the stored name. If the
    // stored name is "Daily" and the run says "Weekly", the prefixed "Daily" title becomes the
    // prefixed "Weekly" one, but a title such as "My notes" matches nothing and stays.
    auto retitled = db.execute_cached("UPDATE conversations SET title = ?2 WHERE id = ?1 AND title = ?3",
                                      run.conversation_id, title, cron_conversation_title(*old_name));
    if (!retitled) return fail(retitled.error());
    // The stored name has to follow even when the title was left alone: the next rename is
    // recognised by comparing the title with this name.
    auto renamed = db.execute_cached("UPDATE cron_output_jobs SET task_name = ?2 WHERE conversation_id = ?1",
                                     run.conversation_id, run.task_name);
    if (!renamed) return fail(renamed.error());
  }

  // The conversation may never have existed, or the user deleted it: the run brings it back.
  auto created = db.execute_cached(
      "INSERT OR IGNORE INTO conversations (id, title, created_at_ms, updated_at_ms, pinned, message_count) "
      "VALUES (?1, ?2, ?3, ?3, 0, 0)",
      run.conversation_id, title, run.message_created_at_ms);
  // For a conversation that exists the insert is ignored, so its title, pin and count survive. A
  // new one starts with a count of 0 because the last statement of this function adds the one
  // message.
  if (!created) return fail(created.error());

  // An empty conversation gives 1; one whose highest seq is 7 gives 8.
  auto next = db.cached("SELECT COALESCE(MAX(seq), 0) + 1 FROM messages WHERE conversation_id = ?1");
  if (!next) return fail(next.error());
  if (auto bound = (*next)->bind_all(run.conversation_id); !bound) return fail(bound.error());
  // An aggregate without GROUP BY yields exactly one row, so only the error is tested, not whether
  // a row came.
  if (auto row = (*next)->step(); !row) return fail(row.error());
  auto seq = col::integer(**next, 0);
  if (!seq) return fail(seq.error());
  (*next)->reset();

  // message_id and content are dereferenced without a test; import_cron_runs calls this only when
  // both are set.
  auto inserted = db.execute_cached(
      "INSERT INTO messages (id, conversation_id, role, content, tool_calls_json, created_at_ms, seq, "
      "attachments_json, thinking) VALUES (?1, ?2, 'assistant', ?3, NULL, ?4, ?5, NULL, NULL)",
      *run.message_id, run.conversation_id, *run.content, run.message_created_at_ms, *seq);
  if (!inserted) return fail(inserted.error());
  // MAX keeps an older run from moving the conversation back in time: with updated_at_ms at 500
  // and a message from 300, it stays 500.
  return done(db.execute_cached(
      "UPDATE conversations SET message_count = message_count + 1, updated_at_ms = MAX(updated_at_ms, ?2) "
      "WHERE id = ?1",
      run.conversation_id, run.message_created_at_ms));
}

// Holds its own strings, so the list outlives the query and the rows it came from can be deleted.
struct ImportedMessage {
  std::string id;
  std::string conversation_id;
  std::string content;
};

// DISTINCT returns a message once even if several runs point to it. The join also compares the
// conversation, so a run whose message sits in another conversation is not matched.
Result<std::vector<ImportedMessage>> imported_assistant_messages(sqlite::Database& db) {
  auto stmt = db.prepare(
      "SELECT DISTINCT messages.id, messages.conversation_id, messages.content FROM cron_output_runs "
      "JOIN messages ON messages.id = cron_output_runs.message_id "
      "AND messages.conversation_id = cron_output_runs.conversation_id "
      "WHERE cron_output_runs.disposition = 'imported' AND messages.role = 'assistant' "
      "ORDER BY messages.conversation_id, messages.id");
  if (!stmt) return fail(stmt.error());
  std::vector<ImportedMessage> out;
  auto walked = stmt->each([&](sqlite::Statement& row) -> VoidResult {
    auto id = col::text(row, 0);
    if (!id) return fail(id.error());
    auto conversation = col::text(row, 1);
    if (!conversation) return fail(conversation.error());
    auto content = col::text(row, 2);
    if (!content) return fail(content.error());
    out.push_back({std::move(*id), std::move(*conversation), std::move(*content)});
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

}  // namespace

// Used both to set a title and to recognise one set earlier in write_run_message. If the format or
// prefix changes, titles already stored no longer match and are treated as the user's own.
std::string cron_conversation_title(std::string_view task_name) {
  return fmt::format("{}{}", kCronConversationTitlePrefix, task_name);
}

// The whole trimmed text must be the marker, in any letter case. "NO_REPLY" matches; "NO_REPLY."
// has nine characters and does not. Testing the length first avoids lowercasing long messages.
bool is_no_reply_text(std::string_view content) {
  const std::string_view t = trim(content);
  return t.size() == 8 && ascii_lower(t) == "no_reply";
}

// ---------------------------------------------------------------------------------------------
// Blocking bodies

Result<std::vector<CronRunImportOutcome>> import_cron_runs(sqlite::Transaction& tx,
                                                           const std::vector<CronRunImport>& runs) {
  auto& db = tx.db();
  // The set is not extended below: a key twice in one call fails on the primary key.
  auto known = recorded_keys(db, runs);
  if (!known) return fail(known.error());

  std::vector<CronRunImportOutcome> outcomes;
  for (const CronRunImport& run : runs) {
    // A known run yields no outcome at all, so the result can be shorter than `runs`; callers have
    // to match by run_key, not by position.
    if (known->contains(run.run_key)) continue;
    // This test is what makes the dereferences in write_run_message valid. A skipped run gets no
    // message but still gets its row, which keeps it from being handled again.
    if (!run.skip && run.message_id && run.content) {
      if (auto written = write_run_message(db, run); !written) return fail(written.error());
    }
    // A run routed elsewhere carries no message and is still recorded as imported.
    auto recorded = db.execute_cached(
        "INSERT INTO cron_output_runs (run_key, job_id, conversation_id, effective_run_at_ms, disposition, "
        "message_id, processed_at_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        run.run_key, run.job_id, run.conversation_id, run.effective_run_at_ms, run.skip ? "skipped" : "imported",
        run.message_id, run.processed_at_ms);
    if (!recorded) return fail(recorded.error());
    outcomes.push_back(CronRunImportOutcome{run.run_key, run.skip, run.message_id});
  }
  return outcomes;
}

Result<SkippedRunMessages> skip_no_reply_run_messages(sqlite::Transaction& tx) {
  auto& db = tx.db();
  // The list is read to its end before the loop starts, since the loop changes both tables that
  // the query joins.
  auto messages = imported_assistant_messages(db);
  if (!messages) return fail(messages.error());

  std::set<std::string> conversations;
  SkippedRunMessages out;
  for (const ImportedMessage& m : *messages) {
    if (!is_no_reply_text(m.content)) continue;
    // The run row is changed, not deleted: its key stays recorded, so a later import does not
    // bring the message back. Every imported run that points to this message is unlinked.
    auto unlinked = db.execute_cached(
        "UPDATE cron_output_runs SET disposition = 'skipped', message_id = NULL "
        "WHERE disposition = 'imported' AND message_id = ?1",
        m.id);
    if (!unlinked) return fail(unlinked.error());
    auto deleted = db.execute_cached("DELETE FROM messages WHERE id = ?1 AND conversation_id = ?2 AND role = 'assistant'",
                                     m.id, m.conversation_id);
    if (!deleted) return fail(deleted.error());
    // Only a message that was really deleted is reported and has its conversation recounted.
    if (*deleted == 1) {
      conversations.insert(m.conversation_id);
      out.message_ids.push_back(m.id);
    }
  }
  out.conversation_ids.assign(conversations.begin(), conversations.end());
  // The messages came ordered by conversation first, so their ids are not yet in order across
  // conversations. The conversation ids need no sort because they come from a std::set.
  std::sort(out.message_ids.begin(), out.message_ids.end());

  // The count is recomputed rather than decremented; the time falls back to the newest message
  // left, never before the conversation's creation.
  for (const std::string& id : out.conversation_ids) {
    // With creation at 100 and messages left at 180 and 250, the time becomes 250. With none left,
    // COALESCE yields 100 and the count is 0.
    auto recounted = db.execute_cached(
        "UPDATE conversations SET message_count = (SELECT COUNT(*) FROM messages WHERE conversation_id = ?1), "
        "updated_at_ms = MAX(created_at_ms, COALESCE((SELECT MAX(created_at_ms) FROM messages "
        "WHERE conversation_id = ?1), created_at_ms)) WHERE id = ?1",
        id);
    if (!recounted) return fail(recounted.error());
  }
  return out;
}

// Runs with the same effective time are ordered by processing time and then by key, so the choice
// does not depend on row order. An empty optional, not an error, stands for a job without an
// imported run that has a message id.
Result<std::optional<CronLatestResult>> latest_imported_run(sqlite::Database& db, std::string_view job_id) {
  // The newest run is chosen before the join: a deleted message means no result, not an older one.
  auto stmt = db.prepare(
      "SELECT latest.job_id, messages.id, messages.content, latest.effective_run_at_ms, messages.created_at_ms "
      "FROM (SELECT job_id, message_id, effective_run_at_ms FROM cron_output_runs "
      "WHERE job_id = ?1 AND disposition = 'imported' AND message_id IS NOT NULL "
      "ORDER BY effective_run_at_ms DESC, processed_at_ms DESC, run_key DESC LIMIT 1) AS latest "
      "JOIN messages ON messages.id = latest.message_id");
  if (!stmt) return fail(stmt.error());
  if (auto bound = stmt->bind_all(job_id); !bound) return fail(bound.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<CronLatestResult>{};
  CronLatestResult out;
  auto jid = col::text(*stmt, 0);
  if (!jid) return fail(jid.error());
  out.job_id = std::move(*jid);
  auto mid = col::text(*stmt, 1);
  if (!mid) return fail(mid.error());
  out.message_id = std::move(*mid);
  auto content = col::text(*stmt, 2);
  if (!content) return fail(content.error());
  out.content = std::move(*content);
  auto effective = col::integer(*stmt, 3);
  if (!effective) return fail(effective.error());
  out.effective_run_at_ms = *effective;
  auto created = col::integer(*stmt, 4);
  if (!created) return fail(created.error());
  out.created_at_ms = *created;
  return std::optional<CronLatestResult>(std::move(out));
}

Result<std::vector<OutputJobToSync>> output_jobs_to_sync(sqlite::Database& db, std::int64_t now_ms) {
  // The one place the window is applied: callers pass the current time.
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // The test comes before the subtraction because signed overflow is undefined; a time too close
  // to the minimum gets the minimum as cutoff. If the window were 2000, a now_ms of 5000 would
  // give 3000: a job retired at 3001 is returned, one retired at 3000 is not.
  const std::int64_t cutoff = now_ms < kMin + kRetiredSyncWindowMs ? kMin : now_ms - kRetiredSyncWindowMs;
  auto stmt = db.cached(kToSyncSql);
  if (!stmt) return fail(stmt.error());
  if (auto bound = (*stmt)->bind_all(cutoff); !bound) return fail(bound.error());
  std::vector<OutputJobToSync> out;
  auto walked = (*stmt)->each([&](sqlite::Statement& row) -> VoidResult {
    auto job = read_output_job_row(row);
    if (!job) return fail(job.error());
    // Index 11 is the column after the eleven that read_output_job_row uses (0 to 10). Null means
    // that no key is stored for this conversation.
    auto newest = col::optional_text(row, 11);
    if (!newest) return fail(newest.error());
    out.emplace_back(std::move(*job), std::move(*newest));
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

// The stored key is replaced without comparing the two, so an older key also wins if it is passed
// in. If a conversation appears twice in `states`, the later entry stays. All entries get the same
// sync time.
VoidResult save_output_sync_states(sqlite::Transaction& tx, const std::vector<CronOutputSyncState>& states,
                                   std::int64_t synced_at_ms) {
  for (const CronOutputSyncState& state : states) {
    auto saved = tx.db().execute_cached(
        "INSERT INTO cron_output_sync_state (conversation_id, newest_run_key, last_complete_sync_at_ms) "
        "VALUES (?1, ?2, ?3) ON CONFLICT(conversation_id) DO UPDATE SET "
        "newest_run_key = excluded.newest_run_key, last_complete_sync_at_ms = excluded.last_complete_sync_at_ms",
        state.conversation_id, state.newest_run_key, synced_at_ms);
    if (!saved) return fail(saved.error());
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Store operations

StoreOp<std::vector<CronRunImportOutcome>> import_cron_runs(const ConversationStore& store,
                                                            std::vector<CronRunImport> runs) {
  // The runs are moved into the operation, which then refers to nothing of the caller's. Passing
  // `tx` selects the overload above that does the work.
  return store.transaction(
      [runs = std::move(runs)](sqlite::Transaction& tx) { return import_cron_runs(tx, runs); });
}

StoreOp<SkippedRunMessages> skip_no_reply_run_messages(const ConversationStore& store) {
  return store.transaction([](sqlite::Transaction& tx) { return skip_no_reply_run_messages(tx); });
}

StoreOp<std::optional<CronLatestResult>> latest_imported_run(const ConversationStore& store,
                                                             std::string_view job_id) {
  // The id is copied into a string because the operation must not depend on the buffer behind the
  // caller's string_view.
  return store.run([jid = std::string(job_id)](sqlite::Database& db) { return latest_imported_run(db, jid); });
}

StoreOp<std::vector<OutputJobToSync>> output_jobs_to_sync(const ConversationStore& store, std::int64_t now_ms) {
  // The time is fixed when the operation is made, not when its body runs.
  return store.run([now_ms](sqlite::Database& db) { return output_jobs_to_sync(db, now_ms); });
}

VoidStoreOp save_output_sync_states(const ConversationStore& store, std::vector<CronOutputSyncState> states,
                                    std::int64_t synced_at_ms) {
  return store.transaction([states = std::move(states), synced_at_ms](sqlite::Transaction& tx) {
    return save_output_sync_states(tx, states, synced_at_ms);
  });
}

}  // namespace vel::conversation
