#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"

namespace vel::json {

// A failure of the JSON reader or writer; `message` is its display text.
struct JsonError {
  std::string message;
};

struct StrictOptions {
  // Nesting deeper than this (objects and arrays) is refused.
  std::size_t max_depth = 128;
};

// The strict reader: one JSON value, surrounding white space only. Refuses what nlohmann
// lets through by default: a byte-order mark, the same key twice in an object, nesting past
// the depth limit. Integers stay integers; a number written with a fraction or an exponent
// reads as a float, so `as_i64` / `as_u32` refuse it.
std::expected<nlohmann::json, JsonError> parse_strict(std::string_view text, const StrictOptions& opts = {});

// Writes a value; fails (instead of throwing) on text that is not UTF-8.
std::expected<std::string, JsonError> dump(const nlohmann::json& v, int indent = -1);
std::expected<std::string, JsonError> dump(const nlohmann::ordered_json& v, int indent = -1);

// An nlohmann exception's message without its "[json.exception.<kind>.<id>] " prefix and
// without the input a parse error quotes (its position and kind stay).
std::string without_prefix(const char* what);

// How a reader describes a value it did not expect: `string "x"`, `integer `5``, `map`, …
std::string describe(const nlohmann::json& v);
// "invalid type: <describe(v)>, expected <what>"
JsonError invalid_type(const nlohmann::json& v, std::string_view expected);

// Typed reads of an integer value: only a JSON integer (no fraction, no exponent) in range.
std::expected<std::int64_t, JsonError> as_i64(const nlohmann::json& v);
std::expected<std::uint32_t, JsonError> as_u32(const nlohmann::json& v);

// Non-throwing reads of JSON that comes from outside (the gateway, the account service): the
// member `key` of `v` when `v` is an object that has it with the wanted type, else none. Use
// these instead of `value()`, `at()` and `get<T>()`, which throw on a value of another type.
const nlohmann::json* member(const nlohmann::json& v, std::string_view key);
std::optional<std::string_view> string_member(const nlohmann::json& v, std::string_view key);
std::optional<bool> bool_member(const nlohmann::json& v, std::string_view key);
// A JSON integer that fits in 64 bits (signed or unsigned within range); a float is none.
std::optional<std::int64_t> int_member(const nlohmann::json& v, std::string_view key);
const nlohmann::json* array_member(const nlohmann::json& v, std::string_view key);
const nlohmann::json* object_member(const nlohmann::json& v, std::string_view key);

}  // namespace vel::json

namespace vel {
// A JSON reading or writing failure as the core's error: Internal "json: <message>".
CoreError json_error_to_core(const json::JsonError& e);
}  // namespace vel
