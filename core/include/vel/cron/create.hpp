#pragma once

// Creating a managed job: the job on the gateway (cron.add) together with its output record.
//
// The record is written first, unbound, and bound to the gateway's job id once cron.add has
// answered with one. A cron.add whose outcome is open (BackendUnreachable, which includes the
// request's time limit, or Cancelled) leaves the unbound record for reconcile_managed_jobs to
// bind or drop; a definite refusal deletes it. No conversation is written: the job's
// conversation appears with its first imported run.

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "vel/cron/context.hpp"
#include "vel/cron/records.hpp"

namespace vel::cron {

inline constexpr std::string_view kNoJobIdReply = "OpenClaw cron.add returned no job id";
// 当前 OpenClaw 不支持定时任务结果同步，请升级 OpenClaw 后再选择对话或外部渠道输出
inline constexpr std::string_view kUpgradeToKeepOutputs =
    "\u5f53\u524d OpenClaw \u4e0d\u652f\u6301\u5b9a\u65f6\u4efb\u52a1\u7ed3\u679c\u540c\u6b65\uff0c\u8bf7\u5347\u7ea7 "
    "OpenClaw \u540e\u518d\u9009\u62e9\u5bf9\u8bdd\u6216\u5916\u90e8\u6e20\u9053\u8f93\u51fa";

// The job create_managed_cron makes of its input: agent "main", enabled, nothing optional.
ManagedTaskSpec managed_task_spec(CreateManagedCronInput input);

// In this order, the first failure being the result:
//  1. validate_managed_task_spec; nothing is written or sent before it passed;
//  2. probe_cron_runs; its error as it is;
//  3. a gateway that cannot report runs takes only mode none: cron.add of the legacy job
//     object, no record, no lock (kUpgradeToKeepOutputs for the other modes, nothing sent);
//  4. otherwise, under the managed-cron lock: an unbound record for the session key
//     "agent:<agent>:<uuid>" (route version 1 pending, created now), cron.add of the job
//     running in that session, then the record bound to the reply's id and read back.
//     A reply without an id is Internal kNoJobIdReply and leaves the record unbound.
// The result holds the cron.add reply as received and the record (none for a legacy job).
boost::asio::awaitable<Result<CreateManagedCronResult>> add_managed_cron_job(CronContext ctx, ManagedTaskSpec spec);

}  // namespace vel::cron
