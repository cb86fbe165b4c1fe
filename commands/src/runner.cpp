/*
 * Chooses where a command runs and hands its result to the caller's done. run_text() parses the
 * argument text and goes on to run(), which finds the command and asks run_place() for one of
 * three places: the calling thread, a strand on the blocking pool, or the runtime. The first two
 * drive the coroutine to its end through run_here(), while the third spawns it and returns. So
 * done may be called before run() returns or later on another thread, and callers must be ready
 * for both.
 */
#include "vel/commands/runner.hpp"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <exception>
#include <string>
#include <utility>

#include "vel/async/blocking.hpp"
#include "vel/client/log.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;

std::shared_ptr<spdlog::logger> runner_logger() { return log::get("velmora_lib::commands"); }

// A `done` that throws must not end the worker it runs on.
void done_logged(const RunDone& done, std::string_view name, CommandResult result) {
  try {
    done(std::move(result));
  } catch (...) {
    runner_logger()->error("command answer failed name={} error={}", name, exception_text(std::current_exception()));
  }
}

}  // namespace

// may_block counts only for synchronous commands: pairing_device_id is listed as kSync and sets
// it, so it goes to the lane, while gateway_url is kAsync and goes to the runtime whatever the
// flag says.
RunPlace run_place(const Command& c) {
  if (!c.synchronous()) return RunPlace::runtime;
  return c.may_block ? RunPlace::lane : RunPlace::caller;
}

// Runs the command on the current thread, with an io_context of its own, and blocks until that has
// no work left.
CommandResult run_here(std::string_view name, Payload payload, CommandContext ctx) {
  asio::io_context here;
  std::optional<CommandResult> result;
  asio::co_spawn(
      here, run_command(std::string(name), std::move(payload), std::move(ctx)),
      [&](std::exception_ptr ep, CommandResult r) {
        // run_command() already turns a command's own exception into an error, so this covers what
        // is thrown outside its try block.
        if (ep)
          result = std::unexpected(CommandError(CoreError::internal("command threw: " + exception_text(ep))));
        else
          result = std::move(r);
      });
  here.run();
  if (!result) {
    // The coroutine stopped waiting for something that never comes: a synchronous command
    // must not wait on the runtime.
    runner_logger()->error("synchronous command did not finish name={}", name);
    return std::unexpected(
        CommandError(CoreError::internal(fmt::format("synchronous command {} did not finish", name))));
  }
  return std::move(*result);
}

// The strand lets lane commands run one at a time, though the blocking pool may have many threads.
CommandRunner::CommandRunner(asio::any_io_executor runtime)
    : runtime_(std::move(runtime)), lane_(asio::make_strand(async::blocking_pool())) {}

bool CommandRunner::run(std::string_view name, Payload payload, CommandContext ctx, RunDone done) const {
  const Command* c = find_command(name);
  if (!c) {
    runner_logger()->debug("command not found name={}", name);
    done(std::unexpected(CommandError::layer(unknown_command_text(name))));
    return false;
  }
  const RunPlace place = run_place(*c);
  runner_logger()->debug("command start name={} sync={}", c->name, place != RunPlace::runtime);
  switch (place) {
    case RunPlace::caller:
      done(run_here(c->name, std::move(payload), std::move(ctx)));
      break;
    case RunPlace::lane:
      // The work runs after run() may have returned, so it owns ctx, payload and done and takes
      // the name from c, an entry of the lasting table, and not from the caller's view.
      asio::post(lane_, [c, ctx = std::move(ctx), payload = std::move(payload), done = std::move(done)]() mutable {
        done_logged(done, c->name, run_here(c->name, std::move(payload), std::move(ctx)));
      });
      break;
    case RunPlace::runtime:
      // The coroutine gets its own copy of the name for the same reason.
      asio::co_spawn(runtime_, run_command(std::string(c->name), std::move(payload), std::move(ctx)),
                     [c, done = std::move(done)](std::exception_ptr ep, CommandResult r) {
                       if (ep) r = std::unexpected(CommandError(CoreError::internal("command threw: " + exception_text(ep))));
                       done_logged(done, c->name, std::move(r));
                     });
      break;
  }
  return true;
}

bool CommandRunner::run_text(std::string_view name, std::string_view args_json, CommandContext ctx,
                             RunDone done) const {
  // An unknown name is answered before the text is parsed, so "not found" wins over bad JSON;
  // run() gives that answer and returns false.
  if (!find_command(name)) return run(name, nlohmann::json::object(), std::move(ctx), std::move(done));
  auto args = read_call_json(name, args_json);
  if (!args) {
    done(std::unexpected(std::move(args.error())));
    // True although nothing ran: false is kept for an unknown command, and this one exists.
    return true;
  }
  return run(name, std::move(*args), std::move(ctx), std::move(done));
}

}  // namespace vel::commands
