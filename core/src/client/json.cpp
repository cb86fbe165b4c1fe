/*
 * Wraps nlohmann's JSON library so that failures come back as JsonError values with cleaned
 * messages. Text enters through parse_strict, which adds limits the library does not impose
 * itself, and leaves through dump. Between the two, as_i64 and as_u32 convert numbers with range
 * checks and an error that describes the offending value, while the member lookups treat an absent
 * key and a wrong type alike and return nothing. Lookup results that are pointers or string views
 * refer into the document passed in, so it must outlive them and stay unmodified.
 */
#include "vel/client/json.hpp"

#include <limits>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "vel/client/text.hpp"

namespace vel::json {
namespace {

using nlohmann::json;

// Thrown from inside the parser callback to abandon a parse. It does not derive from the library's
// exception, so parse_strict catches it separately and uses its message unaltered.
struct Refusal {
  std::string message;
};

template <class Json>
std::expected<std::string, JsonError> dump_impl(const Json& v, int indent) {
  // With the library's default error handler, dump throws when a string holds invalid UTF-8; that
  // becomes an error value here.
  try {
    return v.dump(indent);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(JsonError{without_prefix(e.what())});
  }
}

}  // namespace

std::string without_prefix(const char* what) {
  std::string_view s(what);
  if (s.starts_with("[json.exception.")) {
    // Without a closing "] " the text is left whole rather than cut at a guess.
    auto end = s.find("] ");
    if (end != std::string_view::npos) s.remove_prefix(end + 2);
  }
  // A parse error quotes the input it stopped at ("; last read: '<bytes>'", then maybe
  // "; expected <token>"). Those bytes can be a token or a key: keep only the position and the
  // kind of error.
  constexpr std::string_view kQuoted = "; last read: '";
  auto quoted = s.find(kQuoted);
  if (quoted == std::string_view::npos) return std::string(s);
  std::string out(s.substr(0, quoted));
  constexpr std::string_view kExpected = "'; expected ";
  // The search runs from the back because the quoted input may itself contain this phrase; the
  // last occurrence is the one nearest the end of the message.
  auto expected = s.rfind(kExpected);
  // The bound lets the match start no earlier than the opening quote. Adding from expected + 1
  // skips the closing quote, so the result reads "...; expected <token>".
  if (expected != std::string_view::npos && expected >= quoted + kQuoted.size() - 1)
    out += s.substr(expected + 1);
  return out;
}

std::expected<json, JsonError> parse_strict(std::string_view text, const StrictOptions& opts) {
  // The library would silently skip a byte-order mark, so it has to be refused before parsing.
  if (text.starts_with(kUtf8Bom))
    return std::unexpected(JsonError{"expected value at line 1 column 1 (byte-order mark)"});

  // One set of seen keys per open object; arrays push an empty marker so the stack depth
  // follows the nesting.
  std::vector<std::optional<std::set<std::string>>> open;
  auto callback = [&](int /*depth*/, json::parse_event_t event, json& parsed) -> bool {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        // Checked before the push, so exactly max_depth levels may be open: with a limit of 2,
        // "[[" is accepted and the third "[" is refused.
        if (open.size() >= opts.max_depth) throw Refusal{"recursion limit exceeded"};
        if (event == json::parse_event_t::object_start)
          open.emplace_back(std::set<std::string>{});
        else
          open.emplace_back(std::nullopt);
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case json::parse_event_t::key:
        // The key belongs to the innermost open object, so the same name may appear again in a
        // nested or sibling object.
        if (!open.empty() && open.back()) {
          const auto& key = parsed.get_ref<const std::string&>();
          if (!open.back()->insert(key).second) throw Refusal{fmt::format("duplicate field `{}`", key)};
        }
        break;
      case json::parse_event_t::value:
        break;
    }
    // Returning true keeps the element; false would make the parser drop it from the result.
    return true;
  };

  try {
    return json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const Refusal& r) {
    return std::unexpected(JsonError{r.message});
  } catch (const json::exception& e) {
    return std::unexpected(JsonError{without_prefix(e.what())});
  }
}

std::expected<std::string, JsonError> dump(const nlohmann::json& v, int indent) { return dump_impl(v, indent); }
std::expected<std::string, JsonError> dump(const nlohmann::ordered_json& v, int indent) {
  return dump_impl(v, indent);
}

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    // dump() keeps a float recognisable: 1.0 prints as `1.0`, not `1`.
    case json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case json::value_t::string: return fmt::format("string {}", v.dump());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

JsonError invalid_type(const json& v, std::string_view expected) {
  return JsonError{fmt::format("invalid type: {}, expected {}", describe(v), expected)};
}

std::expected<std::int64_t, JsonError> as_i64(const json& v) {
  // is_number_integer() is also true for unsigned values, so those are excluded here and get the
  // range check below.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // 9223372036854775807 passes; one more is reported as an invalid value, whereas 1.0 falls
    // through to an invalid type.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(u);
    return std::unexpected(JsonError{fmt::format("invalid value: integer `{}`, expected i64", u)});
  }
  return std::unexpected(invalid_type(v, "i64"));
}

std::expected<std::uint32_t, JsonError> as_u32(const json& v) {
  if (v.is_number_integer()) {
    // The sign is read through the signed type first, since -1 read as unsigned would appear as a
    // huge positive number. So 4294967295 is accepted, while 4294967296 and -1 are invalid values.
    bool negative = !v.is_number_unsigned() && v.get<std::int64_t>() < 0;
    if (!negative && v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
      return static_cast<std::uint32_t>(v.get<std::uint64_t>());
    return std::unexpected(JsonError{fmt::format("invalid value: {}, expected u32", describe(v))});
  }
  return std::unexpected(invalid_type(v, "u32"));
}

// A key that is present with a JSON null gives a non-null pointer to that null value; only an
// absent key or a non-object gives nullptr.
const json* member(const json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

std::optional<std::string_view> string_member(const json& v, std::string_view key) {
  const json* m = member(v, key);
  if (!m || !m->is_string()) return std::nullopt;
  return std::string_view(m->get_ref<const std::string&>());
}

std::optional<bool> bool_member(const json& v, std::string_view key) {
  const json* m = member(v, key);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

// The error from as_i64 is discarded, so an integer above the signed range looks the same as a
// missing key.
std::optional<std::int64_t> int_member(const json& v, std::string_view key) {
  const json* m = member(v, key);
  if (!m) return std::nullopt;
  auto n = as_i64(*m);
  return n ? std::optional<std::int64_t>(*n) : std::nullopt;
}

const json* array_member(const json& v, std::string_view key) {
  const json* m = member(v, key);
  return m && m->is_array() ? m : nullptr;
}

const json* object_member(const json& v, std::string_view key) {
  const json* m = member(v, key);
  return m && m->is_object() ? m : nullptr;
}

}  // namespace vel::json

namespace vel {
CoreError json_error_to_core(const json::JsonError& e) { return CoreError::internal("json: " + e.message); }
}  // namespace vel
