#pragma once

// Creating a managed job: the job on the gateway (cron.add) together with its output record.
//
// The record is written first, unbound, and bound to the gateway's job id once cron.add has
// answered with one. A cron.add whose outcome is open (BackendUnreachable, which includes the
// request's time limit, or Cancelled) leaves the unbound record for reconcile_managed_jobs to
// bind or drop, and says so (kCreateOutcomeUnknown): the job may or may not exist, and the list
// will show it if it does. Until that record is bound or dropped, the same request again (the
// same job, field for field) is refused with kCreateStillUnsettled instead of making a second
// job; so is it after a reply without a job id, which leaves the record unbound as well. A
// definite refusal deletes the record. No conversation is written: the job's conversation
// appears with its first imported run.

#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "vel/cron/context.hpp"
#include "vel/cron/records.hpp"

namespace vel::cron {

inline constexpr std::string_view kNoJobIdReply = "OpenClaw cron.add returned no job id";
// 当前 OpenClaw 不支持定时任务结果同步，请升级 OpenClaw 后再选择对话或外部渠道输出
inline constexpr std::string_view kUpgradeToKeepOutputs =
    "\u5f53\u524d OpenClaw \u4e0d\u652f\u6301\u5b9a\u65f6\u4efb\u52a1\u7ed3\u679c\u540c\u6b65\uff0c\u8bf7\u5347\u7ea7 "
    "OpenClaw \u540e\u518d\u9009\u62e9\u5bf9\u8bdd\u6216\u5916\u90e8\u6e20\u9053\u8f93\u51fa";

// 无法确认定时任务是否已经创建：它可能已经存在，也可能不存在。请到“自动化”列表中查看，
// 任务若已创建会显示在列表里。
inline constexpr std::string_view kCreateOutcomeUnknown =
    "\u65e0\u6cd5\u786e\u8ba4\u5b9a\u65f6\u4efb\u52a1\u662f\u5426\u5df2\u7ecf\u521b\u5efa\uff1a\u5b83\u53ef"
    "\u80fd\u5df2\u7ecf\u5b58\u5728\uff0c\u4e5f\u53ef\u80fd\u4e0d\u5b58\u5728\u3002\u8bf7\u5230\u201c\u81ea"
    "\u52a8\u5316\u201d\u5217\u8868\u4e2d\u67e5\u770b\uff0c\u4efb\u52a1\u82e5\u5df2\u521b\u5efa\u4f1a\u663e"
    "\u793a\u5728\u5217\u8868\u91cc\u3002";
// 同一个定时任务的上一次创建结果尚未确定，为避免重复创建，暂不能再次创建。请先到“自动化”列表中查看。
inline constexpr std::string_view kCreateStillUnsettled =
    "\u540c\u4e00\u4e2a\u5b9a\u65f6\u4efb\u52a1\u7684\u4e0a\u4e00\u6b21\u521b\u5efa\u7ed3\u679c\u5c1a\u672a"
    "\u786e\u5b9a\uff0c\u4e3a\u907f\u514d\u91cd\u590d\u521b\u5efa\uff0c\u6682\u4e0d\u80fd\u518d\u6b21\u521b"
    "\u5efa\u3002\u8bf7\u5148\u5230\u201c\u81ea\u52a8\u5316\u201d\u5217\u8868\u4e2d\u67e5\u770b\u3002";

// kCreateOutcomeUnknown followed by the failure of cron.add in full-width parentheses.
std::string create_outcome_unknown(const CoreError& lost);

// The job create_managed_cron makes of its input: agent "main", enabled, nothing optional.
ManagedTaskSpec managed_task_spec(CreateManagedCronInput input);

// In this order, the first failure being the result:
//  1. validate_managed_task_spec; nothing is written or sent before it passed;
//  2. probe_cron_runs; its error as it is;
//  3. a gateway that cannot report runs takes only mode none: cron.add of the legacy job
//     object, no record, no lock (kUpgradeToKeepOutputs for the other modes, nothing sent);
//  4. otherwise, under the managed-cron lock: Internal kCreateStillUnsettled while the same
//     request's earlier record is still unbound; then an unbound record for the session key
//     "agent:<agent>:<uuid>" (route version 1 pending, created now), cron.add of the job
//     running in that session, then the record bound to the reply's id and read back.
//     A reply without an id is Internal kNoJobIdReply and leaves the record unbound; an open
//     outcome is Internal create_outcome_unknown (the error) and leaves it too.
// The result holds the cron.add reply as received and the record (none for a legacy job).
boost::asio::awaitable<Result<CreateManagedCronResult>> add_managed_cron_job(CronContext ctx, ManagedTaskSpec spec);

}  // namespace vel::cron
