#pragma once

// Replacing every setting of an existing gateway job from a confirmed proposal: name,
// description, schedule, agent, prompt, model, thinking level, time-out, enabled flag and
// output route, in one cron.update, with the job's output record kept in step.
//
// The same record change as a re-routing (cron/record_change.hpp): the store side first,
// pending, then the gateway, then settled. A tracked job gets a new route version in its own session; a job the
// program does not track yet is taken over into a new session "agent:<agent>:<uuid>" with a
// record of its own; on a gateway that cannot report runs, only an untracked job whose results
// go nowhere may be updated (session target "isolated", nothing stored).

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "vel/ccron/records.hpp"
#include "vel/cron/context.hpp"
#include "vel/cron/records.hpp"

namespace vel::ccron {

inline constexpr std::string_view kScheduleOrTimeoutInvalid = "cron schedule or timeout is invalid";
inline constexpr std::string_view kUpdateUnsupported = "the connected OpenClaw does not support managed Cron updates";
inline constexpr std::string_view kAgentChangeNeedsNewTask =
    "changing the execution agent of an existing managed task requires creating a new task";

// The cron.update patch that makes the job exactly `task`: managed_job_update_patch, and what
// the task leaves out cleared on the gateway: payload "model" and "thinking" null, and
// "description" "" (the gateway refuses a null description and reads an empty one as none).
// A time-out cannot be cleared: the gateway drops a null one and reads 0 as "no limit", so a
// task without one leaves the job's earlier time-out in place.
nlohmann::json job_update_patch(const cron::ManagedTaskSpec& task, std::string_view session_target);

// In this order, the first failure being the result:
//  1. the job id ("cron job id", 512), then the task's texts, agent and route as
//     validate_managed_task_spec checks them, except that a zero time-out or a schedule that is
//     no object is kScheduleOrTimeoutInvalid; nothing is sent or stored before all passed;
//  2. under the managed-cron lock: reconcile_managed_jobs, the job's record, probe_cron_runs;
//  3. no run reports: an untracked job with mode none is updated in session "isolated" (no
//     record in the answer); anything else is kUpdateUnsupported, nothing sent;
//  4. an untracked job: a pending record for a new session of the task's agent, cron.update,
//     the record bound to the job;
//  5. a tracked job: its record's agent must be the task's (kAgentChangeNeedsNewTask, nothing
//     sent); a pending route version, cron.update, the version activated and the record renamed.
// The answer holds cron.update's reply as received and the record as it is afterwards.
boost::asio::awaitable<Result<UpdateManagedCronResult>> update_managed_cron_job(cron::CronContext ctx,
                                                                                std::string job_id,
                                                                                cron::ManagedTaskSpec task);

}  // namespace vel::ccron
