// Reading the conversational-cron records from JSON.

#include <fmt/format.h>

#include <limits>

#include "vel/ccron/records.hpp"

namespace vel::ccron {
namespace {

using Json = nlohmann::json;

JsonError missing_key(std::string_view key) { return JsonError{fmt::format("missing field `{}`", key)}; }

// A key of an object: missing, null or present.
const Json* field(const Json& object, std::string_view key) { return json::member(object, key); }

Read<std::string> as_text(const Json& v) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "a string"));
  return v.get<std::string>();
}

// Takes JSON booleans only: neither 1 nor "true" is converted.
Read<bool> as_bool(const Json& v) {
  if (!v.is_boolean()) return std::unexpected(json::invalid_type(v, "a boolean"));
  return v.get<bool>();
}

// nlohmann::json stores non-negative integers from parsed text as unsigned, and is_number_integer
// is true for both signed and unsigned, so the unsigned test has to come first. For parsed text, 5
// is read, -5 gets the "invalid value" error, and 5.0 or "5" gets the wrong-type error.
Read<std::uint64_t> as_u64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer())
    return std::unexpected(JsonError{fmt::format("invalid value: {}, expected u64", json::describe(v))});
  return std::unexpected(json::invalid_type(v, "u64"));
}

// Required: missing fails. `read` turns the value into the field.
template <class T, class F>
Read<T> required(const Json& object, std::string_view key, F read) {
  // Only a missing key is reported here. A null counts as present and goes to `read`, which
  // rejects it with its own type error if it does not accept null.
  const Json* v = field(object, key);
  if (!v) return std::unexpected(missing_key(key));
  return read(*v);
}

// Optional: missing and null are absent.
template <class T, class F>
Read<std::optional<T>> optional(const Json& object, std::string_view key, F read) {
  const Json* v = field(object, key);
  // The null test must come before `read`, since readers such as as_text would report null as a
  // wrong type.
  if (!v || v->is_null()) return std::optional<T>();
  auto r = read(*v);
  if (!r) return std::unexpected(r.error());
  return std::optional<T>(std::move(*r));
}

// Defaulted: missing gives `fallback`; null is a wrong type like any other.
template <class T, class F>
Read<T> defaulted(const Json& object, std::string_view key, T fallback, F read) {
  const Json* v = field(object, key);
  if (!v) return fallback;
  return read(*v);
}

Read<std::string> text_of(const Json& v) { return as_text(v); }

// Expects v to be an object, which read_conversational_cron_spec checks first. Keys not named here
// are ignored. When several fields are bad, the order of the steps decides which error the caller
// sees.
Read<ConversationalCronSpec> read_spec_fields(const Json& v) {
  ConversationalCronSpec s;
  // Each step reads one field; the first failure is the result.
#define VEL_READ(target, expr)                    \
  {                                               \
    auto r = (expr);                              \
    if (!r) return std::unexpected(r.error());    \
    target = std::move(*r);                       \
  }
  // The three helpers treat null differently: "model": null reads as absent, while
  // "formatVersion": null fails although leaving the key out gives 1.
  VEL_READ(s.format_version, defaulted<std::uint32_t>(v, "formatVersion", 1u, json::as_u32));
  VEL_READ(s.job_id, optional<std::string>(v, "jobId", text_of));
  VEL_READ(s.name, required<std::string>(v, "name", text_of));
  VEL_READ(s.description, optional<std::string>(v, "description", text_of));
  VEL_READ(s.enabled, defaulted<bool>(v, "enabled", true, as_bool));
  VEL_READ(s.schedule, required<ConversationalCronSchedule>(v, "schedule", read_conversational_cron_schedule));
  VEL_READ(s.schedule_summary, required<std::string>(v, "scheduleSummary", text_of));
  // A spec without an agentId belongs to agent "main"; an empty string is present text and is kept
  // as it is.
  VEL_READ(s.agent_id, defaulted<std::string>(v, "agentId", "main", text_of));
  VEL_READ(s.message, required<std::string>(v, "message", text_of));
  VEL_READ(s.model, optional<std::string>(v, "model", text_of));
  VEL_READ(s.thinking, optional<std::string>(v, "thinking", text_of));
  // Unsigned, so a timeout of -1 fails the whole spec; the time stamps below go through the signed
  // reader instead.
  VEL_READ(s.timeout_seconds, optional<std::uint64_t>(v, "timeoutSeconds", as_u64));
  VEL_READ(s.conversation_id, optional<std::string>(v, "conversationId", text_of));
  VEL_READ(s.conversation_title, required<std::string>(v, "conversationTitle", text_of));
  VEL_READ(s.output, defaulted<CronOutputConfig>(v, "output", CronOutputConfig{}, cron::read_cron_output_config));
  VEL_READ(s.dingtalk_target_kind,
           optional<DingtalkTargetKind>(v, "dingtalkTargetKind", cron::read_dingtalk_target_kind));
  VEL_READ(s.created_at_ms, optional<std::int64_t>(v, "createdAtMs", json::as_i64));
  VEL_READ(s.updated_at_ms, optional<std::int64_t>(v, "updatedAtMs", json::as_i64));
  VEL_READ(s.confirmed_at_ms, optional<std::int64_t>(v, "confirmedAtMs", json::as_i64));
#undef VEL_READ
  return s;
}

