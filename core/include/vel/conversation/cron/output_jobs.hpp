#pragma once

// Output records of the managed cron jobs: one cron_output_jobs row per job, tying the
// gateway's job to the conversation that receives its results, and numbered route versions
// that say where the results go from which time on (tables in tables.hpp).
//
// Each change that depends on the gateway's answer happens in two phases, so that an
// interrupted flow leaves a state we can find and settle later:
//   create:  insert_pending_output_job (unbound, version 1 pending)
//            → bind_output_job (every pending version active) or delete_pending_output_job;
//   re-route: add_pending_route_version → settle_pending_route_version (activate or discard);
//   retire:  retire_output_job (retired_at_ms = -t) → settle_output_retirement (t or NULL).
// The unsettled phases are listed by unbound_output_jobs, pending_output_routes and
// pending_output_retirements. Each phase is atomic; the callers serialise whole flows.
//
// A record's current route is its active version with the highest number; records without an
// active version (unbound ones) are absent from the lists that join it. Active versions are
// history and are never changed. A new version takes one more than the highest number the
// record holds, so the number of a discarded pending version is taken again.
//
// Each operation comes twice: a blocking body for code already inside a store operation (those
// taking a Transaction must run inside one), and the store operation, which copies its
// arguments and runs the body on the blocking pool under the store's lock.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vel/conversation/conversations.hpp"
#include "vel/conversation/cron/records.hpp"

