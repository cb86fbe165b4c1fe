/*
 * Checks and normalizes the text and settings of cron jobs before they are used elsewhere. Each
 * function returns a cleaned copy or an error and leaves its input unchanged, so callers have to
 * go on with the returned value. The task check runs the smaller checks one after another and
 * stops at the first failure.
 */
#include "vel/cron/validate.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "vel/client/text.hpp"

namespace vel::cron {
namespace {

// Within `limit` characters and free of control characters.
bool acceptable_text(std::string_view text, std::size_t limit) {
  // The limit counts decoded characters, not bytes: "é" takes two bytes in UTF-8 but counts as
  // one.
  const std::u32string chars = decode_utf8_lossy(text);
  return chars.size() <= limit && std::none_of(chars.begin(), chars.end(), is_control_character);
}

// ASCII only and independent of the locale. Spaces, slashes and colons are refused.
bool agent_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

}  // namespace

// Trims before measuring, so blanks around the text do not count towards the limit. Text that is
// empty after trimming is refused.
Result<std::string> require_cron_text(std::string_view label, std::string_view value, std::size_t limit) {
  const std::string_view trimmed = trim(value);
  if (trimmed.empty() || !acceptable_text(trimmed, limit))
    return fail(CoreError::internal(fmt::format("invalid {}", label)));
  return std::string(trimmed);
}

Result<std::string> require_cron_text(TextRule rule, std::string_view value) {
  return require_cron_text(rule.label, value, rule.limit);
}

// Unset stays unset, but a value that is present has to be valid: " " is an error and is not
// turned into unset.
Result<std::optional<std::string>> optional_cron_text(TextRule rule, const std::optional<std::string>& value) {
  if (!value) return std::optional<std::string>();
  auto checked = require_cron_text(rule, *value);
  if (!checked) return fail(checked.error());
  return std::optional(std::move(*checked));
}

Result<std::string> validate_cron_agent_id(std::string_view value) {
  auto checked = require_cron_text(kAgentId, value);
  // Text and character failures share one message. The failed check comes first so that the value
  // is not read when there is none.
  if (!checked || !std::all_of(checked->begin(), checked->end(), agent_id_char))
    return fail(CoreError::internal(std::string(kInvalidAgentId)));
  return checked;
}

Result<CronOutputConfig> validate_cron_output(const CronOutputConfig& output) {
  CronOutputConfig out{output.mode, non_empty_trimmed(output.channel), non_empty_trimmed(output.account_id),
                       non_empty_trimmed(output.target)};
  // Channel, account and target only matter for external output. For the other modes they are
  // dropped without being checked, so leftovers from an earlier choice do no harm.
  if (out.mode != CronOutputMode::External) return CronOutputConfig{out.mode, {}, {}, {}};
  if (!out.channel) return fail(CoreError::internal(std::string(kChannelRequired)));
  // Lowercased before the comparison, so "LAST" is refused like "last", and " Mail " is returned
  // as "mail".
  out.channel = ascii_lower(*out.channel);
  if (*out.channel == "last" || !acceptable_text(*out.channel, kChannelLimit))
    return fail(CoreError::internal(std::string(kChannelInvalid)));
  if (!out.target) return fail(CoreError::internal(std::string(kTargetRequired)));
  if (!acceptable_text(*out.target, kTargetLimit)) return fail(CoreError::internal(std::string(kTargetInvalid)));
  return out;
}

// Builds a new spec from the checked parts, so trimmed texts and the normalized output replace the
// originals.
Result<ManagedTaskSpec> validate_managed_task_spec(const ManagedTaskSpec& spec) {
  auto name = require_cron_text(kTaskName, spec.name);
  if (!name) return fail(name.error());
  auto description = optional_cron_text(kTaskDescription, spec.description);
  if (!description) return fail(description.error());
  auto message = require_cron_text(kTaskMessage, spec.message);
  if (!message) return fail(message.error());
  auto agent_id = validate_cron_agent_id(spec.agent_id);
  if (!agent_id) return fail(agent_id.error());
  auto model = optional_cron_text(kTaskModel, spec.model);
  if (!model) return fail(model.error());
  auto thinking = optional_cron_text(kTaskThinking, spec.thinking);
  if (!thinking) return fail(thinking.error());
  if (spec.timeout_seconds == 0u) return fail(CoreError::internal(std::string(kTimeoutZero)));
  // Only the outer shape is checked; the members of the schedule are passed on as they are.
  if (!spec.schedule.is_object()) return fail(CoreError::internal(std::string(kScheduleNotObject)));
  auto output = validate_cron_output(spec.output);
  if (!output) return fail(output.error());
  return ManagedTaskSpec{
      std::move(*name),  std::move(*description), spec.schedule,        std::move(*agent_id), std::move(*message),
      std::move(*model), std::move(*thinking),    spec.timeout_seconds, std::move(*output),   spec.enabled};
}

}  // namespace vel::cron
