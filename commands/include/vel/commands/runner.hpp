#pragma once

// Where a call runs, decided once for the shell and vel-invoke alike by how the listing says a
// command runs (ListedCommand::synchronous) and whether it may block (Command::may_block):
//
//   - a synchronous command that does not block runs to its end on the calling thread (the
//     shell's main thread), on an io_context of its own; the answer comes before run() returns;
//   - a synchronous command that may block runs the same way on the runner's worker lane, one
//     call at a time in the order of the calls; the answer comes from that lane;
//   - an asynchronous command runs as a detached task on the runtime; the answer comes from
//     one of its threads, and run() returns before its arguments are even read.
//
//   CommandRunner runner{runtime.executor()};
//   runner.run(name, payload, CommandContext{client, events}, [](CommandResult r) { ... });
//
// The call itself is run_command's (run.hpp): lookup, arguments, bytes payload, exceptions.
// Nothing limits how many calls run at once, nor how long they take.

#include <functional>
#include <optional>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "vel/commands/registry.hpp"
#include "vel/commands/result.hpp"
#include "vel/commands/run.hpp"

namespace vel::commands {

enum class RunPlace {
  caller,   // synchronous: the calling thread
  lane,     // synchronous and may block: the runner's worker lane
  runtime,  // asynchronous: a task of the runtime
};

// Where the command runs.
RunPlace run_place(const Command& c);

// Called once with a call's result.
using RunDone = std::function<void(CommandResult)>;

class CommandRunner {
 public:
  // `runtime` runs the asynchronous commands; the worker lane is a strand of the blocking pool.
  explicit CommandRunner(boost::asio::any_io_executor runtime);

  // Runs the call where its command runs and hands `done` its result. An unknown name is
  // answered "Command <name> not found" on the calling thread and run() returns false; else
  // true, whatever the result. A `done` that throws on the lane or the runtime is logged; on
  // the calling thread its exception reaches the caller.
  bool run(std::string_view name, Payload payload, CommandContext ctx, RunDone done) const;
  // The same with the arguments as the JSON text the caller sent. For a known name, text that
  // is not one JSON value is answered on the calling thread (read_call_json's text) and
  // nothing runs.
  bool run_text(std::string_view name, std::string_view args_json, CommandContext ctx, RunDone done) const;

 private:
  boost::asio::any_io_executor runtime_;
  boost::asio::any_io_executor lane_;  // serial: one blocking command at a time, in call order
};

// A synchronous command on this thread: its coroutine is driven by an io_context of its own
// that this thread runs until the command has answered. A command that waits on something no
// one else drives (the runtime) is answered Internal "synchronous command <name> did not finish".
CommandResult run_here(std::string_view name, Payload payload, CommandContext ctx);

}  // namespace vel::commands