namespace vel::conversation {

// The eleven columns every record query selects, in this order: conversation_id, job_id,
// task_name, created_at_ms, retired_at_ms, version, effective_at_ms, mode, channel,
// account_id, target. A negative retired_at_ms (retirement under way) reads as none.
// A column of the wrong type, or a mode other than the three stored names, is Storage.
Result<CronOutputJob> read_output_job_row(const sqlite::Statement& row);
// Columns k..k+3: mode, channel, account_id, target.
Result<CronOutputConfig> read_cron_output_config(const sqlite::Statement& row, int k);
// A new route version, always born pending.
VoidResult insert_route_version(sqlite::Database& db, std::string_view conversation_id, std::int64_t version,
                                std::int64_t effective_at_ms, const CronOutputConfig& output);

// Internal texts of the failed exactly-one-row checks.
inline constexpr std::string_view kBindVanished = "pending cron output job vanished before binding";
inline constexpr std::string_view kRenameVanished = "managed Cron task vanished before its name was updated";
inline constexpr std::string_view kJobNotManaged = "cron output job is not managed";
inline constexpr std::string_view kJobNotActive = "cron output job is not active or managed";
inline constexpr std::string_view kRetirementVanished = "pending cron output retirement vanished before completion";

// --- Blocking bodies ----------------------------------------------------------------------

VoidResult insert_pending_output_job(sqlite::Transaction& tx, std::string_view conversation_id,
                                     std::string_view task_name, const CronOutputConfig& output,
                                     std::int64_t created_at_ms);
VoidResult bind_output_job(sqlite::Transaction& tx, std::string_view conversation_id, std::string_view job_id);
VoidResult update_output_job_task_name(sqlite::Database& db, std::string_view job_id, std::string_view task_name);
VoidResult delete_pending_output_job(sqlite::Database& db, std::string_view conversation_id);
Result<std::pair<std::string, std::int64_t>> add_pending_route_version(sqlite::Transaction& tx,
                                                                       std::string_view job_id,
                                                                       const CronOutputConfig& output,
                                                                       std::int64_t effective_at_ms);
VoidResult settle_pending_route_version(sqlite::Database& db, std::string_view conversation_id,
                                        std::int64_t version, bool activate);
Result<std::vector<CronOutputJob>> list_output_jobs(sqlite::Database& db);
Result<std::optional<CronOutputJob>> output_job_by_job_id(sqlite::Database& db, std::string_view job_id);
Result<std::vector<CronOutputJob>> unbound_output_jobs(sqlite::Database& db);
Result<std::vector<CronOutputJob>> pending_output_routes(sqlite::Database& db);
Result<std::vector<CronOutputRouteVersion>> active_route_versions(sqlite::Database& db,
                                                                  std::string_view conversation_id);
Result<std::int64_t> retire_output_job(sqlite::Database& db, std::string_view job_id, std::int64_t now_ms);
Result<std::vector<PendingOutputRetirement>> pending_output_retirements(sqlite::Database& db);
VoidResult settle_output_retirement(sqlite::Database& db, std::string_view job_id, std::int64_t retired_at_ms,
                                    bool complete);

// --- Store operations -----------------------------------------------------------------------

// An unbound record (job_id NULL) with route version 1 pending, effective from created_at_ms.
// A second record for the conversation fails on the primary key (Storage).
VoidStoreOp insert_pending_output_job(const ConversationStore& store, std::string_view conversation_id,
                                      std::string_view task_name, const CronOutputConfig& output,
                                      std::int64_t created_at_ms);
// Sets the job id of the unbound record and activates all its pending versions. No unbound
// record: Internal kBindVanished. A job id another record holds: Storage (unique).
VoidStoreOp bind_output_job(const ConversationStore& store, std::string_view conversation_id,
                            std::string_view job_id);
// Only an active record takes a new name; otherwise Internal kRenameVanished.
VoidStoreOp update_output_job_task_name(const ConversationStore& store, std::string_view job_id,
                                        std::string_view task_name);
// Deletes the unbound record with its versions and sync state; nothing to delete is no error.
VoidStoreOp delete_pending_output_job(const ConversationStore& store, std::string_view conversation_id);
// A pending version numbered one above the record's highest; returns (conversation, version).
// No active record with this job id: Internal kJobNotManaged.
StoreOp<std::pair<std::string, std::int64_t>> add_pending_route_version(const ConversationStore& store,
                                                                        std::string_view job_id,
                                                                        const CronOutputConfig& output,
                                                                        std::int64_t effective_at_ms);
// Activates or deletes the version if it is pending; anything else changes nothing, no error.
VoidStoreOp settle_pending_route_version(const ConversationStore& store, std::string_view conversation_id,
                                         std::int64_t version, bool activate);
// Every record with an active version and its current route, retired and retiring included,
// oldest created first.
StoreOp<std::vector<CronOutputJob>> list_output_jobs(const ConversationStore& store);
// The record with this job id and its current route, whatever its retirement state.
StoreOp<std::optional<CronOutputJob>> output_job_by_job_id(const ConversationStore& store, std::string_view job_id);
// One entry per pending version of each unbound record: oldest record first, highest version first.
StoreOp<std::vector<CronOutputJob>> unbound_output_jobs(const ConversationStore& store);
// One entry per pending version of each active bound record: oldest record first, lowest
// version first. A retiring record's pending versions are not listed.
StoreOp<std::vector<CronOutputJob>> pending_output_routes(const ConversationStore& store);
// The conversation's active versions by effective time, then number.
StoreOp<std::vector<CronOutputRouteVersion>> active_route_versions(const ConversationStore& store,
                                                                   std::string_view conversation_id);
// Begins the retirement of an active record at t = max(now_ms, 1) (stored as -t) and returns t.
// Not active: Internal kJobNotActive.
StoreOp<std::int64_t> retire_output_job(const ConversationStore& store, std::string_view job_id,
                                        std::int64_t now_ms);
// Retirements begun and not settled, oldest record first, with their positive times.
StoreOp<std::vector<PendingOutputRetirement>> pending_output_retirements(const ConversationStore& store);
// Completes (retired at t) or rolls back (active again) the retirement begun at exactly t.
// Anything else: Internal kRetirementVanished.
VoidStoreOp settle_output_retirement(const ConversationStore& store, std::string_view job_id,
                                     std::int64_t retired_at_ms, bool complete);

}  // namespace vel::conversation
