#pragma once

// Helpers shared by the readers of gateway frames and chat event payloads.
#include <expected>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vel/client/json.hpp"

namespace vel::protocol::detail {

template <class T>
using Read = std::expected<T, vel::json::JsonError>;

// "field `<name>`: <what went wrong inside it>"
inline vel::json::JsonError field_error(std::string_view name, const vel::json::JsonError& e) {
  return vel::json::JsonError{fmt::format("field `{}`: {}", name, e.message)};
}

inline vel::json::JsonError missing_field(std::string_view name) {
  return vel::json::JsonError{fmt::format("missing field `{}`", name)};
}

// Compact JSON that never fails: bytes that are not UTF-8 show as U+FFFD.
inline std::string compact(const nlohmann::json& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vel::protocol::detail
