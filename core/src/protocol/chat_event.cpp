/*
 * Turns a JSON chat payload into a ChatEvent or a ChatStatus, and writes the event types back as
 * JSON and stream text. The reader accepts an object or a positional array; PayloadFields hides
 * the difference, with kKeys supplying both the name and the position of a field. Strings and
 * subtrees are moved out of the payload, so a field must be read no more than once. Required
 * fields come first, then the state decides which type is built, and the first error ends the
 * read.
 */
#include "vel/protocol/chat_event.hpp"

#include <array>
#include <limits>

#include <fmt/format.h>

#include "vel/client/json.hpp"
#include "json_read.hpp"

namespace vel::protocol {
namespace {

using Json = nlohmann::json;
using vel::json::JsonError;

using detail::Read;
using detail::field_error;
using detail::missing_field;
using detail::compact;

// The names a `state` may take. "status" is not a ChatEventState: it becomes a ChatStatus.
constexpr std::array<std::string_view, 5> kStateNames = {"delta", "final", "error", "aborted", "status"};
// The position of "status" in kStateNames. The names before it are converted to and from
// ChatEventState by index, so their order must match the enumerator values.
constexpr std::size_t kStatus = 4;

// Keys of the payload in positional order; the array form holds at least the first three.
constexpr std::array<std::string_view, 7> kKeys = {"runId", "sessionKey", "state", "deltaText",
                                                   "message", "usage", "seq"};
constexpr std::size_t kRequired = 3;
constexpr std::string_view kReplaceKey = "replace";
constexpr std::string_view kErrorMessageKey = "errorMessage";
constexpr std::string_view kPhaseKey = "phase";

// The payload in either form: `at(i)` is the value of the i-th key of kKeys, nullptr when absent.
class PayloadFields {
 public:
  explicit PayloadFields(Json& payload) : payload_(payload) {}

  // The pointer leads into the payload itself, so callers can move the value out. It stays valid
  // during a read because nothing adds or removes elements. A short array and a missing object key
  // both give nullptr, but an explicit null gives a pointer to a null value.
  Json* at(std::size_t index) {
    if (payload_.is_array()) {
      auto& a = payload_.get_ref<Json::array_t&>();
      return index < a.size() ? &a[index] : nullptr;
    }
    return by_name(kKeys[index]);
  }

  // Keys that only the object form has.
  Json* by_name(std::string_view name) {
    // This check lets callers ask for an object-only key without knowing the form: for an array
    // the answer is simply nullptr, and get_ref is not reached with the wrong type.
    if (!payload_.is_object()) return nullptr;
    auto& o = payload_.get_ref<Json::object_t&>();
    auto it = o.find(name);
    return it == o.end() ? nullptr : &it->second;
  }

