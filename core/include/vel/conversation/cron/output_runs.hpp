#pragma once

// Finished runs of the managed cron jobs in the store: importing them into the job's
// conversation (each run key recorded once in cron_output_runs), withdrawing imported messages
// that are only the no-reply marker, the latest imported result, the records to synchronise and
// the newest run key of each after a complete pass.
//
// Imported runs already exist on the gateway, so the import writes conversations and messages
// with its own statements and queues nothing for the sync worker.
//
// As in output_jobs.hpp, each operation comes as a blocking body and a store operation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vel/conversation/conversations.hpp"
#include "vel/conversation/cron/records.hpp"

namespace vel::conversation {

// The generated title of a job's conversation: this prefix (ending in U+FF5C) and the task name.
inline constexpr std::string_view kCronConversationTitlePrefix = "\u5b9a\u65f6\u4efb\u52a1\uff5c";
std::string cron_conversation_title(std::string_view task_name);

// A finished run counts as no reply when its text, trimmed of (Unicode) white space, is
// "NO_REPLY" with ASCII letters in any case.
bool is_no_reply_text(std::string_view content);

// How far back a retired record is still synchronised (its last runs may arrive late).
inline constexpr std::int64_t kRetiredSyncWindowMs = 86'400'000;
// Run keys per existence query (SQLite's bound-parameter limit leaves room for this).
inline constexpr std::size_t kRunKeyChunk = 900;

// A record to synchronise and the newest run key its last complete pass saw.
using OutputJobToSync = std::pair<CronOutputJob, std::optional<std::string>>;

// --- Blocking bodies ----------------------------------------------------------------------

Result<std::vector<CronRunImportOutcome>> import_cron_runs(sqlite::Transaction& tx,
                                                           const std::vector<CronRunImport>& runs);
Result<SkippedRunMessages> skip_no_reply_run_messages(sqlite::Transaction& tx);
Result<std::optional<CronLatestResult>> latest_imported_run(sqlite::Database& db, std::string_view job_id);
Result<std::vector<OutputJobToSync>> output_jobs_to_sync(sqlite::Database& db, std::int64_t now_ms);
VoidResult save_output_sync_states(sqlite::Transaction& tx, const std::vector<CronOutputSyncState>& states,
                                   std::int64_t synced_at_ms);

// --- Store operations -----------------------------------------------------------------------

// Records every run whose key is not recorded yet, in list order, and returns one outcome per
// newly recorded run. A run that is not skipped and carries both a message id and a text
// becomes an assistant message of its conversation (created with the generated title when
// missing; retitled only while it still has the generated title of the record's old name).
// Each key at most once per call: a repeated key fails the whole call, which then leaves
// nothing behind.
StoreOp<std::vector<CronRunImportOutcome>> import_cron_runs(const ConversationStore& store,
                                                            std::vector<CronRunImport> runs);
// Deletes imported assistant messages that are no-reply texts and marks their runs skipped;
// conversations affected get their count and time recomputed.
StoreOp<SkippedRunMessages> skip_no_reply_run_messages(const ConversationStore& store);
// The message of the job's newest imported run; none when there is none or it was deleted
// (older runs are not consulted).
StoreOp<std::optional<CronLatestResult>> latest_imported_run(const ConversationStore& store,
                                                             std::string_view job_id);
// Bound records with a current route that are active or were retired within the window before
// now_ms; retirements under way are left out. Pass the current time: the window is applied here.
StoreOp<std::vector<OutputJobToSync>> output_jobs_to_sync(const ConversationStore& store, std::int64_t now_ms);
// Creates or replaces each record's sync state (a missing key stores NULL); a state without a
// record fails the foreign key and saves nothing.
VoidStoreOp save_output_sync_states(const ConversationStore& store, std::vector<CronOutputSyncState> states,
                                    std::int64_t synced_at_ms);

}  // namespace vel::conversation
