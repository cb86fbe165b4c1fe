#pragma once

// Runs one command of the table to its end on the calling thread, as the shell runs a
// synchronous command. The system commands take no core client, so none is built.

#include <stdexcept>
#include <string>
#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "vel/commands/registry.hpp"

namespace vel::commands::test {

inline CommandResult run_sync(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
  const Command* command = find_command(name);
  if (!command) throw std::runtime_error("no command " + std::string(name));
  boost::asio::io_context io;
  CommandContext ctx{CoreClient(nullptr), nullptr};
  auto result = boost::asio::co_spawn(
      io, [command, ctx, args]() mutable { return command->run(std::move(ctx), std::move(args)); },
      boost::asio::use_future);
  io.run();
  return result.get();
}

// The page's view of a failed command.
inline std::string error_text(const CommandResult& r) { return r ? std::string("<ok>") : r.error().display(); }

}  // namespace vel::commands::test
