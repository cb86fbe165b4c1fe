#pragma once

// Confirming a proposal: the exact word the proposal names carries it out. The gateway's
// agents, channels and jobs are read again, the job the proposal was made against must be
// unchanged since, and then the stored proposal is executed: a managed job created, an
// existing job's settings replaced, a job paused or resumed, or a job deleted (a managed one
// retired, any other removed). On success the proposal and the conversation's parser dialog
// are gone.
//
// The conversational-cron lock is held from start to end, across every request; the
// managed-cron lock is taken inside, after it.
//
// A create whose outcome is open (cron.add timed out or was cut off, or it answered and a
// later step failed) may have made the job: the proposal is then withdrawn, so that a second
// confirmation cannot make a second job, and the answer sends the user to the job list. A
// create the gateway refused, and every other failure, leave the proposal to be confirmed
// again, cancelled or replaced.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "vel/ccron/records.hpp"
#include "vel/client/error.hpp"
#include "vel/cron/context.hpp"

namespace vel::ccron {

inline constexpr std::string_view kNoPendingProposal = "this conversation has no pending Cron proposal";
inline constexpr std::string_view kTargetChanged =
    "the target Cron task changed after this confirmation table was generated";
inline constexpr std::string_view kUpdateWithoutJobId = "update proposal has no jobId";
inline constexpr std::string_view kStateWithoutJobId = "state proposal has no jobId";
inline constexpr std::string_view kDeleteWithoutJobId = "delete proposal has no jobId";
inline constexpr std::string_view kDeletionUnverified = "Cron task deletion could not be verified";
inline constexpr std::string_view kProposalReplaced =
    "a newer Cron proposal replaced this one before execution completed";
// 无法确认定时任务是否已经创建。为避免重复创建，这条提议已失效，请到“自动化”列表中查看。
inline constexpr std::string_view kCreateUncertain =
    "\u65e0\u6cd5\u786e\u8ba4\u5b9a\u65f6\u4efb\u52a1\u662f\u5426\u5df2\u7ecf\u521b\u5efa\u3002\u4e3a\u907f\u514d"
    "\u91cd\u590d\u521b\u5efa\uff0c\u8fd9\u6761\u63d0\u8bae\u5df2\u5931\u6548\uff0c\u8bf7\u5230\u201c\u81ea\u52a8"
    "\u5316\u201d\u5217\u8868\u4e2d\u67e5\u770b\u3002";

struct ConfirmConversationalCronInput {
  std::string source_conversation_id;
  std::string message;

  bool operator==(const ConfirmConversationalCronInput&) const = default;
};

// {"sourceConversationId": text, "message": text}; other keys are ignored.
Read<ConfirmConversationalCronInput> read_confirm_conversational_cron_input(const nlohmann::json& v);

// "this proposal requires an exact '<word>' message"
std::string exact_word_required(std::string_view required_confirmation);

// In this order, the first failure being the result:
//  1. the conversation id ("sourceConversationId", 512, trimmed); the message is only a word;
//  2. under the conversational-cron lock: the pending proposal (kNoPendingProposal), the word
//     it requires (exact_word_required);
//  3. agents.list, channels.status and the whole cron.list, requested together;
//  4. the agent and the external channel checked against them, the target job's revision
//     compared with the proposal's (kTargetChanged), the DingTalk recipient checked again;
//  5. the action: add_managed_cron_job, update_managed_cron_job, cron.update {"id", "patch":
//     {"enabled"}}, retire_managed_cron_job or cron.remove {"id"} for a job without a record;
//  6. the times set, the proposal and the dialog removed when the proposal is still the one
//     confirmed (kProposalReplaced otherwise; the change stays made).
// A create whose outcome is open fails with kCreateUncertain, followed by the error, and the
// proposal withdrawn.
boost::asio::awaitable<Result<ConfirmedConversationalCron>> conversational_cron_confirm(
    cron::CronContext ctx, ConfirmConversationalCronInput input);

}  // namespace vel::ccron
