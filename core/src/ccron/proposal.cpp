/*
 * Holds the rules for a proposed job and the small stores around it. validate_cron_spec cleans a
 * spec field by field and derives the texts that depend on others; afterwards schedule_to_gateway
 * and spec_to_managed_cron_input put it into the form the gateway side takes. Pending proposals
 * and parser dialogs are kept in maps by conversation id, which the callers pass in and must guard
 * themselves. target_revision_for fingerprints a live job, so that a later change to it can be
 * noticed.
 */
#include "vel/ccron/proposal.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <limits>

#include "vel/ccron/fields.hpp"
#include "vel/client/json.hpp"
#include "vel/client/overloaded.hpp"
#include "vel/client/text.hpp"
#include "vel/protocol/device_key.hpp"

namespace vel::ccron {
namespace {

// Text limits of a proposed job, in characters.
constexpr std::size_t kJobIdLimit = 512;
constexpr std::size_t kNameLimit = 200;
constexpr std::size_t kDescriptionLimit = 2000;
constexpr std::size_t kAtLimit = 2000;
constexpr std::size_t kExprLimit = 2000;
constexpr std::size_t kTzLimit = 256;
constexpr std::size_t kSummaryLimit = 1000;
constexpr std::size_t kMessageLimit = 20000;
constexpr std::size_t kModelLimit = 512;
constexpr std::size_t kThinkingLimit = 128;
constexpr std::size_t kConversationIdLimit = 512;
constexpr std::size_t kChannelFieldLimit = 256;
constexpr std::size_t kAccountFieldLimit = 256;
constexpr std::size_t kTargetFieldLimit = 1000;

// The members of a gateway job that make its revision.
constexpr std::array<const char*, 9> kRevisionMembers = {
    "agentId", "delivery", "description", "enabled", "id", "name", "payload", "schedule", "sessionTarget",
};

// Replaces `field` with its checked value; the error otherwise.
template <class T>
VoidResult take(T& field, Result<T> checked) {
  // On failure the field keeps its old value, since it is overwritten only after the check has
  // passed.
  if (!checked) return fail(std::move(checked.error()));
  field = std::move(*checked);
  return {};
}

// Describes the schedule from its own values. Each alternative needs a handler here, or the visit
// does not compile.
std::string summary_of(const ConversationalCronSchedule& schedule) {
  return std::visit(overloaded{
                        [](const ConversationalCronSchedule::At& s) { return describe_one_shot(s.at); },
                        [](const ConversationalCronSchedule::Every& s) { return describe_every_interval(s.every_ms); },
                        [](const ConversationalCronSchedule::Cron& s) { return describe_cron_expression(s.expr); },
                    },
                    schedule.value);
}

// Works in place: texts are replaced by their checked form, so a failure in the zone can leave an
// expression that has already been replaced. validate_cron_spec works on its own copy and drops it
// on error.
VoidResult check_schedule(ConversationalCronSchedule& schedule) {
  if (auto* at = std::get_if<ConversationalCronSchedule::At>(&schedule.value))
    return take(at->at, require_text_field("schedule.at", at->at, kAtLimit));
  if (auto* every = std::get_if<ConversationalCronSchedule::Every>(&schedule.value)) {
    // An interval of zero would have no next time to run.
    if (every->every_ms == 0) return fail(invalid_input(kEveryMsZero));
    return {};
  }
  // The two tests above leave only Cron. With a further alternative in the variant, std::get would
  // throw here.
  auto& cron = std::get<ConversationalCronSchedule::Cron>(schedule.value);
  if (auto r = take(cron.expr, require_text_field("schedule.expr", cron.expr, kExprLimit)); !r) return r;
  return take(cron.tz, require_text_field("schedule.tz", cron.tz, kTzLimit));
}

// The texts are checked in every mode, so an unacceptable channel is an error even where the route
// would then be dropped.
VoidResult check_output(CronOutputConfig& output) {
  if (auto r = take(output.channel, optional_text_field("output.channel", output.channel, kChannelFieldLimit)); !r)
    return r;
  if (auto r = take(output.account_id, optional_text_field("output.accountId", output.account_id, kAccountFieldLimit));
      !r)
    return r;
  if (auto r = take(output.target, optional_text_field("output.target", output.target, kTargetFieldLimit)); !r)
    return r;
  // Clears the route for modes that do not use it, so a leftover channel or account cannot travel
  // on to the gateway.
  if (output.mode != CronOutputMode::External) {
    output.channel.reset();
    output.account_id.reset();
    output.target.reset();
    return {};
  }
  // Channel and target are asked for before the account, so a spec that lacks all three gets the
  // message about the first two.
  if (!output.channel || !output.target) return fail(invalid_input(kExternalNeedsChannelAndTarget));
  if (!output.account_id) return fail(invalid_input(kExternalNeedsAccount));
  // A job has to name a fixed destination. "last" in any of the three is refused; the match is
  // exact, so "Last" is not caught here.
  if (*output.channel == "last" || *output.account_id == "last" || *output.target == "last")
    return fail(invalid_input(kExternalRecentTarget));
  return {};
}

}  // namespace

// The result is never negative: a clock set before 1970 gives 0.
std::int64_t now_unix_ms() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  const auto ms = duration_cast<milliseconds>(since).count();
  return ms < 0 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(ms);
}

