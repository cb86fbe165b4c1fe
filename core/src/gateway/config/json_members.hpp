#pragma once

// Small lookups over openclaw.json documents, shared by the readers and editors here.
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "vel/client/error.hpp"
#include "vel/client/json.hpp"

namespace vel::gateway::detail {

// Failing to read openclaw.json: Internal "read openclaw.json: <why>".
inline CoreError read_error(std::string_view why) {
  return CoreError::internal(fmt::format("read openclaw.json: {}", why));
}

// The shared non-throwing lookups (vel/client/json.hpp).
using vel::json::member;
using vel::json::object_member;

// True when `v` holds the string `s`.
inline bool is_string(const nlohmann::json* v, std::string_view s) {
  return v && v->is_string() && v->get_ref<const std::string&>() == s;
}

// The value as a signed 64-bit integer: a JSON integer in range, never a float or a string.
inline std::optional<std::int64_t> as_integer(const nlohmann::json* v) {
  if (!v) return std::nullopt;
  auto i = vel::json::as_i64(*v);
  return i ? std::optional<std::int64_t>(*i) : std::nullopt;
}

// The member `key` of the object `v`, made an object: inserted when absent, replaced when it
// holds something else. `changed` is set only for a replacement.
inline nlohmann::json& ensure_object_member(nlohmann::json& v, std::string_view key, bool& changed) {
  auto it = v.find(key);
  if (it == v.end()) return v[std::string(key)] = nlohmann::json::object();
  if (!it->is_object()) {
    *it = nlohmann::json::object();
    changed = true;
  }
  return *it;
}

}  // namespace vel::gateway::detail
