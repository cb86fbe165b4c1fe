#pragma once

// Removing a managed job: the job goes from the gateway, its output record stays (retired), so
// its conversation keeps its history and its last runs can still be imported for a day.
//
// Retirement is marked before cron.remove is sent (retired_at_ms = -s) and completed after it
// was accepted (s). When cron.remove fails, the gateway may have acted anyway, and
// reconcile_managed_jobs settles the mark against the job list there and then.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "vel/cron/context.hpp"
#include "vel/cron/records.hpp"

namespace vel::cron {

struct RemoveManagedCronResult {
  bool removed = false;
  std::optional<nlohmann::json> job;  // cron.remove's reply as received
  SyncCronOutputsResult sync;         // the synchronisation that ran first
  std::optional<std::string> operational_error;
};

// {"removed", "job" when present, "sync", "operationalError" when present}
nlohmann::ordered_json to_json(const RemoveManagedCronResult& result);

// Fails only for an invalid job id ("cron job id", 512), before the lock is taken. Under the
// managed-cron lock: sync_managed_cron_outputs (its failure goes into `sync`), the retirement
// mark, cron.remove, then the mark completed, or, after a failed cron.remove, the
// reconciliation and a read of the record. Every later failure is appended to
// `operational_error` with the step's prefix; a job without an active record sends nothing.
boost::asio::awaitable<Result<RemoveManagedCronResult>> retire_managed_cron_job(CronContext ctx,
                                                                               std::string_view job_id);

}  // namespace vel::cron
