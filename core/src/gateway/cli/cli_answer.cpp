/*
 * Turns the raw output of a program run into text and typed JSON fields, with failures as
 * messages. Output is first made valid UTF-8, then JSON is parsed from its first brace on, and
 * single members are read by the two field readers.
 */
#include "vel/gateway/cli/cli_answer.hpp"

#include <fmt/format.h>

#include "vel/client/text.hpp"

namespace vel::gateway {

CliText text_of(const platform::ProgramOutput& run) {
  CliText text{.out = utf8_lossy(run.out), .combined = {}};
  // Standard output comes whole before standard error, not in the order of writing.
  text.combined = text.out + utf8_lossy(run.err);
  return text;
}

Result<nlohmann::json> json_from_first_brace(std::string_view text, std::string_view no_json,
                                             std::string_view error_prefix) {
  // Anything printed before the document is skipped, so the first brace in the text has to be the
  // one that opens it.
  const auto brace = text.find('{');
  if (brace == std::string_view::npos) return fail(CoreError::internal(std::string(no_json)));
  auto value = vel::json::parse_strict(text.substr(brace));
  if (!value) return fail(CoreError::internal(fmt::format("{}{}", error_prefix, value.error().message)));
  return std::move(*value);
}

namespace cli_fields {

// Has three outcomes: an error for a wrong type, no value for a missing or null member, and the
// text, which may be empty.
Read<std::optional<std::string>> optional_text(const nlohmann::json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string())
    return std::unexpected(fmt::format("{} in field `{}`", vel::json::invalid_type(*it, "a string").message, key));
  return std::optional<std::string>(it->get<std::string>());
}

Read<std::string> required_text(const nlohmann::json& object, std::string_view key) {
  auto text = optional_text(object, key);
  if (!text) return std::unexpected(std::move(text.error()));
  // A null member ends up here too and is reported as missing.
  if (!*text) return std::unexpected(fmt::format("missing field `{}`", key));
  return std::move(**text);
}

}  // namespace cli_fields
}  // namespace vel::gateway
