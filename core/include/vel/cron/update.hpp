#pragma once

// Changing where an existing gateway job's results go.
//
// A job with an output record gets a new route version, pending until cron.update was
// accepted; a job the program does not track yet gets a new record of its own ("agent:main:"
// and a new UUID), unbound until then. Either way the job runs in the record's session with
// the record's delivery, as the agent that session belongs to: a tracked job keeps the agent
// its conversation names (any agent), a job taken over runs as "main". The record change and
// what each outcome of cron.update leaves: cron/record_change.hpp.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string_view>

#include "vel/cron/context.hpp"
#include "vel/cron/records.hpp"

namespace vel::cron {

// 当前 OpenClaw 不支持定时任务结果同步，请升级后再修改输出设置
inline constexpr std::string_view kUpgradeToReroute =
    "\u5f53\u524d OpenClaw \u4e0d\u652f\u6301\u5b9a\u65f6\u4efb\u52a1\u7ed3\u679c\u540c\u6b65\uff0c\u8bf7\u5347\u7ea7"
    "\u540e\u518d\u4fee\u6539\u8f93\u51fa\u8bbe\u7f6e";

// In this order, the first failure being the result:
//  1. the job id ("cron job id", 512), the task name ("task name", 200) and the route
//     (validate_cron_output); their normalised values are used from here on;
//  2. under the managed-cron lock: reconcile_managed_jobs, the job's record, probe_cron_runs;
//  3. a gateway that cannot report runs: only an untracked job going to mode none is changed
//     ({"delivery": {"mode": "none"}}, nothing stored, none answered); anything else is
//     Internal kUpgradeToReroute with nothing sent;
//  4. otherwise the pending version or record, cron.update {"id", "patch": {"agentId": the
//     agent of the record's conversation, "sessionTarget", "delivery": managed_delivery_patch}}
//     (no "agentId" for a conversation id naming no agent), then the version activated or
//     the record bound, and the record read back. A retired or retiring record refuses the
//     new version (Internal "cron output job is not managed") before anything is sent.
boost::asio::awaitable<Result<std::optional<CronOutputJob>>> update_managed_cron_output(
    CronContext ctx, UpdateManagedCronOutputInput input);

}  // namespace vel::cron
