#pragma once

// The helpers shared by proposing, confirming and cancelling: the clock, confirmation-table
// rows, the confirmation words, the state's map operations, the validation of a proposed job,
// its managed-cron form, and the target revision that pins a proposal to the gateway job it
// was made against. Synchronous, no requests.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "vel/ccron/records.hpp"
#include "vel/ccron/state.hpp"
#include "vel/client/error.hpp"
#include "vel/cron/records.hpp"

namespace vel::ccron {

// 确认, 确认删除, 取消: the words a user sends to confirm, confirm a deletion, or cancel.
inline constexpr std::string_view kConfirmWord = "\u786e\u8ba4";
inline constexpr std::string_view kConfirmDeleteWord = "\u786e\u8ba4\u5220\u9664";
inline constexpr std::string_view kCancelWord = "\u53d6\u6d88";

// 定时任务｜: the start of a job's conversation title.
inline constexpr std::string_view kConversationTitlePrefix = "\u5b9a\u65f6\u4efb\u52a1\uff5c";

// The channel of the gateway's DingTalk connector.
inline constexpr std::string_view kDingtalkChannel = "dingtalk-connector";

// The most turns a parser dialog keeps.
inline constexpr std::size_t kParserDialogTurns = 12;

inline constexpr std::string_view kEveryMsZero = "schedule.everyMs must be greater than zero";
inline constexpr std::string_view kTimeoutSecondsZero = "timeoutSeconds must be greater than zero";
inline constexpr std::string_view kExternalNeedsChannelAndTarget = "external output requires an explicit channel and target";
inline constexpr std::string_view kExternalNeedsAccount = "external output requires an explicit channel account";
inline constexpr std::string_view kExternalRecentTarget = "external output cannot use a recent target";
inline constexpr std::string_view kCreateWithJobId = "a create proposal cannot target an existing job";
inline constexpr std::string_view kActionNeedsJobId = "an existing-task action requires jobId";

// Unix milliseconds of the system clock; 0 before 1970.
std::int64_t now_unix_ms();

CronDetailRow detail_row(std::string_view label, std::string_view value);

enum class ConfirmationWord { Confirm, ConfirmDelete, Cancel, Other };
std::ostream& operator<<(std::ostream& os, ConfirmationWord word);

// Trimmed, then 确认 / 确认删除 / 取消 exactly, or (ASCII letters lower-cased) "confirm",
// "confirm delete" (one space), "confirmdelete", "cancel". Inner white space is not collapsed.
ConfirmationWord classify_confirmation_word(std::string_view message);

// The map operations. Only holders of the state's lock call them; ids are compared byte for
// byte, as given (callers trim them where they must).
const PendingCronProposal* pending_proposal_for(const PendingProposals& map, std::string_view conversation_id);
std::optional<PendingCronProposal> take_pending_proposal(PendingProposals& map, std::string_view conversation_id);
std::optional<std::vector<CronParserDialogTurn>> take_parser_dialog(ParserDialogs& map,
                                                                    std::string_view conversation_id);
// Appends a turn, keeping the newest kParserDialogTurns.
void append_parser_dialog_turn(ParserDialogs& map, std::string_view conversation_id, std::string user,
                               std::string assistant);

PendingCronProposal clone_pending_cron_proposal(const PendingCronProposal& proposal);

// Every content check of a proposed job, in a fixed order, the first failure being the
// result; the job that comes back holds trimmed texts, the summary and title recomputed, and
// an output route of the form its mode allows.
Result<ConversationalCronSpec> validate_cron_spec(ConversationalCronSpec spec);

// The schedule as the gateway takes it: {"kind", and "at" / "everyMs", "anchorMs" / "expr", "tz"}.
nlohmann::json schedule_to_gateway(const ConversationalCronSchedule& schedule);

// The managed-cron form of a validated job.
cron::ManagedTaskSpec spec_to_managed_cron_input(const ConversationalCronSpec& spec);

// The first job of `list_reply` ({"jobs": [...]}) whose id is the text `id`; null when none is.
const nlohmann::json* gateway_job_with_id(const nlohmann::json& list_reply, std::string_view id);

// The fingerprint of the job `job_id` in `list_reply` ({"jobs": [...]}, which must hold the
// whole list, every page): the SHA-256 (lower-case hex) of the compact, key-sorted JSON of its
// members agentId, delivery, description, enabled, id, name, payload, schedule and
// sessionTarget (null for a missing one). None for a create, which must not name a job.
Result<std::optional<std::string>> target_revision_for(const nlohmann::json& list_reply, bool is_not_create,
                                                       const std::optional<std::string>& job_id);

}  // namespace vel::ccron
