#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vel/client/error.hpp"

// Starting programs for the user: never through a shell, always with an argument vector, so
// that a path or a link is one argument whatever characters it holds.
namespace vel::platform {

// The running program's executable, from /proc/self/exe as it read at the first call (the
// program makes it at start-up): once an update has replaced the file, the link reads
// "<path> (deleted)", while the path read before names the new file, which is what a restart
// and the files beside the executable want.
// Internal "current_exe: <system error>" when the link cannot be read.
Result<std::filesystem::path> current_exe();

// Starts `argv` (argv[0] looked up on PATH) in `cwd`, or in ours when none, and does not wait
// for it: start_detached (program_runner.hpp) with our own output streams, so the program runs
// in a session of its own and is not left as our child (nothing has to reap it). It gets the
// user's environment, without the variables we set for ourselves (own_environment.hpp). The error
// names the program and the system's reason ("Failed to execute child process “x” (No such
// file or directory)").
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                const std::optional<std::filesystem::path>& cwd = std::nullopt);

}  // namespace vel::platform
