#pragma once

// The proposal turn: a chat message that may ask for a scheduled job to be created, changed,
// paused, resumed or deleted goes to the cron request parser (a one-shot agent turn on the
// gateway) with what the gateway has now, and its checked answer becomes a reply: not a cron
// request, a question back, a choice among jobs, or a proposal waiting for its confirmation
// word. Nothing on the gateway's jobs is changed here. Cancelling drops a conversation's
// pending proposal and its parser dialog.
//
//   auto reply = co_await conversational_cron_propose(cron::cron_context(client), input);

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

// The parser's instructions; the context's JSON text follows the last line directly.
inline constexpr std::string_view kCronParserPrompt = R"PROMPT(You are Velmora's Cron request parser. You have no tools and must not execute anything.
Return exactly one JSON object, without Markdown fences or surrounding prose.

Understand Chinese or English requests to create, update, pause, resume, or delete scheduled tasks.
Defaults apply only when the user did not specify a value: agentId is "main", timezone is the supplied timezone, enabled is true, and output is {"mode":"main"}.
An output mode of "main" means the task's fixed dedicated conversation under the execution agent. External output must include an explicitly configured channel, accountId, and target. Never use "last", a recent contact, or an inferred recipient.
For channel "dingtalk-connector", set dingtalkTargetKind to "user_id" when the user identifies the recipient by the DingTalk ID visible in their profile, or "employee_number" when they provide an employee/job number. Do not infer one kind from an unlabeled bare value; ask for clarification. conversationTitle must be "定时任务｜" followed by name.
For an existing-task action, copy the complete current task settings from jobs, apply only the requested changes, and include its exact jobId. If more than one job matches, return selection. Do not guess.
If required time, external account/target, or task identity is missing, return clarification. If this is not Cron management, return not_cron.

Allowed envelopes:
{"kind":"not_cron"}
{"kind":"clarification","message":"..."}
{"kind":"selection","message":"...","candidates":[{"jobId":"...","name":"...","enabled":true,"scheduleSummary":"...","agentId":"..."}]}
{"kind":"proposal","action":"create|update|pause|resume|delete","spec":{"formatVersion":1,"jobId":null,"name":"...","description":null,"enabled":true,"schedule":{"kind":"at","at":"RFC3339"} OR {"kind":"every","everyMs":3600000} OR {"kind":"cron","expr":"0 9 * * *","tz":"Asia/Shanghai"},"scheduleSummary":"...","agentId":"main","message":"...","model":null,"thinking":null,"timeoutSeconds":null,"conversationId":null,"conversationTitle":"定时任务：...","output":{"mode":"main|external|none","channel":null,"accountId":null,"target":null},"dingtalkTargetKind":null,"createdAtMs":null,"updatedAtMs":null,"confirmedAtMs":null}}

For pause set enabled=false; for resume set enabled=true. Delete still returns the complete existing specification.

Context JSON:
)PROMPT";

inline constexpr std::string_view kUseConfirmCommand = "use the confirmation command to execute a pending Cron proposal";
inline constexpr std::string_view kCancelledText = "已取消当前待确认的定时任务变更。";
inline constexpr std::string_view kNothingPendingText = "当前对话没有待确认的定时任务变更。";

// The input of a proposal turn, as the page sends it.
struct ConversationalCronPromptInput {
  std::string source_conversation_id;
  std::string source_agent_id;
  std::string message;
  std::string timezone;
};
// {"sourceConversationId", "sourceAgentId", "message", "timezone"}, all texts; other keys ignored.
Read<ConversationalCronPromptInput> read_prompt_input(const nlohmann::json& v);

// What the parser is told of the channels: for each channel its id and label, and of its
// accounts the id and the five state flags (configured, enabled, linked, running, connected).
// Addresses, tokens, allow-lists and paths never reach the model.
nlohmann::json parser_channels_view(const nlohmann::json& channels_status);
// What it is told of the agents: each agent's id, and its name when it has one.
nlohmann::json parser_agents_view(const nlohmann::json& agents);
// What it is told of the jobs: each job's id, name, enabled, agentId and schedule, the
// message it runs (the payload's), and of its delivery the channel and account. Recipients,
// descriptions, models, sessions and run state never reach the model; what it is not shown of
// an existing job stays the job's (interpret.hpp).
nlohmann::json parser_jobs_view(const nlohmann::json& jobs);

// The context object, the agents, channels and jobs through the views above; its compact
// text lists every object's keys in ascending order, so it opens with "agents" and ends with
// "userMessage".
nlohmann::json build_parser_context(const ConversationalCronPromptInput& trimmed,
                                    const std::optional<PendingCronProposal>& previous,
                                    const std::vector<CronParserDialogTurn>& dialog, const nlohmann::json& agents,
                                    const nlohmann::json& channels, const nlohmann::json& jobs);

struct ProposeOptions {
  cron::DwsOptions dws;
};

// The whole turn: input checks, the confirmation words (a confirm word is refused, a cancel
// word cancels), the conversation's pending proposal dropped, agents.list, channels.status and
// the whole cron.list read, the parser run, its reply checked, and the outcome stored.
boost::asio::awaitable<Result<ConversationalCronReply>> conversational_cron_propose(const cron::CronContext& ctx,
                                                                                    ConversationalCronPromptInput input,
                                                                                    ProposeOptions options);

// Drops the conversation's pending proposal and parser dialog (the id as given, untrimmed).
// Never fails.
boost::asio::awaitable<ConversationalCronReply> conversational_cron_cancel(CoreClient client,
                                                                           std::string conversation_id);

}  // namespace vel::ccron
