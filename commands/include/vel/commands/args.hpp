#pragma once

// Reading a command's arguments from the JSON object of the call, one key at a time.
//
//   auto args = ctx.args(payload);          // the reader of this command's arguments
//   auto id = args.text("id");
//   if (!id) co_return std::unexpected(id.error());
//
// Keys are the exact camelCase names. A failure reads
//   invalid args `<key>` for command `<command>`: <reason>
// where the reason is "command <command> missing required key <key>" for an absent required
// key, or the JSON reader's message for a value of the wrong type or out of range. An optional
// key that is absent or null reads as none. A payload that is not a JSON object holds no keys.
// Keys a command does not read are ignored.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include "vel/client/json.hpp"
#include "vel/commands/result.hpp"

namespace vel::commands {

class ArgReader {
 public:
  // `payload` must outlive the reader.
  ArgReader(std::string_view command, const nlohmann::json& payload) : command_(command), payload_(&payload) {}

  ArgResult<std::string> text(std::string_view key) const;
  ArgResult<std::optional<std::string>> optional_text(std::string_view key) const;
  ArgResult<bool> boolean(std::string_view key) const;
  ArgResult<std::optional<bool>> optional_boolean(std::string_view key) const;
  ArgResult<std::int64_t> i64(std::string_view key) const;
  ArgResult<std::uint32_t> u32(std::string_view key) const;
  // A list of texts.
  ArgResult<std::vector<std::string>> texts(std::string_view key) const;

  // A command's own record, read by `read` (a callable taking the JSON value and returning
  // std::expected<T, json::JsonError>, whose message becomes the reason).
  template <class Read>
  auto record(std::string_view key, Read read) const
      -> ArgResult<typename std::invoke_result_t<Read&, const nlohmann::json&>::value_type> {
    const nlohmann::json* v = find(key);
    if (!v) return std::unexpected(missing(key));
    auto r = read(*v);
    if (!r) return std::unexpected(invalid(key, r.error().message));
    return std::move(*r);
  }
  template <class Read>
  auto optional_record(std::string_view key, Read read) const
      -> ArgResult<std::optional<typename std::invoke_result_t<Read&, const nlohmann::json&>::value_type>> {
    const nlohmann::json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    auto r = read(*v);
    if (!r) return std::unexpected(invalid(key, r.error().message));
    return std::optional(std::move(*r));
  }

  const std::string& command() const { return command_; }

 private:
  // The value under `key`; null when the key is absent or the payload is not an object.
  const nlohmann::json* find(std::string_view key) const;
  CommandError missing(std::string_view key) const;
  CommandError invalid(std::string_view key, std::string_view reason) const;

  std::string command_;
  const nlohmann::json* payload_;
};

// "invalid args `<key>` for command `<command>`: <reason>"
CommandError invalid_args(std::string_view key, std::string_view command, std::string_view reason);

}  // namespace vel::commands
