#pragma once

// Field readers shared by the sign-in records (the stored token, the device-flow and refresh
// replies). One rule set for all of them: unknown keys are skipped, the strict parser has
// already refused repeated keys and trailing text, a wrong JSON type is refused with the
// reader's "invalid type: …, expected …" message, and a missing required key is reported as
// "missing field `<key>`" with the position of the end of the object.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vel/client/json.hpp"

namespace vel::auth::detail {

template <class T>
using Read = std::expected<T, json::JsonError>;

// " at line L column C" of the last non-blank byte of `text` (where the object closes); empty
// when there is no text (a value that did not come from one).
inline std::string end_position(std::string_view text) {
  if (text.empty()) return {};
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' || text[end - 1] == '\r'))
    --end;
  std::size_t line = 1;
  std::size_t column = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return fmt::format(" at line {} column {}", line, column);
}

// An unsigned 64-bit integer: no sign, no fraction, nothing larger.
inline Read<std::uint64_t> read_u64(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer())
    return std::unexpected(json::JsonError{fmt::format("invalid value: {}, expected u64", json::describe(v))});
  return std::unexpected(json::invalid_type(v, "u64"));
}

// Reads the members of one JSON object. `source` is the text it came from, for positions.
class RecordReader {
 public:
  RecordReader(const nlohmann::json& object, std::string_view source) : obj_(object), source_(source) {}

  const nlohmann::json* find(std::string_view key) const {
    auto it = obj_.find(key);
    return it == obj_.end() ? nullptr : &*it;
  }

  json::JsonError missing(std::string_view key) const {
    return json::JsonError{fmt::format("missing field `{}`{}", key, end_position(source_))};
  }

  Read<std::string> text(std::string_view key) const {
    const nlohmann::json* v = find(key);
    if (!v) return std::unexpected(missing(key));
    if (!v->is_string()) return std::unexpected(json::invalid_type(*v, "a string"));
    return v->get<std::string>();
  }

  // Missing and null both read as none.
  Read<std::optional<std::string>> optional_text(std::string_view key) const {
    const nlohmann::json* v = find(key);
    if (!v || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return std::unexpected(json::invalid_type(*v, "a string"));
    return std::optional<std::string>(v->get<std::string>());
  }

  Read<std::uint64_t> u64(std::string_view key) const {
    const nlohmann::json* v = find(key);
    if (!v) return std::unexpected(missing(key));
    return read_u64(*v);
  }

  // Missing and null both read as none.
  Read<std::optional<std::int64_t>> optional_i64(std::string_view key) const {
    const nlohmann::json* v = find(key);
    if (!v || v->is_null()) return std::optional<std::int64_t>();
    auto i = json::as_i64(*v);
    if (!i) return std::unexpected(i.error());
    return std::optional<std::int64_t>(*i);
  }

 private:
  const nlohmann::json& obj_;
  std::string_view source_;
};

// The three members of every reply that issues tokens (sign-in completed, refresh).
struct TokenFields {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_in = 0;
};

inline Read<TokenFields> read_token_fields(const RecordReader& r) {
  auto access = r.text("access_token");
  if (!access) return std::unexpected(access.error());
  auto refresh = r.text("refresh_token");
  if (!refresh) return std::unexpected(refresh.error());
  auto expires = r.u64("expires_in");
  if (!expires) return std::unexpected(expires.error());
  return TokenFields{std::move(*access), std::move(*refresh), *expires};
}

// The strict parse of `text` as one JSON object; `what` names the record ("struct AuthToken").
inline Read<nlohmann::json> parse_object(std::string_view text, std::string_view what) {
  auto v = json::parse_strict(text);
  if (!v) return std::unexpected(v.error());
  if (!v->is_object()) return std::unexpected(json::invalid_type(*v, what));
  return std::move(*v);
}

}  // namespace vel::auth::detail