CronDetailRow detail_row(std::string_view label, std::string_view value) {
  return CronDetailRow{std::string(label), std::string(value)};
}

std::ostream& operator<<(std::ostream& os, ConfirmationWord word) {
  switch (word) {
    case ConfirmationWord::Confirm: return os << "confirm";
    case ConfirmationWord::ConfirmDelete: return os << "confirm-delete";
    case ConfirmationWord::Cancel: return os << "cancel";
    case ConfirmationWord::Other: return os << "other";
  }
  return os;
}

// Expects the whole message to be the word, apart from blanks around it. The configured words are
// compared exactly and the English ones in any case: " Confirm Delete " gives ConfirmDelete, while
// "confirm delete now" gives Other. Other is thus the answer for ordinary chat text.
ConfirmationWord classify_confirmation_word(std::string_view message) {
  const std::string_view word = trim(message);
  if (word == kConfirmWord) return ConfirmationWord::Confirm;
  if (word == kConfirmDeleteWord) return ConfirmationWord::ConfirmDelete;
  if (word == kCancelWord) return ConfirmationWord::Cancel;
  const std::string lower = ascii_lower(word);
  if (lower == "confirm") return ConfirmationWord::Confirm;
  if (lower == "confirm delete" || lower == "confirmdelete") return ConfirmationWord::ConfirmDelete;
  if (lower == "cancel") return ConfirmationWord::Cancel;
  return ConfirmationWord::Other;
}

// Looks without removing. The pointer leads into the map, so it must not be used after the entry
// has been taken or replaced.
const PendingCronProposal* pending_proposal_for(const PendingProposals& map, std::string_view conversation_id) {
  const auto it = map.find(std::string(conversation_id));
  return it == map.end() ? nullptr : &it->second;
}

