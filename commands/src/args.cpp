/*
 * Turns one key of a call's JSON payload into a typed C++ value, or into an error text that names
 * the key and the command. Each reader looks its key up with find, settles absence first, then
 * checks the type before converting, so that get never meets a value of another type. Failures all
 * go through invalid to invalid_args, which alone holds the wording. The readers change nothing,
 * so keys can be read in any order and more than once.
 */
#include "vel/commands/args.hpp"

#include <fmt/format.h>

namespace vel::commands {

CommandError invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return CommandError::layer(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
}

// The pointer leads into the caller's payload, not to a copy. A key present with a JSON null gives
// a non-null pointer, so required readers report a wrong type there, not a missing key.
const nlohmann::json* ArgReader::find(std::string_view key) const {
  if (!payload_->is_object()) return nullptr;
  auto it = payload_->find(key);
  return it == payload_->end() ? nullptr : &*it;
}

// The reason is wrapped by invalid, so the command appears twice: for key id of command logout,
// "invalid args `id` for command `logout`: command logout missing required key id".
CommandError ArgReader::missing(std::string_view key) const {
  return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

CommandError ArgReader::invalid(std::string_view key, std::string_view reason) const {
  return invalid_args(key, command_, reason);
}

ArgResult<std::string> ArgReader::text(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return std::unexpected(missing(key));
  if (!v->is_string()) return std::unexpected(invalid(key, json::invalid_type(*v, "a string").message));
  return v->get<std::string>();
}

ArgResult<std::vector<std::string>> ArgReader::texts(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return std::unexpected(missing(key));
  if (!v->is_array()) return std::unexpected(invalid(key, json::invalid_type(*v, "a sequence").message));
  std::vector<std::string> out;
  out.reserve(v->size());
  // One element that is not a string fails the whole list, and the error names the key but not the
  // position. An empty array gives an empty list.
  for (const auto& element : *v) {
    if (!element.is_string()) return std::unexpected(invalid(key, json::invalid_type(element, "a string").message));
    out.push_back(element.get<std::string>());
  }
  return out;
}

ArgResult<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  const nlohmann::json* v = find(key);
  // Null has to be caught before the type check, which would refuse it as not a string.
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) return std::unexpected(invalid(key, json::invalid_type(*v, "a string").message));
  return v->get<std::string>();
}

ArgResult<bool> ArgReader::boolean(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return std::unexpected(missing(key));
  if (!v->is_boolean()) return std::unexpected(invalid(key, json::invalid_type(*v, "a boolean").message));
  return v->get<bool>();
}

ArgResult<std::optional<bool>> ArgReader::optional_boolean(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) return std::unexpected(invalid(key, json::invalid_type(*v, "a boolean").message));
  return v->get<bool>();
}

ArgResult<std::int64_t> ArgReader::i64(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return std::unexpected(missing(key));
  auto n = json::as_i64(*v);
  if (!n) return std::unexpected(invalid(key, n.error().message));
  return *n;
}

ArgResult<std::uint32_t> ArgReader::u32(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return std::unexpected(missing(key));
  auto n = json::as_u32(*v);
  if (!n) return std::unexpected(invalid(key, n.error().message));
  return *n;
}

}  // namespace vel::commands
