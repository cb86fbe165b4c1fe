#pragma once

// The output-record change made around one cron.update of an existing job, in two phases: the
// store side first (pending), then cron.update, then the store side settled by what became of
// the request.
//
//   re-route a tracked job: add_pending_route_version → cron.update → the version activated
//                           (taken) or discarded (refused);
//   take an untracked job:  insert_pending_output_job for a new session → cron.update → the
//                           record bound to the job (taken) or deleted (refused).
//
// An unknown outcome settles nothing: the pending version or the unbound record is left for
// reconcile_managed_jobs, which reads the gateway's job list to learn what happened. Callers
// hold the managed-cron lock.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>

#include "vel/cron/context.hpp"
#include "vel/cron/records.hpp"

namespace vel::cron {

// What became of a cron.update as the gateway call reports it.
enum class UpdateOutcome {
  taken,    // the reply came: the gateway took the change
  refused,  // any error that is a definite answer: the gateway did not take it
  unknown,  // BackendUnreachable or Cancelled: it may or may not have taken it
};
UpdateOutcome update_outcome(const Result<nlohmann::json>& reply);
std::string_view to_string(UpdateOutcome outcome);
inline std::ostream& operator<<(std::ostream& os, UpdateOutcome outcome) { return os << to_string(outcome); }

// The cron.update params for a change that puts the job in `conversation_id`'s session.
using UpdateParams = std::function<nlohmann::json(std::string_view conversation_id)>;

struct RerouteDone {
  nlohmann::json reply;         // cron.update's reply as received
  std::string conversation_id;  // the tracked job's record
  std::int64_t version = 0;     // the route version now active
};

// Re-routes the job tracked under `job_id` to `output` from `now` on (a retired or retiring
// record refuses the new version before anything is sent). A refused or unknown cron.update
// is the result, its error as received.
boost::asio::awaitable<Result<RerouteDone>> reroute_tracked_job(CronContext ctx, std::string job_id,
                                                                CronOutputConfig output, std::int64_t now,
                                                                UpdateParams params);

// Takes the untracked job `job_id` under a new record for `session_key`, named `task_name` and
// routed to `output`; answers cron.update's reply. A refused or unknown cron.update is the
// result, its error as received.
boost::asio::awaitable<Result<nlohmann::json>> take_untracked_job(CronContext ctx, std::string job_id,
                                                                  std::string session_key, std::string task_name,
                                                                  CronOutputConfig output, std::int64_t now,
                                                                  UpdateParams params);

}  // namespace vel::cron