// The value of "kind" when it is a string, else the reader's error.
Read<std::string> kind_of(const Json& v, std::string_view what) {
  // Must come first, as the key lookup below expects an object. `what` is used only to word this
  // error.
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, what));
  const Json* kind = field(v, "kind");
  if (!kind) return std::unexpected(missing_key("kind"));
  if (!kind->is_string()) return std::unexpected(json::invalid_type(*kind, "variant identifier"));
  // Any string passes here; each caller compares it with the kinds it knows and rejects the rest.
  return kind->get<std::string>();
}

// The parameter type fixes the signature to one taking const Json&. This lets the callers below
// pass the name of an overloaded reader: with T given explicitly, the Json overload is chosen and
// not the string_view one that is making the call.
template <class T>
Read<T> parsed_then(std::string_view text, Read<T> (*read)(const Json&)) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  return read(*parsed);
}

}  // namespace

Read<std::string> read_required_text(const Json& object, std::string_view key) {
  return required<std::string>(object, key, as_text);
}

// Compares with the texts to_string writes, so reading and writing share one set of names; the
// match is exact, and "Create" fails. A new action must be added to this loop and to the error
// text as well as to to_string.
Read<CronProposalAction> read_cron_proposal_action(const Json& v) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "variant identifier"));
  // Borrows the string without copying it. get_ref throws when the type differs, so the check
  // above has to stay in front.
  const auto& name = v.get_ref<const std::string&>();
  for (auto action : {CronProposalAction::Create, CronProposalAction::Update, CronProposalAction::Pause,
                      CronProposalAction::Resume, CronProposalAction::Delete}) {
    if (name == to_string(action)) return action;
  }
  return std::unexpected(JsonError{fmt::format(
      "unknown variant `{}`, expected one of `create`, `update`, `pause`, `resume`, `delete`", name)});
}

// Picks the alternative by "kind" and reads only that alternative's keys, so an "expr" next to
// kind "at" is ignored. Only presence and type are checked: the text of at, expr and tz is taken
// as it stands.
Read<ConversationalCronSchedule> read_conversational_cron_schedule(const Json& v) {
  auto kind = kind_of(v, "internally tagged enum ConversationalCronSchedule");
  if (!kind) return std::unexpected(kind.error());
  if (*kind == "at") {
    auto at = required<std::string>(v, "at", text_of);
    if (!at) return std::unexpected(at.error());
    return ConversationalCronSchedule{ConversationalCronSchedule::At{std::move(*at)}};
  }
  if (*kind == "every") {
    auto every = required<std::uint64_t>(v, "everyMs", as_u64);
    if (!every) return std::unexpected(every.error());
    // The anchor may be missing or null; the empty optional is then carried into the schedule, and
    // the writer leaves the key out.
    auto anchor = optional<std::int64_t>(v, "anchorMs", json::as_i64);
    if (!anchor) return std::unexpected(anchor.error());
    return ConversationalCronSchedule{ConversationalCronSchedule::Every{*every, *anchor}};
  }
  if (*kind == "cron") {
    auto expr = required<std::string>(v, "expr", text_of);
    if (!expr) return std::unexpected(expr.error());
    // The time zone has no default: {"kind":"cron","expr":"0 9 * * *"} fails with missing field
    // `tz`.
    auto tz = required<std::string>(v, "tz", text_of);
    if (!tz) return std::unexpected(tz.error());
    return ConversationalCronSchedule{ConversationalCronSchedule::Cron{std::move(*expr), std::move(*tz)}};
  }
  return std::unexpected(
      JsonError{fmt::format("unknown variant `{}`, expected one of `at`, `every`, `cron`", *kind)});
}