// Removes the entry and hands it over in one step, so a second call for the same conversation
// finds nothing and one proposal cannot be carried out twice from the map.
std::optional<PendingCronProposal> take_pending_proposal(PendingProposals& map, std::string_view conversation_id) {
  auto node = map.extract(std::string(conversation_id));
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

std::optional<std::vector<CronParserDialogTurn>> take_parser_dialog(ParserDialogs& map,
                                                                    std::string_view conversation_id) {
  auto node = map.extract(std::string(conversation_id));
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

// Creates the dialog on its first turn and then keeps only the newest kParserDialogTurns.
void append_parser_dialog_turn(ParserDialogs& map, std::string_view conversation_id, std::string user,
                               std::string assistant) {
  auto& turns = map[std::string(conversation_id)];
  turns.push_back(CronParserDialogTurn{std::move(user), std::move(assistant)});
  // The size test also keeps the unsigned subtraction from wrapping. One turn over the limit drops
  // exactly the oldest one.
  if (turns.size() > kParserDialogTurns)
    turns.erase(turns.begin(), turns.begin() + static_cast<std::ptrdiff_t>(turns.size() - kParserDialogTurns));
}

PendingCronProposal clone_pending_cron_proposal(const PendingCronProposal& proposal) { return proposal; }

// Stops at the first error and returns the cleaned copy on success. The order matters in three
// places: the summary needs a checked schedule, the title a checked name, and the last test the
// checked output.
Result<ConversationalCronSpec> validate_cron_spec(ConversationalCronSpec spec) {
  // Set here whatever the input said, so the parser has no say in the version.
  spec.format_version = 1;
  if (auto r = take(spec.job_id, optional_text_field("jobId", spec.job_id, kJobIdLimit)); !r) return fail(r.error());
  if (auto r = take(spec.name, require_text_field("name", spec.name, kNameLimit)); !r) return fail(r.error());
  if (auto r = take(spec.description, optional_text_field("description", spec.description, kDescriptionLimit)); !r)
    return fail(r.error());
  if (auto r = check_schedule(spec.schedule); !r) return fail(r.error());
  // The given summary must be present and within its limit, but its checked text is not kept.
  if (auto r = require_text_field("scheduleSummary", spec.schedule_summary, kSummaryLimit); !r)
    return fail(r.error());
  // Replaces the given wording with one computed from the schedule, so the user confirms what will
  // run and not what the parser said about it.
  spec.schedule_summary = summary_of(spec.schedule);
  if (auto r = take(spec.agent_id, validate_agent_id(spec.agent_id)); !r) return fail(r.error());
  if (auto r = take(spec.message, require_text_field("message", spec.message, kMessageLimit)); !r)
    return fail(r.error());
  if (auto r = take(spec.model, optional_text_field("model", spec.model, kModelLimit)); !r) return fail(r.error());
  if (auto r = take(spec.thinking, optional_text_field("thinking", spec.thinking, kThinkingLimit)); !r)
    return fail(r.error());
  // Only an explicit zero is refused; without a value the setting stays open.
  if (spec.timeout_seconds == 0u) return fail(invalid_input(kTimeoutSecondsZero));
  if (auto r = take(spec.conversation_id,
                    optional_text_field("conversationId", spec.conversation_id, kConversationIdLimit));
      !r)
    return fail(r.error());
  // Derived from the name after its check, so any title in the input is overwritten.
  spec.conversation_title = std::string(kConversationTitlePrefix) + spec.name;
  if (auto r = check_output(spec.output); !r) return fail(r.error());
  // The kind has a meaning only for an external route over this channel. check_output has already
  // cleared the channel for other modes.
  if (spec.output.mode != CronOutputMode::External || spec.output.channel != kDingtalkChannel)
    spec.dingtalk_target_kind.reset();
  return spec;
}

// Writes the three kinds in the form that schedule_rule reads back.
nlohmann::json schedule_to_gateway(const ConversationalCronSchedule& schedule) {
  return std::visit(overloaded{
                        [](const ConversationalCronSchedule::At& s) {
                          return nlohmann::json{{"kind", "at"}, {"at", s.at}};
                        },
                        [](const ConversationalCronSchedule::Every& s) {
                          nlohmann::json out{{"kind", "every"}, {"everyMs", s.every_ms}};
                          // Without an anchor the key is left out, not written as null.
                          if (s.anchor_ms) out["anchorMs"] = *s.anchor_ms;
                          return out;
                        },
                        [](const ConversationalCronSchedule::Cron& s) {
                          return nlohmann::json{{"kind", "cron"}, {"expr", s.expr}, {"tz", s.tz}};
                        },
                    },
                    schedule.value);
}

// Carries over only what defines the job. The job id, the conversation fields and the summary stay
// behind, so a caller that updates a job must pass its id separately.
cron::ManagedTaskSpec spec_to_managed_cron_input(const ConversationalCronSpec& spec) {
  return cron::ManagedTaskSpec{
      .name = spec.name,
      .description = spec.description,
      .schedule = schedule_to_gateway(spec.schedule),
      .agent_id = spec.agent_id,
      .message = spec.message,
      .model = spec.model,
      .thinking = spec.thinking,
      .timeout_seconds = spec.timeout_seconds,
      .output = cron::CronOutputConfig{spec.output.mode, spec.output.channel, spec.output.account_id,
                                       spec.output.target},
      .enabled = spec.enabled,
  };
}

// Returns the first match as a pointer into `list_reply`, which must outlive its use. A reply
// without a job list gives null, just like an unknown id.
const nlohmann::json* gateway_job_with_id(const nlohmann::json& list_reply, std::string_view id) {
  if (const nlohmann::json* jobs = json::array_member(list_reply, "jobs")) {
    for (const nlohmann::json& job : *jobs) {
      if (json::string_member(job, "id") == id) return &job;
    }
  }
  return nullptr;
}

// Gives the SHA-256 of the live job's kRevisionMembers, or no value for a create, which has no job
// to compare with. The same job state gives the same text, so equal hashes mean that none of those
// members changed; members outside the list have no effect.
Result<std::optional<std::string>> target_revision_for(const nlohmann::json& list_reply, bool is_not_create,
                                                       const std::optional<std::string>& job_id) {
  if (!is_not_create) {
    // An id on a create is refused rather than ignored, as it would suggest that an existing job
    // is meant.
    if (job_id) return fail(invalid_input(kCreateWithJobId));
    return std::optional<std::string>();
  }
  if (!job_id) return fail(invalid_input(kActionNeedsJobId));
  const nlohmann::json* picked = gateway_job_with_id(list_reply, *job_id);
  if (!picked) return fail(CoreError::internal(fmt::format("Cron task '{}' no longer exists", *job_id)));

  nlohmann::json revision = nlohmann::json::object();  // keys sorted at every depth
  for (const char* key : kRevisionMembers) {
    const nlohmann::json* member = json::member(*picked, key);
    // A missing member is written as null, so every revision has the same nine keys. A member that
    // is absent and one that is null therefore hash alike.
    revision[key] = member ? *member : nlohmann::json();
  }
  auto text = json::dump(revision);
  if (!text) return fail(CoreError::internal("serialize Cron target revision: " + text.error().message));
  // Only a view of the text's bytes, so `text` must stay alive until the hash has been computed.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
  return std::optional(protocol::sha256_hex({bytes, text->size()}));
}

}  // namespace vel::ccron
