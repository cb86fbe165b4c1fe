/*
 * Converts gateway frames between JSON text and the Frame variant. Reading takes two steps:
 * read_document parses the text under a depth limit and notes repeated top-level keys, then
 * read_frame picks the variant by its tag and reads the fields. A frame may come as an object with
 * a "type" key or as an array with the tag first; FrameFields hides the difference from the
 * per-variant readers. Writing produces the object form. Both directions share the tag and field
 * tables, and errors become CoreError only in the public functions.
 */
#include "vel/protocol/frame.hpp"

#include <array>
#include <set>

#include <fmt/format.h>

#include "vel/client/json.hpp"
#include "json_read.hpp"
#include "vel/client/overloaded.hpp"
#include "vel/client/text.hpp"

namespace vel::protocol {
namespace {

using Json = nlohmann::json;
using vel::json::JsonError;

using detail::Read;
using detail::field_error;
using detail::missing_field;
using detail::compact;

constexpr std::string_view kTagKey = "type";
// The order must match Frame's alternatives: tag_of indexes this table with the variant's index,
// and read_variant switches on the same numbers.
constexpr std::array<std::string_view, 3> kTags = {"req", "res", "event"};
// Field names of each variant in declared order, indexed like Frame's alternatives.
constexpr std::array<std::string_view, 3> kReqFields = {"id", "method", "params"};
// The order matters for the array form too: a name's place here is its value's place after the
// tag.
constexpr std::array<std::string_view, 4> kResFields = {"id", "ok", "payload", "error"};
constexpr std::array<std::string_view, 2> kEventFields = {"event", "payload"};

// Thrown out of the parser callback to stop reading; caught in read_document.
struct Refusal {
  std::string message;
};

// One parsed message and the keys of its top-level object that occurred more than once.
// Repeated keys deeper down are a JSON value's business: the last one counts there.
struct Document {
  Json value;
  // The transparent comparator lets a string_view be looked up without building a string.
  std::set<std::string, std::less<>> repeated_keys;
};

Read<Document> read_document(std::string_view text, std::size_t max_depth) {
  // nlohmann skips a byte-order mark silently; a message that starts with one is not JSON.
  if (text.starts_with(kUtf8Bom))
    return std::unexpected(JsonError{"expected value at line 1 column 1 (byte-order mark)"});

  Document doc;
  std::set<std::string, std::less<>> seen;
  // Raised at each start and lowered at each end, so it is 1 directly inside the root.
  std::size_t depth = 0;  // open objects and arrays
  auto callback = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) -> bool {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        // Tested before the count goes up, so max_depth containers may be open at once: with a
        // limit of 2, [[1]] passes and [[[1]]] stops at its third bracket. It throws because
        // returning false would only discard the value and let the parser go on.
        if (depth >= max_depth) throw Refusal{"recursion limit exceeded"};
        ++depth;
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        --depth;
        break;
      case Json::parse_event_t::key:
        // Only the root can be the innermost open container at depth 1, and keys belong to objects.
        if (depth == 1) {
          auto& key = parsed.get_ref<const std::string&>();
          // Only noted here, not refused: whether a repeat matters depends on the variant, which
          // is not known until the tag is read.
          if (!seen.insert(key).second) doc.repeated_keys.insert(key);
        }
        break;
      case Json::parse_event_t::value:
        break;
    }
    return true;
  };

  try {
    doc.value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                            /*ignore_comments=*/false);
  } catch (const Refusal& r) {
    return std::unexpected(JsonError{r.message});
  } catch (const Json::exception& e) {
    return std::unexpected(JsonError{vel::json::without_prefix(e.what())});
  }
  return doc;
}

// The fields of one frame, in either form. `find` gives the value of the field at `index`
// (its position after the tag) named `name`, or nullptr when the object form lacks it.
class FrameFields {
 public:
  FrameFields(Json::object_t& object, const std::set<std::string, std::less<>>& repeated)
      : object_(&object), repeated_(&repeated) {}
  explicit FrameFields(Json::array_t& array) : array_(&array) {}

  Read<Json*> find(std::size_t index, std::string_view name) {
    // The +1 steps over the tag: in ["req","7","ping",null] index 0 is "7". There is no bounds
    // check here; read_frame has already matched the array's length to the variant.
    if (array_) return &(*array_)[index + 1];
    // Asked only for names the variant reads, so a repeated key that it does not know causes no
    // error.
    if (repeated_->contains(name)) return std::unexpected(JsonError{fmt::format("duplicate field `{}`", name)});
    auto it = object_->find(std::string(name));
    return it == object_->end() ? nullptr : &it->second;
  }

 private:
  // Either object_ and repeated_ are set, or array_ alone. They point into the Document, which
  // must outlive this object.
  Json::object_t* object_ = nullptr;
  const std::set<std::string, std::less<>>* repeated_ = nullptr;
  Json::array_t* array_ = nullptr;
};

