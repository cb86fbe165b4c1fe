#pragma once

// A message from the page on the command channel, read without trusting it. The page sends
//
//   {"kind":"invoke","id":<integer>,"cmd":"<command name>","args":<JSON, usually an object>}
//
// as JSON text, and once, when its first screen is on the display, the note
//
//   {"kind":"drawn","screen":"<login|provision|dashboard>"}
//
// which has no id and no answer (the start-up measurement reads the line the shell logs for
// it). Reading never throws, whatever the text holds:
//   - the drawn note, with a screen name of lower-case letters (at most 32): a PageDrawn;
//   - otherwise, not JSON, not an object, or without an integer id (a JSON integer in 64
//     bits): nobody can be answered, so the message is dropped;
//   - an id, but `kind` is not the string "invoke", `cmd` is not a string, or something is
//     nested past the depth limit: answered "malformed command message";
//   - otherwise a call; `args` goes on as its JSON text ("{}" when absent), whatever its type:
//     the command answers an argument it cannot use itself.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace vel::dispatch {

// The page's nesting never comes near this; anything deeper is refused before it is built.
inline constexpr std::size_t kPageMessageMaxDepth = 128;

inline constexpr std::string_view kMalformedMessageText = "malformed command message";

struct PageCall {
  std::int64_t id = 0;
  std::string cmd;
  std::string args_json;
  bool operator==(const PageCall&) const = default;
};

// A message that names its id but is no call: answered with `error`.
struct PageRefusal {
  std::int64_t id = 0;
  std::string error;
  bool operator==(const PageRefusal&) const = default;
};

// Dropped: nothing to answer.
struct PageDropped {
  bool operator==(const PageDropped&) const = default;
};

// The page drew its first screen.
struct PageDrawn {
  std::string screen;
  bool operator==(const PageDrawn&) const = default;
};

using PageMessage = std::variant<PageDropped, PageCall, PageRefusal, PageDrawn>;

PageMessage read_page_message(std::string_view text);

std::ostream& operator<<(std::ostream& os, const PageMessage& m);

}  // namespace vel::dispatch
