/*
 * Turns the parser's JSON reply into an outcome checked against the gateway's agents, channels and
 * jobs. parse_parser_reply reads the text into an envelope, and interpret_parser_envelope handles
 * it by its kind. Selections are rebuilt from the live job list, so the names and states offered
 * to the user are the gateway's. Proposals for an existing job first take over settings the parser
 * left out, then go through validation and the agent and channel checks, which are public because
 * the confirm step runs them again.
 */
#include "vel/ccron/interpret.hpp"

#include <fmt/format.h>

#include "vel/ccron/fields.hpp"
#include "vel/ccron/proposal.hpp"
#include "vel/client/json.hpp"
#include "vel/client/overloaded.hpp"
#include "vel/client/text.hpp"

namespace vel::ccron {
namespace {

using IJson = nlohmann::json;

constexpr std::size_t kReplyMessageLimit = 2000;
// Applied before the candidates are rebuilt, which also bounds the pairwise duplicate search
// there.
constexpr std::size_t kMaxCandidates = 100;
constexpr std::size_t kCandidateIdLimit = 512;
constexpr std::size_t kCandidateNameLimit = 200;
constexpr std::size_t kCandidateSummaryLimit = 1000;

CoreError internal(std::string text) { return CoreError::internal(std::move(text)); }

// Records the candidates along with the message as JSON text. If the tree cannot be dumped, the
// bare message is used instead, so this step has no failure of its own.
std::string selection_dialog_text(const std::string& message, const std::vector<CronTaskCandidate>& candidates) {
  IJson tree = IJson::object();
  tree["candidates"] = IJson(to_json(candidates));
  tree["message"] = message;
  auto text = vel::json::dump(tree);
  return text ? std::move(*text) : message;
}

Result<ParserOutcome> interpret_selection(const ParserEnvelope::Selection& selection, const IJson& jobs) {
  auto message = require_text_field("selection.message", selection.message, kReplyMessageLimit);
  if (!message) return fail(std::move(message.error()));
  if (selection.candidates.size() > kMaxCandidates) return fail(internal("too many Cron task candidates"));
  // Tested up front so that a missing list gets its own error rather than one about a single
  // candidate.
  if (!vel::json::array_member(jobs, "jobs")) return fail(internal("Cron task list is unavailable"));
  auto candidates = rebuild_selection_candidates(selection.candidates, jobs);
  if (!candidates) return fail(std::move(candidates.error()));
  // Duplicates were already refused during the rebuild, so two candidates here are two different
  // jobs.
  if (candidates->size() < 2) return fail(internal("selection replies require at least two task candidates"));
  std::string dialog = selection_dialog_text(*message, *candidates);
  return ParserOutcome{ParserOutcome::Selection{std::move(*message), std::move(*candidates), std::move(dialog)}};
}

// A non-blank text member, trimmed.
std::optional<std::string> text_member(const IJson* object, std::string_view key) {
  // A null object is allowed, so callers can pass the result of a member lookup without testing
  // it.
  if (!object) return std::nullopt;
  const auto text = vel::json::string_member(*object, key);
  if (!text || trim(*text).empty()) return std::nullopt;
  return std::string(trim(*text));
}

// Two absent values match, but an absent one does not match a present one, even a blank one. " a "
// and "a" are the same.
bool same_text(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && !b;
  return trim(*a) == trim(*b);
}

}  // namespace

// Fills only the settings that the spec leaves unset; values already given win. If the job has a
// model and the proposal changes just the schedule, the spec comes out with the job's model
// instead of none.
ConversationalCronSpec keep_hidden_settings(ConversationalCronSpec spec, const IJson& job) {
  const IJson* payload = vel::json::object_member(job, "payload");
  if (!spec.description) spec.description = text_member(&job, "description");
  if (!spec.model) spec.model = text_member(payload, "model");
  if (!spec.thinking) spec.thinking = text_member(payload, "thinking");
  if (!spec.timeout_seconds && payload) {
    const IJson* timeout = vel::json::member(*payload, "timeoutSeconds");
    // Only a positive whole number is taken over; zero, a negative number, a fraction or a string
    // leaves the timeout unset.
    if (timeout && timeout->is_number_unsigned() && timeout->get<std::uint64_t>() > 0)
      spec.timeout_seconds = timeout->get<std::uint64_t>();
  }
  const IJson* delivery = vel::json::object_member(job, "delivery");
  cron::CronOutputConfig& output = spec.output;
  // The old recipient is reused only when channel and account both match the job's. If the
  // proposal moves the output to another channel without naming a target, the target stays empty,
  // so a recipient from one channel is not paired with another.
  if (output.mode == cron::CronOutputMode::External && (!output.target || trim(*output.target).empty()) && delivery &&
      vel::json::string_member(*delivery, "mode") == "announce" &&
      same_text(output.channel, text_member(delivery, "channel")) &&
      same_text(output.account_id, text_member(delivery, "accountId"))) {
    if (auto to = text_member(delivery, "to")) output.target = std::move(to);
  }
  return spec;
}

namespace {

Result<ParserOutcome> interpret_proposal(const ParserEnvelope::Proposal& proposal, const IJson& agents,
                                         const IJson& channels, const IJson& jobs) {
  // Stays null for a create, for a proposal without a job id and for an id that is not in the
  // list; the spec is then validated just as the parser gave it.
  const IJson* job = nullptr;
  if (proposal.action != CronProposalAction::Create && proposal.spec.job_id)
    job = gateway_job_with_id(jobs, trim(*proposal.spec.job_id));
  // The settings are filled in before validation, so those taken from the job meet the same rules
  // as the parser's own.
  auto spec = validate_cron_spec(job ? keep_hidden_settings(proposal.spec, *job) : proposal.spec);
  if (!spec) return fail(std::move(spec.error()));
  if (auto agent = check_execution_agent(agents, spec->agent_id); !agent) return fail(std::move(agent.error()));
  if (auto channel = check_external_channel(channels, spec->output); !channel) return fail(std::move(channel.error()));
  return ParserOutcome{ParserOutcome::Proposal{proposal.action, std::move(*spec)}};
}

}  // namespace

Result<ParserEnvelope> parse_parser_reply(std::string_view text) {
  const std::string_view trimmed = trim(text);
  // Refuses text around the object, such as a code fence or a lead-in sentence, with its own
  // message before any parsing.
  if (!trimmed.starts_with('{') || !trimmed.ends_with('}')) return fail(internal(std::string(kParserNotJson)));
  auto envelope = read_parser_envelope(trimmed);
  if (!envelope) return fail(internal(std::string(kParserInvalidJson) + envelope.error().message));
  return std::move(*envelope);
}

// Only proposals need all three gateway replies; selections use the jobs alone. The lambdas state
// their return type where needed because std::visit requires the same type from each.
Result<ParserOutcome> interpret_parser_envelope(const ParserEnvelope& envelope, const IJson& agents,
                                                const IJson& channels, const IJson& jobs) {
  return std::visit(
      overloaded{
          [](const ParserEnvelope::NotCron&) -> Result<ParserOutcome> { return ParserOutcome{ParserOutcome::NotCron{}}; },
          [](const ParserEnvelope::Clarification& c) -> Result<ParserOutcome> {
            auto message = require_text_field("clarification.message", c.message, kReplyMessageLimit);
            if (!message) return fail(std::move(message.error()));
            // Copied first, since the message is moved into the same outcome.
            std::string dialog = *message;
            return ParserOutcome{ParserOutcome::Clarification{std::move(*message), std::move(dialog)}};
          },
          [&](const ParserEnvelope::Selection& s) { return interpret_selection(s, jobs); },
          [&](const ParserEnvelope::Proposal& p) { return interpret_proposal(p, agents, channels, jobs); },
      },
      envelope.value);
}

// Gives nothing for a schedule it cannot read, which lets the caller fall back. {"kind": "every",
// "everyMs": 3600000} passes 3600000 on to describe_every_interval, while a negative or fractional
// everyMs gives no summary.
std::optional<std::string> gateway_schedule_summary(const IJson& job) {
  const IJson* schedule = vel::json::object_member(job, "schedule");
  if (!schedule) return std::nullopt;
  const auto kind = vel::json::string_member(*schedule, "kind");
  if (!kind) return std::nullopt;
  if (*kind == "every") {
    const IJson* every = vel::json::member(*schedule, "everyMs");
    if (every && every->is_number_unsigned()) return describe_every_interval(every->get<std::uint64_t>());
    return std::nullopt;
  }
  if (*kind == "cron") {
    if (auto expr = vel::json::string_member(*schedule, "expr")) return describe_cron_expression(*expr);
    return std::nullopt;
  }
  if (*kind == "at") {
    if (auto at = vel::json::string_member(*schedule, "at")) return describe_one_shot(*at);
  }
  return std::nullopt;
}

// Keeps the parser's order but takes from each candidate only the job id and, as a fallback, the
// summary. One bad candidate fails the whole list instead of being dropped.
Result<std::vector<CronTaskCandidate>> rebuild_selection_candidates(const std::vector<CronTaskCandidate>& candidates,
                                                                    const IJson& jobs) {
  std::vector<CronTaskCandidate> rebuilt;
  for (const CronTaskCandidate& candidate : candidates) {
    auto id = require_text_field("candidate.jobId", candidate.job_id, kCandidateIdLimit);
    if (!id) return fail(std::move(id.error()));
    // Compared after trimming, so "a" and " a " count as the same job.
    for (const CronTaskCandidate& earlier : rebuilt) {
      if (earlier.job_id == *id) return fail(internal(fmt::format("duplicate Cron task candidate '{}'", *id)));
    }
    const IJson* job = gateway_job_with_id(jobs, *id);
    if (!job) return fail(internal(fmt::format("Cron task '{}' no longer exists", *id)));
    const auto name_text = vel::json::string_member(*job, "name");
    if (!name_text) return fail(internal("Cron task candidate has no name"));
    auto name = require_text_field("candidate.name", *name_text, kCandidateNameLimit);
    if (!name) return fail(std::move(name.error()));
    const auto enabled = vel::json::bool_member(*job, "enabled");
    if (!enabled) return fail(internal("Cron task candidate has no enabled state"));
    std::optional<std::string> summary = gateway_schedule_summary(*job);
    // The parser's wording is used only when the job's schedule gives none; either way it must
    // pass the length and control character check below.
    if (!summary) summary = candidate.schedule_summary;
    auto checked_summary = optional_text_field("candidate.scheduleSummary", summary, kCandidateSummaryLimit);
    if (!checked_summary) return fail(std::move(checked_summary.error()));
    const auto agent_text = vel::json::string_member(*job, "agentId");
    // A job without a text "agentId" counts as belonging to "main"; one that is present but
    // malformed is an error.
    auto agent = validate_agent_id(agent_text ? *agent_text : std::string_view("main"));
    if (!agent) return fail(std::move(agent.error()));
    rebuilt.push_back(CronTaskCandidate{.job_id = std::move(*id),
                                        .name = std::move(*name),
                                        .enabled = *enabled,
                                        .schedule_summary = std::move(*checked_summary),
                                        .agent_id = std::move(*agent)});
  }
  return rebuilt;
}

// The id must match exactly, with no trimming or case folding. A reply without an "agents" array
// ends in the same error as an unknown agent.
VoidResult check_execution_agent(const IJson& agents, std::string_view agent_id) {
  if (const IJson* list = vel::json::array_member(agents, "agents")) {
    for (const IJson& agent : *list) {
      const auto id = vel::json::string_member(agent, "id");
      if (id && *id == agent_id) return {};
    }
  }
  return fail(internal(fmt::format("execution agent '{}' is not configured", agent_id)));
}

VoidResult check_external_channel(const IJson& channels, const cron::CronOutputConfig& output) {
  if (output.mode != cron::CronOutputMode::External) return {};
  if (!output.channel) return fail(internal("external output requires a channel"));
  const std::string& channel = *output.channel;
  bool configured = false;
  if (const IJson* order = vel::json::array_member(channels, "channelOrder")) {
    // is_string has to come first, because get_ref throws on a value of another type.
    for (const IJson& name : *order) configured = configured || (name.is_string() && name.get_ref<const std::string&>() == channel);
  }
  const IJson* accounts = vel::json::object_member(channels, "channelAccounts");
  // Either source makes the channel count as configured. One listed only in "channelOrder" passes
  // here but still fails below, because accounts are looked up only in "channelAccounts".
  if (accounts && accounts->contains(channel)) configured = true;
  if (!configured) return fail(internal(fmt::format("外部渠道“{}”尚未配置。", channel)));
  if (!output.account_id) return fail(internal(fmt::format("请明确指定“{}”的渠道账号 ID。", channel)));
  const std::string& account_id = *output.account_id;
  const IJson* account = nullptr;
  if (const IJson* list = accounts ? vel::json::array_member(*accounts, channel) : nullptr) {
    for (const IJson& a : *list) {
      const auto id = vel::json::string_member(a, "accountId");
      if (a.is_object() && id && *id == account_id) {
        // Points into `channels`, which the caller keeps alive for the whole call.
        account = &a;
        break;
      }
    }
  }
  if (!account) return fail(internal(fmt::format("渠道“{}”中没有已配置的账号“{}”。", channel, account_id)));
  for (const char* flag : {"configured", "enabled", "linked", "running", "connected"}) {
    // Only an explicit false refuses the account; a flag that is absent does not equal false. So
    // {"enabled": true, "linked": false} is refused, while an account that carries none of these
    // flags passes.
    if (vel::json::bool_member(*account, flag) == false)
      return fail(internal(fmt::format("渠道账号“{}”当前未配置完成、未启用或不在线，请先在渠道页面恢复连接。", account_id)));
  }
  return {};
}

}  // namespace vel::ccron
