/*
 * Trims and checks text fields, reporting failures as a CoreError that names the field. The
 * optional and agent id checks both build on require_text_field and so share its rules.
 */
#include "vel/ccron/fields.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "vel/client/text.hpp"

namespace vel::ccron {
namespace {

constexpr std::size_t kAgentIdLimit = 128;

// Plain ASCII ranges, so the locale has no say and the bytes of a multi-byte character are
// refused.
bool agent_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

}  // namespace

// The limit counts code points: two Chinese characters count as 2, though they take 6 bytes. The
// decoded form serves only the checks; the result keeps the original trimmed bytes.
Result<std::string> require_text_field(std::string_view label, std::string_view value, std::size_t limit) {
  const std::string_view trimmed = trim(value);
  if (trimmed.empty()) return fail(CoreError::internal(fmt::format("{} is required", label)));
  const std::u32string chars = decode_utf8_lossy(trimmed);
  if (chars.size() > limit || std::ranges::any_of(chars, is_control_character))
    return fail(CoreError::internal(fmt::format("{} is invalid", label)));
  return std::string(trimmed);
}

// An absent value stays absent, but a present blank one is an error.
Result<std::optional<std::string>> optional_text_field(std::string_view label, const std::optional<std::string>& value,
                                                       std::size_t limit) {
  if (!value) return std::optional<std::string>();
  auto checked = require_text_field(label, *value, limit);
  if (!checked) return fail(std::move(checked.error()));
  return std::optional(std::move(*checked));
}

CoreError invalid_input(std::string_view message) { return CoreError::internal(std::string(message)); }

std::string opt_string_or(std::optional<std::string> value, std::string fallback) {
  return value ? std::move(*value) : std::move(fallback);
}

Result<std::string> validate_agent_id(std::string_view value) {
  auto checked = require_text_field("agentId", value, kAgentIdLimit);
  if (!checked) return checked;
  if (!std::ranges::all_of(*checked, agent_id_char))
    return fail(CoreError::internal("agentId contains unsupported characters"));
  return checked;
}

}  // namespace vel::ccron
