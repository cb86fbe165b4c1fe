#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

// A terminal window for the user: the Debian "x-terminal-emulator" alternative, else the
// program named by $TERMINAL. Both are started directly with an argument vector, as the
// user's programs (spawn_detached): without the variables we set for ourselves.
namespace vel::platform {

inline constexpr const char* kTerminalProgram = "x-terminal-emulator";
inline constexpr const char* kTerminalVariable = "TERMINAL";

// The terminal programs to try, in order: x-terminal-emulator, then $TERMINAL when it is set
// and not blank (taken as one program name, never split).
std::vector<std::string> terminal_candidates();

// Opens a terminal window whose shell starts in `dir`; does not wait. When no candidate can
// be started, the error is the first candidate's failure text.
std::expected<void, std::string> open_terminal_in(const std::filesystem::path& dir);

// Opens a terminal window that runs `command` (the terminal's "-e" form); does not wait.
std::expected<void, std::string> run_in_terminal(const std::vector<std::string>& command);

}  // namespace vel::platform
