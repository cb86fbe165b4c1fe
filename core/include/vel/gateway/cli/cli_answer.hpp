#pragma once

// Reading the JSON answer of a gateway CLI run (`openclaw plugins list --json`, `openclaw
// pairing list --json`). The CLI may print a banner before the object and, now and then, an
// informational line on standard error after it, with exit code 0; so the object is looked for
// in standard output alone first, and only then in both streams together.
//
//   auto list = read_cli_answer<PluginList>(text_of(*run), parse_plugins_list);

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"
#include "vel/client/json.hpp"
#include "vel/platform/program_runner.hpp"

namespace vel::gateway {

// What a run printed: standard output as UTF-8 text (ill-formed sequences as U+FFFD), and that
// immediately followed by standard error decoded the same way, with no separator.
struct CliText {
  std::string out;
  std::string combined;
};
CliText text_of(const platform::ProgramOutput& run);

// The JSON value that starts at the first "{" of `text` and runs to its end (white space may
// follow it). Internal `no_json` when there is no "{"; Internal "<error_prefix><the reader's
// error>" when the text from there is not one JSON value (a key given twice included).
Result<nlohmann::json> json_from_first_brace(std::string_view text, std::string_view no_json,
                                             std::string_view error_prefix);

// `parse` over standard output; when that fails, over the combined output, whose error is the
// answer's.
template <class Parse>
auto read_cli_answer(const CliText& text, Parse parse) -> decltype(parse(std::string_view())) {
  auto from_out = parse(std::string_view(text.out));
  if (from_out) return from_out;
  return parse(std::string_view(text.combined));
}

// Field readers for a record the CLI prints: a present value must have the wanted JSON type,
// JSON null counts as absent. Failures are the reader's description ("missing field `id`",
// "invalid type: integer `5`, expected a string in field `createdAt`").
namespace cli_fields {
template <class T>
using Read = std::expected<T, std::string>;
Read<std::optional<std::string>> optional_text(const nlohmann::json& object, std::string_view key);
Read<std::string> required_text(const nlohmann::json& object, std::string_view key);
}  // namespace cli_fields

}  // namespace vel::gateway
