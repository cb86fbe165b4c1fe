#pragma once

// Turning a checked proposal into the conversation's pending proposal: the DingTalk recipient
// settled, the revision of the job it acts on pinned, the proposal numbered, its confirmation
// table drawn and the exact word that confirms it named; stored in place of any other.
//
// The table shows what a confirmation would carry out. Besides the job's name, time, content
// and destination, it names the live job an existing-job action acts on (the gateway's own
// name and agent, whatever the parser called it) and every setting a create or update sends.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/ccron/records.hpp"
#include "vel/client/error.hpp"
#include "vel/cron/context.hpp"
#include "vel/cron/dingtalk_target.hpp"

namespace vel::ccron {

// Row labels: those of every proposal, then the live job and the settings sent.
inline constexpr std::string_view kRowName = "任务名称";
inline constexpr std::string_view kRowSchedule = "执行时间";
inline constexpr std::string_view kRowScheduleRule = "调度规则";
inline constexpr std::string_view kRowTimeZone = "时区";
inline constexpr std::string_view kRowMessage = "任务内容";
inline constexpr std::string_view kRowOutput = "结果去向";
inline constexpr std::string_view kRowSendingAccount = "发送账号";
inline constexpr std::string_view kRowCurrentJob = "当前任务";
inline constexpr std::string_view kRowAgent = "执行智能体";
inline constexpr std::string_view kRowModel = "模型";
inline constexpr std::string_view kRowThinking = "思考强度";
inline constexpr std::string_view kRowTimeout = "超时时间";
inline constexpr std::string_view kRowDescription = "任务描述";
inline constexpr std::string_view kRowEnabled = "启用状态";

// Where the job's results go: "静默/不输出", "<agent> 专属对话", or "<channel> · <target>"
// (DingTalk channels read 钉钉, with one leading "user:" taken off the target).
std::string proposal_output_text(const ConversationalCronSpec& spec);

// A schedule ({"kind", ...} as the gateway takes it) as it is written, and the time zone its
// times are read in: a cron expression in its "tz" (the gateway's own zone without one), a
// one-off time in the offset it ends with (UTC without one, as the gateway reads it), an
// interval in milliseconds ("<n> 毫秒", with "（起点 <anchor>）") in none. Another kind is
// written as its compact JSON.
struct ScheduleRule {
  std::string rule;
  std::optional<std::string> zone;
};
ScheduleRule schedule_rule(const nlohmann::json& schedule);

// The confirmation table, in this order: name, schedule summary, its rule and time zone (when
// one applies), message, where the results go and, for an external route, the account that
// sends them ("默认" when none is named); then the live job an existing-job action acts on, the
// agent and the settings a create or update sends. Pausing, resuming and deleting show the live
// job's own name, schedule and message. `live_job` is the gateway's job an existing-job action
// acts on (null for a create).
std::vector<CronDetailRow> proposal_rows(CronProposalAction action, const ConversationalCronSpec& spec,
                                         const nlohmann::json* live_job);

// 确认删除 for a delete, 确认 otherwise.
std::string_view required_confirmation_for(CronProposalAction action);

// Checks the DingTalk recipient (which may rewrite the target), pins the revision of the job
// in `jobs` (the whole cron.list, {"jobs": [...]}), then under the state's lock numbers the
// proposal, stores it for the conversation and clears its parser dialog. Nothing is stored when
// the check or the pin fails.
boost::asio::awaitable<Result<ConversationalCronReply>> build_pending_proposal(
    const cron::CronContext& ctx, std::string conversation_id, std::string agent_id, const nlohmann::json& jobs,
    CronProposalAction action, ConversationalCronSpec spec, cron::DwsOptions dws);

}  // namespace vel::ccron
