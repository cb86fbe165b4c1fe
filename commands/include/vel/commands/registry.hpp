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
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/core_client/core_client.hpp"
#include "vel/commands/events.hpp"
#include "vel/commands/result.hpp"
#include "vel/commands/shell.hpp"

namespace vel::commands {

// What every command is handed besides its JSON arguments.
struct CommandContext {
  CoreClient client;
  std::shared_ptr<EventSink> events;  // the page's event channel
  std::shared_ptr<ShellHandle> shell = nullptr;  // the window shell; null outside it
};

using CommandFn = boost::asio::awaitable<CommandResult> (*)(CommandContext ctx, nlohmann::json args);

struct Command {
  std::string_view name;
  CommandFn run;
  // Synchronous commands run to their end on a plain thread, one call at a time, instead of as
  // a task of the runtime; they must not wait on the runtime. Unless `may_block`, that thread
  // is the one that delivered the call (the shell's main thread), which it answers at once.
  bool synchronous = false;
  // A synchronous command that may wait on something outside the process: the credential
  // store (whose unlock prompt waits on the user), a D-Bus peer, the file system under a path
  // from the page. The shell answers it from a worker instead of its main thread; for the page
  // it stays synchronous.
  bool may_block = false;
};

// The program's full command listing: every name the page may call once all families are in,
// in the order in which names are compared, with how each runs and the JSON keys it reads.
// Only the names that have a function are in `command_table()`; the table follows this order.
struct ListedCommand {
  std::string_view name;
  bool synchronous = false;
  // The JSON keys, in the order the command reads them, separated by blanks; a trailing "?"
  // marks an optional key (absent and null read as none). Empty when it reads none.
  std::string_view keys;
};

struct ArgKey {
  std::string_view name;
  bool optional = false;
  bool operator==(const ArgKey&) const = default;
};

std::span<const ListedCommand> command_listing();
// The listing entry with exactly this name, or null.
const ListedCommand* find_listed(std::string_view name);
// The keys of `keys`, split.
std::vector<ArgKey> arg_keys(const ListedCommand& c);

// Every command that has a function, in listing order.
std::span<const Command> command_table();
// The command with exactly this name (case-sensitive, nothing trimmed), or null.
const Command* find_command(std::string_view name);

}  // namespace vel::commands
