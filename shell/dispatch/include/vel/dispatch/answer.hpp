#pragma once

// What the page receives for one call: a JSON value on success, a JSON string with the
// failure's text otherwise. The text is written here, once, so the IPC glue only forwards it.

#include <ostream>
#include <string>
#include <string_view>

#include "vel/commands/result.hpp"

namespace vel::dispatch {

struct Answer {
  bool ok = false;
  // The answer as JSON text: the command's value when ok, else a JSON string.
  std::string json;

  bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Answer& a);

// A success answers the value's JSON form; a value that cannot be written (text that is not
// UTF-8) answers the writer's message as an error instead. A failure answers its display
// text ("not authenticated", "internal error: …", "invalid args `id` for command …").
Answer to_answer(const commands::CommandResult& result);

// "Command <name> not found": the answer to a name nobody knows.
std::string not_found_text(std::string_view name);

// A failure worded by the call layer itself.
Answer error_answer(std::string_view text);

}  // namespace vel::dispatch