// Moves the string out of the document, so a field can be taken only once. A repeated, a missing
// and a wrongly typed field each have their own error.
Read<std::string> take_string(FrameFields& fields, std::size_t index, std::string_view name) {
  auto v = fields.find(index, name);
  if (!v) return std::unexpected(v.error());
  if (*v == nullptr) return std::unexpected(missing_field(name));
  if (!(*v)->is_string()) return std::unexpected(field_error(name, vel::json::invalid_type(**v, "a string")));
  return std::move((*v)->get_ref<std::string&>());
}

// Nothing is converted: 0 or "true" is a wrong type, not a boolean.
Read<bool> take_bool(FrameFields& fields, std::size_t index, std::string_view name) {
  auto v = fields.find(index, name);
  if (!v) return std::unexpected(v.error());
  if (*v == nullptr) return std::unexpected(missing_field(name));
  if (!(*v)->is_boolean()) return std::unexpected(field_error(name, vel::json::invalid_type(**v, "a boolean")));
  return (*v)->get<bool>();
}

// Any JSON value; absent and null both give nothing.
Read<std::optional<Json>> take_optional(FrameFields& fields, std::size_t index, std::string_view name) {
  auto v = fields.find(index, name);
  if (!v) return std::unexpected(v.error());
  // In the array form null is how a sender leaves a field out, since the length is fixed.
  if (*v == nullptr || (*v)->is_null()) return std::nullopt;
  return std::move(**v);
}

// Fields are read in declared order and the first bad one ends the read, so with several bad
// fields the error names the earliest.
Read<Frame> read_req(FrameFields& f) {
  auto id = take_string(f, 0, kReqFields[0]);
  if (!id) return std::unexpected(id.error());
  auto method = take_string(f, 1, kReqFields[1]);
  if (!method) return std::unexpected(method.error());
  auto params = take_optional(f, 2, kReqFields[2]);
  if (!params) return std::unexpected(params.error());
  return Req{std::move(*id), std::move(*method), std::move(*params)};
}

// `ok` is not compared with the other fields: a frame with ok true and an error is read as it
// stands.
Read<Frame> read_res(FrameFields& f) {
  auto id = take_string(f, 0, kResFields[0]);
  if (!id) return std::unexpected(id.error());
  auto ok = take_bool(f, 1, kResFields[1]);
  if (!ok) return std::unexpected(ok.error());
  auto payload = take_optional(f, 2, kResFields[2]);
  if (!payload) return std::unexpected(payload.error());
  auto error = take_optional(f, 3, kResFields[3]);
  if (!error) return std::unexpected(error.error());
  return Res{std::move(*id), *ok, std::move(*payload), std::move(*error)};
}

Read<Frame> read_event(FrameFields& f) {
  auto event = take_string(f, 0, kEventFields[0]);
  if (!event) return std::unexpected(event.error());
  auto payload = take_optional(f, 1, kEventFields[1]);
  if (!payload) return std::unexpected(payload.error());
  return Event{std::move(*event), std::move(*payload)};
}

// The index of the variant that `tag` names.
Read<std::size_t> read_tag(const Json& tag) {
  if (!tag.is_string()) return std::unexpected(vel::json::invalid_type(tag, "a frame tag"));
  const auto& name = tag.get_ref<const std::string&>();
  // The match is exact, case included: "Req" is an unknown variant.
  for (std::size_t i = 0; i < kTags.size(); ++i)
    if (name == kTags[i]) return i;
  return std::unexpected(JsonError{fmt::format("unknown variant `{}`, expected one of `req`, `res`, `event`", name)});
}

// Taken from the field tables, so a name added there also changes the length an array must have: 3
// after "req", 4 after "res", 2 after "event".
std::size_t field_count(std::size_t variant) {
  constexpr std::array<std::size_t, 3> counts = {kReqFields.size(), kResFields.size(), kEventFields.size()};
  return counts[variant];
}

Read<Frame> read_variant(std::size_t variant, FrameFields& fields) {
  switch (variant) {
    case 0: return read_req(fields);
    case 1: return read_res(fields);
    // Stands for index 2; read_tag returns nothing above that.
    default: return read_event(fields);
  }
}

Read<Frame> read_frame(Document& doc) {
  if (doc.value.is_object()) {
    auto& object = doc.value.get_ref<Json::object_t&>();
    // Has to be asked of the noted keys: the object itself holds just one value for a repeated key
    // and shows no trace of the other.
    if (doc.repeated_keys.contains(kTagKey)) return std::unexpected(JsonError{"duplicate field `type`"});
    auto tag = object.find(std::string(kTagKey));
    if (tag == object.end()) return std::unexpected(JsonError{"missing field `type`"});
    auto variant = read_tag(tag->second);
    if (!variant) return std::unexpected(variant.error());
    // Keys that the variant does not know are never looked at, so an object may carry extras where
    // an array may not.
    FrameFields fields(object, doc.repeated_keys);
    return read_variant(*variant, fields);
  }
  if (doc.value.is_array()) {
    auto& array = doc.value.get_ref<Json::array_t&>();
    // Keeps front() below from being called on an empty array, which is undefined.
    if (array.empty()) return std::unexpected(JsonError{"invalid length 0, expected a frame tag first"});
    auto variant = read_tag(array.front());
    if (!variant) return std::unexpected(variant.error());
    auto want = field_count(*variant);
    // ["event","tick"] has 1 field where 2 are wanted and is refused; ["event","tick",null] is
    // accepted.
    if (array.size() - 1 != want)
      return std::unexpected(JsonError{fmt::format("invalid length {}, expected {} fields after the tag `{}`",
                                                   array.size() - 1, want, kTags[*variant])});
    FrameFields fields(array);
    return read_variant(*variant, fields);
  }
  return std::unexpected(vel::json::invalid_type(doc.value, "a frame (object or array)"));
}

