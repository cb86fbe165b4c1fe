#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The variables this program puts in its own environment at start-up, for itself and for the
// programs it keeps: the web view's processes, the gateway, the command-line tools it runs. A
// program started for the user (a terminal, a browser, a file manager, this program started
// again) is the user's, and gets the environment the user gave us: without them. A value the
// user had set before we started is the user's own and reaches every program as it is.
namespace vel::platform {

inline constexpr const char* kMallocArenaVariable = "MALLOC_ARENA_MAX";
inline constexpr int kMallocArenas = 2;

// Limits glibc to kMallocArenas arenas for us and, through the environment, for the programs we
// keep, unless the user set MALLOC_ARENA_MAX. main calls it first, before any thread starts.
void limit_malloc_arenas();

// Sets `name` to `value` unless the user has set it (to anything, even empty), and from then on
// counts it as ours; true when it was set. Before any thread starts: setenv is not thread-safe.
bool set_own_variable(const std::string& name, const std::string& value);

// Our own variables, name and value, in the order they were set.
std::vector<std::pair<std::string, std::string>> own_variables();

// The changes (as ProgramCall::env) that give a program started for the user the environment
// the user gave us: each of our own variables removed.
std::vector<std::pair<std::string, std::optional<std::string>>> user_program_env();

// Our environment as a program started for the user gets it: "NAME=value" texts.
std::vector<std::string> user_environment();

}  // namespace vel::platform