Read<ConversationalCronSpec> read_conversational_cron_spec(const Json& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct ConversationalCronSpec"));
  return read_spec_fields(v);
}

// Stricter than the spec on one shared key: "enabled" must be given here, while a spec without it
// counts as enabled.
Read<CronTaskCandidate> read_cron_task_candidate(const Json& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct CronTaskCandidate"));
  auto job_id = required<std::string>(v, "jobId", text_of);
  if (!job_id) return std::unexpected(job_id.error());
  auto name = required<std::string>(v, "name", text_of);
  if (!name) return std::unexpected(name.error());
  auto enabled = required<bool>(v, "enabled", as_bool);
  if (!enabled) return std::unexpected(enabled.error());
  auto summary = optional<std::string>(v, "scheduleSummary", text_of);
  if (!summary) return std::unexpected(summary.error());
  auto agent = optional<std::string>(v, "agentId", text_of);
  if (!agent) return std::unexpected(agent.error());
  return CronTaskCandidate{std::move(*job_id), std::move(*name), *enabled, std::move(*summary), std::move(*agent)};
}

// One bad item fails the whole list; nothing is skipped. An empty array gives an empty vector, and
// order and duplicates are kept.
Read<std::vector<CronTaskCandidate>> read_cron_task_candidates(const Json& v) {
  if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
  std::vector<CronTaskCandidate> out;
  for (const Json& item : v) {
    auto candidate = read_cron_task_candidate(item);
    if (!candidate) return std::unexpected(candidate.error());
    out.push_back(std::move(*candidate));
  }
  return out;
}

// The kind decides which other keys are needed: "not_cron" needs none, and extra keys are ignored.
// For a proposal the action is read before the spec, so a bad action hides any error in the spec.
Read<ParserEnvelope> read_parser_envelope(const Json& v) {
  auto kind = kind_of(v, "internally tagged enum ParserEnvelope");
  if (!kind) return std::unexpected(kind.error());
  if (*kind == "not_cron") return ParserEnvelope{ParserEnvelope::NotCron{}};
  if (*kind == "clarification") {
    auto message = required<std::string>(v, "message", text_of);
    if (!message) return std::unexpected(message.error());
    return ParserEnvelope{ParserEnvelope::Clarification{std::move(*message)}};
  }
  if (*kind == "selection") {
    auto message = required<std::string>(v, "message", text_of);
    if (!message) return std::unexpected(message.error());
    auto candidates = required<std::vector<CronTaskCandidate>>(v, "candidates", read_cron_task_candidates);
    if (!candidates) return std::unexpected(candidates.error());
    return ParserEnvelope{ParserEnvelope::Selection{std::move(*message), std::move(*candidates)}};
  }
  if (*kind == "proposal") {
    auto action = required<CronProposalAction>(v, "action", read_cron_proposal_action);
    if (!action) return std::unexpected(action.error());
    // The lambda is needed because read_conversational_cron_spec is overloaded for Json and for
    // text, and the template parameter F cannot be deduced from an overloaded name. The candidates
    // reader above can be passed by name.
    auto spec = required<ConversationalCronSpec>(
        v, "spec", [](const Json& s) { return read_conversational_cron_spec(s); });
    if (!spec) return std::unexpected(spec.error());
    return ParserEnvelope{ParserEnvelope::Proposal{*action, std::move(*spec)}};
  }
  return std::unexpected(JsonError{fmt::format(
      "unknown variant `{}`, expected one of `not_cron`, `clarification`, `selection`, `proposal`", *kind)});
}

// Text that does not parse returns the parser's error before any field is looked at.
Read<ParserEnvelope> read_parser_envelope(std::string_view text) {
  return parsed_then<ParserEnvelope>(text, &read_parser_envelope);
}

Read<ConversationalCronSpec> read_conversational_cron_spec(std::string_view text) {
  return parsed_then<ConversationalCronSpec>(text, &read_conversational_cron_spec);
}

}  // namespace vel::ccron