// Writes `{"type":"<tag>"` and then one `,"key":value` per field; the first failure sticks.
class FrameWriter {
 public:
  explicit FrameWriter(std::string_view tag) {
    out_ = R"({"type":")";
    out_ += tag;
    out_ += '"';
  }

  void field(std::string_view key, const Json& value) {
    // What was written before a failure stays in out_, but finish returns the error in its place.
    if (error_) return;
    auto text = vel::json::dump(value);
    if (!text) {
      error_ = std::move(text.error());
      return;
    }
    // A leading comma is right for the first field as well, because the tag already stands before
    // it.
    out_ += ",\"";
    out_ += key;  // our own field names: nothing to escape
    out_ += "\":";
    out_ += *text;
  }

  // An empty optional leaves its key out. One that holds a JSON null is written as null, and
  // take_optional reads that back as empty.
  void optional(std::string_view key, const std::optional<Json>& value) {
    if (value) field(key, *value);
  }

  // Callable only on an rvalue, since it moves the text out and leaves the writer spent.
  Result<std::string> finish() && {
    if (error_) return std::unexpected(json_error_to_core(*error_));
    out_ += '}';
    return std::move(out_);
  }

 private:
  std::string out_;
  std::optional<JsonError> error_;
};

// Keeps an empty optional apart from one that holds a JSON null, which the parsed form of a frame
// does not.
std::string debug_optional(const std::optional<Json>& v) { return v ? "Some(" + compact(*v) + ")" : "None"; }

}  // namespace

// The document lives only in this call; the strings and values of the frame have been moved out of
// it.
Result<Frame> parse_frame(std::string_view text, const FrameReadOptions& opts) {
  auto doc = read_document(text, opts.max_depth);
  if (!doc) return std::unexpected(json_error_to_core(doc.error()));
  auto frame = read_frame(*doc);
  if (!frame) return std::unexpected(json_error_to_core(frame.error()));
  return std::move(*frame);
}

// An Event named "tick" without a payload gives {"type":"event","event":"tick"}. A value that
// cannot be written makes the whole result an error.
Result<std::string> to_text(const Frame& frame) {
  FrameWriter w(tag_of(frame));
  std::visit(overloaded{
                 [&](const Req& f) {
                   // The string becomes a temporary Json here, which leaves its quoting and
                   // escaping to dump.
                   w.field(kReqFields[0], f.id);
                   w.field(kReqFields[1], f.method);
                   w.optional(kReqFields[2], f.params);
                 },
                 [&](const Res& f) {
                   w.field(kResFields[0], f.id);
                   w.field(kResFields[1], f.ok);
                   w.optional(kResFields[2], f.payload);
                   w.optional(kResFields[3], f.error);
                 },
                 [&](const Event& f) {
                   w.field(kEventFields[0], f.event);
                   w.optional(kEventFields[1], f.payload);
                 },
             },
             frame);
  return std::move(w).finish();
}

// The view refers to a string literal, so it may outlive the frame.
std::string_view tag_of(const Frame& frame) { return kTags[frame.index()]; }

std::string debug_string(const Frame& frame) {
  return std::visit(overloaded{
                        [](const Req& f) {
                          // Doubled braces are fmt's escape for a single one in the output.
                          return fmt::format("Req {{ id: {}, method: {}, params: {} }}", compact(f.id),
                                             compact(f.method), debug_optional(f.params));
                        },
                        [](const Res& f) {
                          return fmt::format("Res {{ id: {}, ok: {}, payload: {}, error: {} }}", compact(f.id),
                                             f.ok, debug_optional(f.payload), debug_optional(f.error));
                        },
                        [](const Event& f) {
                          return fmt::format("Event {{ event: {}, payload: {} }}", compact(f.event),
                                             debug_optional(f.payload));
                        },
                    },
                    frame);
}

// The overloads for single variants copy their argument into a Frame, so that debug_string alone
// decides the format.
std::ostream& operator<<(std::ostream& os, const Req& f) { return os << debug_string(Frame(f)); }
std::ostream& operator<<(std::ostream& os, const Res& f) { return os << debug_string(Frame(f)); }
std::ostream& operator<<(std::ostream& os, const Event& f) { return os << debug_string(Frame(f)); }
std::ostream& operator<<(std::ostream& os, const Frame& f) { return os << debug_string(f); }

}  // namespace vel::protocol
