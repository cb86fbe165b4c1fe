#pragma once

// Importing the finished runs of the managed jobs into their conversations.
//
// cron.runs lists a job's runs, newest first, 200 a page. Each finished run is routed by the
// route version in force at its time and recorded once under its run key: as an assistant
// message of the job's conversation, or as skipped. The newest run key of each complete pass
// bounds the next one: paging goes on until that key was met and 200 more entries were
// examined (runs that finished late or were listed again), or the log ends.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vel/conversation/cron/records.hpp"
#include "vel/cron/context.hpp"
#include "vel/cron/records.hpp"

namespace vel::cron {

inline constexpr int kCronRunsPageLimit = 200;
// Entries examined after the stop mark before the paging of a job stops.
inline constexpr int kCronRunsOverlap = 200;
inline constexpr std::string_view kRunsNoNextOffset = "OpenClaw cron.runs pagination did not provide nextOffset";
inline constexpr std::string_view kRunsNotAdvancing = "OpenClaw cron.runs pagination did not advance";

// One entry of a cron.runs reply.
struct CronRunLogEntry {
  std::int64_t ts = 0;
  std::string job_id;
  std::optional<std::string> action;
  std::optional<std::string> status;
  std::optional<std::string> error;
  std::optional<std::string> summary;
  std::optional<bool> delivered;
  std::optional<std::string> delivery_status;
  std::optional<std::string> delivery_error;
  std::optional<std::string> run_id;
  std::optional<std::int64_t> run_at_ms;

  bool operator==(const CronRunLogEntry&) const = default;
};

// An object (unknown keys ignored; null reads as absent) or an array of exactly the eleven
// values in the declared order. "ts" and "jobId" are required; the reason of a failure is the
// error's text.
std::expected<CronRunLogEntry, std::string> read_cron_run_entry(const nlohmann::json& v);

// A finished run: no action or "finished", and status exactly "ok", "error" or "skipped".
bool is_finished_run(const CronRunLogEntry& entry);
// "runAtMs", else "ts"; a negative time counts as 0.
std::int64_t effective_run_at(const CronRunLogEntry& entry);
// "<job>:run:<trimmed runId>", or without a run id "<job>:time:<effective time>:<ts>".
std::string cron_run_key(std::string_view job_id, const CronRunLogEntry& entry);
// "cron-" and the first 16 bytes of the SHA-256 of the run key, in lower-case hexadecimal.
std::string cron_message_id(std::string_view run_key);

// What a new run becomes under the job's active route versions (ascending by effective time,
// then number): the last one in force at the run's time routes it; with none it is skipped.
// Main: imported, except an answer that is only the no-reply marker (status not "error");
// external: skipped when the channel got it, else imported with the reason it did not;
// none: skipped.
conversation::CronRunImport route_cron_run(const CronRunLogEntry& entry, const CronOutputJob& job,
                                           const std::vector<conversation::CronOutputRouteVersion>& versions,
                                           std::int64_t processed_at_ms);

// A gateway that no longer knows the job (code CRON_JOB_NOT_FOUND, top-level or in details).
bool is_cron_job_not_found(const CoreError& e);

// One synchronisation of every managed job; the caller holds the managed-cron lock. A job the
// gateway no longer knows is passed over for this call (its record stays for the job-list
// reconciliation) and the others go on; any other failure of a job ends the call, keeping what
// earlier jobs imported but saving no sync state.
boost::asio::awaitable<Result<SyncCronOutputsResult>> sync_managed_cron_outputs(CronContext ctx);
// The same under the managed-cron lock.
boost::asio::awaitable<Result<SyncCronOutputsResult>> sync_cron_outputs(CronContext ctx);

}  // namespace vel::cron
