#pragma once

// The table of commands: every command the page can call, by exact name, in a fixed order.
// The shell's dispatcher and vel-invoke both run commands only through it.
//
//   const Command* c = find_command("connect_gateway");
//   CommandResult r = co_await c->run(CommandContext{client, events}, nlohmann::json::object());
//
// A command reads its own arguments from `args` (see args.hpp) before it does anything else.

#include <memory>
#include <span>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/client/core_client.hpp"
#include "vel/commands/events.hpp"
#include "vel/commands/result.hpp"

namespace vel::commands {

// What every command is handed besides its JSON arguments.
struct CommandContext {
  CoreClient client;
  std::shared_ptr<EventSink> events;  // the page's event channel
};

using CommandFn = boost::asio::awaitable<CommandResult> (*)(CommandContext ctx, nlohmann::json args);

struct Command {
  std::string_view name;
  CommandFn run;
  // Synchronous commands run inline on the thread that delivered the call (the shell's main
  // thread) instead of as a task of their own; they must not wait on I/O.
  bool synchronous = false;
};

// Every command, in table order.
std::span<const Command> command_table();
// The command with exactly this name (case-sensitive, nothing trimmed), or null.
const Command* find_command(std::string_view name);

}  // namespace vel::commands