 private:
  Json& payload_;
};

Read<std::string> required_string(PayloadFields& f, std::size_t index) {
  Json* v = f.at(index);
  if (v == nullptr) return std::unexpected(missing_field(kKeys[index]));
  if (!v->is_string()) return std::unexpected(field_error(kKeys[index], vel::json::invalid_type(*v, "a string")));
  // Leaves a moved-from string in the payload, so a second read of the same index would not return
  // the text.
  return std::move(v->get_ref<std::string&>());
}

Read<std::uint64_t> as_u64(const Json& v) {
  // Must come first: is_number_integer is also true for unsigned values, and those above the int64
  // maximum would not survive the signed read below. A float such as 3.0 passes neither test and
  // is refused.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
    return std::unexpected(JsonError{fmt::format("invalid value: integer `{}`, expected u64", i)});
  }
  return std::unexpected(vel::json::invalid_type(v, "u64"));
}

// An index into kStateNames. A state is its name, or an object whose one key is the name and
// whose value is null.
Read<std::size_t> read_state(const Json& v) {
  const std::string* name = nullptr;
  if (v.is_string()) {
    name = &v.get_ref<const std::string&>();
  } else if (v.is_object()) {
    // Checked before begin() is dereferenced, since an empty object has no first entry. With one
    // entry, {"final": null} gives index 1, just as the plain string "final" does.
    if (v.size() != 1)
      return std::unexpected(JsonError{fmt::format("invalid length {}, expected a map with one state name", v.size())});
    auto it = v.begin();
    if (!it->is_null()) return std::unexpected(vel::json::invalid_type(*it, "unit (null)"));
    name = &it.key();
  } else {
    return std::unexpected(vel::json::invalid_type(v, "a state name"));
  }
  for (std::size_t i = 0; i < kStateNames.size(); ++i)
    if (*name == kStateNames[i]) return i;
  return std::unexpected(JsonError{
      fmt::format("unknown variant `{}`, expected one of `delta`, `final`, `error`, `aborted`, `status`", *name)});
}

Read<ChatPayload> read_payload(Json& payload) {
  // The length limits apply to arrays only. An object may carry unknown keys, which are ignored
  // because just the known names are looked up; an array with an eighth element is refused.
  if (payload.is_array() && (payload.size() < kRequired || payload.size() > kKeys.size()))
    return std::unexpected(JsonError{fmt::format("invalid length {}, expected {} to {} elements", payload.size(),
                                                 kRequired, kKeys.size())});
  if (!payload.is_object() && !payload.is_array())
    return std::unexpected(vel::json::invalid_type(payload, "a chat event (object or array)"));

  PayloadFields f(payload);
  auto run_id = required_string(f, 0);
  if (!run_id) return std::unexpected(run_id.error());
  auto session_key = required_string(f, 1);
  if (!session_key) return std::unexpected(session_key.error());
  Json* state_value = f.at(2);
  if (state_value == nullptr) return std::unexpected(missing_field(kKeys[2]));
  auto state = read_state(*state_value);
  if (!state) return std::unexpected(field_error(kKeys[2], state.error()));

  // A status returns here, before the optional fields are looked at, so a malformed seq does not
  // fail it. The phase is optional too: when it is absent or not a string, the default stays.
  if (*state == kStatus) {
    ChatStatus status{std::move(*run_id), std::move(*session_key), {}};
    if (Json* phase = f.by_name(kPhaseKey); phase != nullptr && phase->is_string())
      status.phase = std::move(phase->get_ref<std::string&>());
    return status;
  }

  ChatEvent e;
  e.run_id = std::move(*run_id);
  e.session_key = std::move(*session_key);
  // The cast is in range because kStatus, the last index, has already returned above.
  e.state = static_cast<ChatEventState>(*state);
  // An absent deltaText keeps the default, while an explicit null counts as present and fails the
  // string check.
  if (Json* v = f.at(3)) {
    if (!v->is_string()) return std::unexpected(field_error(kKeys[3], vel::json::invalid_type(*v, "a string")));
    e.delta_text = std::move(v->get_ref<std::string&>());
  }
  // Both message and usage are taken over as they are, whatever their JSON type.
  if (Json* v = f.at(4)) e.message = std::move(*v);
  if (Json* v = f.at(5)) e.usage = std::move(*v);
  if (Json* v = f.at(6)) {
    auto seq = as_u64(*v);
    if (!seq) return std::unexpected(field_error(kKeys[6], seq.error()));
    e.seq = *seq;
  }
  // More lenient than seq: a value that is not a boolean, such as the string "true", counts as
  // false instead of failing the payload.
  if (Json* v = f.by_name(kReplaceKey)) e.replace = v->is_boolean() && v->get<bool>();
  if (Json* v = f.by_name(kErrorMessageKey); v != nullptr && v->is_string())
    e.error_message = std::move(v->get_ref<std::string&>());
  return e;
}

}  // namespace

std::string_view to_string(ChatEventState s) { return kStateNames[static_cast<std::size_t>(s)]; }

Result<ChatPayload> chat_payload_from_json(nlohmann::json payload) {
  auto r = read_payload(payload);
  if (!r) return Result<ChatPayload>(std::unexpect, json_error_to_core(r.error()));
  return Result<ChatPayload>(std::in_place, std::move(*r));
}

// The ordered type keeps insertion order, so the keys appear in kKeys order with the optional ones
// last. Those two are left out when unset, rather than written as false or null.
nlohmann::ordered_json ChatEvent::to_json() const {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o[kKeys[0]] = run_id;
  o[kKeys[1]] = session_key;
  o[kKeys[2]] = std::string(to_string(state));
  o[kKeys[3]] = delta_text;
  o[kKeys[4]] = nlohmann::ordered_json(message);
  o[kKeys[5]] = nlohmann::ordered_json(usage);
  o[kKeys[6]] = seq;
  if (replace) o[kReplaceKey] = true;
  if (error_message) o[kErrorMessageKey] = *error_message;
  return o;
}

// The keys here are in snake case, unlike those of ChatEvent, so chat_payload_from_json would not
// accept this object: it would report runId as missing.
nlohmann::ordered_json ThinkingEvent::to_json() const {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["run_id"] = run_id;
  o["session_key"] = session_key;
  o["text"] = text;
  return o;
}

std::ostream& operator<<(std::ostream& os, ChatEventState s) { return os << to_string(s); }

std::ostream& operator<<(std::ostream& os, const ChatEvent& e) {
  // An indent of -1 keeps the output on one line, and the replace handler substitutes invalid
  // UTF-8, where the default handler would throw in the middle of printing.
  return os << "ChatEvent " << e.to_json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::ostream& operator<<(std::ostream& os, const ChatStatus& s) {
  return os << fmt::format("ChatStatus {{ run_id: {}, session_key: {}, phase: {} }}", compact(s.run_id),
                           compact(s.session_key), compact(s.phase));
}

std::ostream& operator<<(std::ostream& os, const ChatPayload& p) {
  // Adds no wrapper of its own; the leading "ChatEvent" or "ChatStatus" shows which alternative
  // was held.
  std::visit([&](const auto& v) { os << v; }, p);
  return os;
}

std::ostream& operator<<(std::ostream& os, const ThinkingEvent& e) {
  return os << "ThinkingEvent " << e.to_json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vel::protocol
