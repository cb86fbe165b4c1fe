#pragma once

// The table of commands: every command the page can call, by exact name, in a fixed order.
// Commands are run only through run_command (run.hpp), which looks them up here:
//
//   const Command* c = find_command("connect_gateway");   // null: no such command
//   if (c->synchronous()) ...
//
// A command reads its own arguments through its context (`ctx.args(payload)`, see args.hpp)
// before it does anything else.

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/commands/args.hpp"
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
  // The name of the command being run, from the table; run_command sets it.
  std::string_view command = {};

  // The reader of this command's arguments; its failures name the command. `payload` must
  // outlive the reader.
  ArgReader args(const nlohmann::json& payload) const { return ArgReader{command, payload}; }
};

using CommandFn = boost::asio::awaitable<CommandResult> (*)(CommandContext ctx, nlohmann::json args);

struct Command {
  std::string_view name;
  CommandFn run;
  // A synchronous command that may wait on something outside the process: the credential
  // store (whose unlock prompt waits on the user), a D-Bus peer, the file system under a path
  // from the page. It is answered from a worker instead of the calling thread; for the page
  // it stays synchronous. Meaningless for an asynchronous command.
  bool may_block = false;

  // Whether the listing says the command is synchronous: it runs to its end on a plain
  // thread, one call at a time, instead of as a task of the runtime, and must not wait on the
  // runtime. Unless `may_block`, that thread is the one that delivered the call (the shell's
  // main thread), which it answers at once. See runner.hpp.
  bool synchronous() const;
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
