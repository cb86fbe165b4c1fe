#pragma once

// Runs one command of the table to its end on the calling thread, as the shell runs a
// synchronous command. The system commands take no core client, so none is built.

#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vel/commands/registry.hpp"
#include "vel/commands/runner.hpp"

namespace vel::commands::test {

inline CommandResult run_sync(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
  if (!find_command(name)) throw std::runtime_error("no command " + std::string(name));
  return run_here(name, std::move(args), CommandContext{CoreClient(nullptr), nullptr});
}

// The page's view of a failed command.
inline std::string error_text(const CommandResult& r) { return r ? std::string("<ok>") : r.error().display(); }

}  // namespace vel::commands::test
