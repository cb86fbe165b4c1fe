#pragma once

// One line of a vel-invoke script, taken apart:
//   <command> [<json args>]              run a command (no args: {})
//   sleep <ms>                           wait
//   wait-event <name> <timeout ms> [<text>]   wait for an event
// Blank lines and lines whose first non-blank character is '#' are skipped.

#include <chrono>
#include <string>
#include <string_view>
#include <variant>

namespace vel::invoke {

struct SkipLine {};
struct RunCommand {
  std::string name;
  std::string args;  // JSON text; "{}" when the line gave none
};
struct Sleep {
  std::chrono::milliseconds duration;
};
struct WaitEvent {
  std::string name;
  std::chrono::milliseconds timeout;
  std::string text;  // the event's JSON must contain it; may be empty
};
// A sleep or wait-event line that cannot be read; answered like a failed command.
struct BadLine {
  std::string command;
  std::string error;
};

using ScriptLine = std::variant<SkipLine, RunCommand, Sleep, WaitEvent, BadLine>;

ScriptLine parse_line(std::string_view line);

}  // namespace vel::invoke
