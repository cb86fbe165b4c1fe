#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"

// Everything on the gateway WebSocket is a Frame: one JSON document per text message.
namespace vel::protocol {

// A request. The client sends them with a fresh id; the gateway may send them too.
struct Req {
  std::string id;
  std::string method;
  std::optional<nlohmann::json> params;

  bool operator==(const Req&) const = default;
};

// The answer to the request whose id it repeats: `payload` on success, `error` on failure.
struct Res {
  std::string id;
  bool ok = false;
  std::optional<nlohmann::json> payload;
  std::optional<nlohmann::json> error;

  bool operator==(const Res&) const = default;
};

// An unsolicited notification named by `event`.
struct Event {
  std::string event;
  std::optional<nlohmann::json> payload;

  bool operator==(const Event&) const = default;
};

// Tagged by "type": "req", "res" or "event". JSON values keep their objects' keys in ascending
// order (the last of a repeated key wins); a JSON null in an optional field reads as nothing.
// Keys the gateway adds to a frame (`seq`, `stateVersion`, …) are not kept.
using Frame = std::variant<Req, Res, Event>;

// Options of the frame reader; the default is what the connection uses.
struct FrameReadOptions {
  // Objects and arrays nested deeper than this are refused.
  std::size_t max_depth = 128;
};

// Reads the text of one WebSocket text message. The document is either an object with a
// "type" key anywhere among its keys, or an array of the tag followed by every field of the
// variant in order. A repeated frame key is refused; repeated keys inside a JSON value are not.
// The error is Internal "json: …" with a text that is meant for the log only.
Result<Frame> parse_frame(std::string_view text, const FrameReadOptions& opts = {});

// Compact JSON: "type" first, then the fields in declared order; an optional field that holds
// nothing is left out. Fails only when a text in the frame is not UTF-8.
Result<std::string> to_text(const Frame& frame);

// The variant's name and every field in declared order, for error texts and logs:
// `Res { id: "r1", ok: false, payload: None, error: Some({"code":"X"}) }`.
std::string debug_string(const Frame& frame);

// "req", "res" or "event".
std::string_view tag_of(const Frame& frame);

std::ostream& operator<<(std::ostream& os, const Req& f);
std::ostream& operator<<(std::ostream& os, const Res& f);
std::ostream& operator<<(std::ostream& os, const Event& f);
std::ostream& operator<<(std::ostream& os, const Frame& f);

}  // namespace vel::protocol
