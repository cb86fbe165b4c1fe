#include "driver.hpp"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <exception>
#include <future>
#include <string>
#include <thread>

#include "script.hpp"
#include "vel/client/json.hpp"
#include "vel/client/log.hpp"
#include "vel/client/overloaded.hpp"
#include "vel/commands/registry.hpp"

namespace vel::invoke {
namespace {

namespace asio = boost::asio;

}  // namespace

void Driver::run(std::istream& in) {
  std::string line;
  while (std::getline(in, line)) run_line(line);
}

void Driver::run_line(std::string_view line) {
  std::visit(
      vel::overloaded{
          [](const SkipLine&) {},
          [this](const RunCommand& c) { run_command(c.name, c.args); },
          [](const Sleep& s) { std::this_thread::sleep_for(s.duration); },
          [this](const WaitEvent& w) { out_.wait(w.name, events_->take(w.name, w.text, w.timeout).has_value()); },
          [this](const BadLine& b) { out_.command_failed(b.command, b.error); },
      },
      parse_line(line));
}

void Driver::run_command(std::string_view name, std::string_view args_json) {
  const commands::Command* command = commands::find_command(name);
  if (!command) return out_.command_failed(name, fmt::format("Command {} not found", name));

  auto args = json::parse_strict(args_json);
  if (!args)
    return out_.command_failed(name, fmt::format("invalid JSON args for command `{}`: {}", name, args.error().message));

  auto log = log::get("vel_invoke");
  log->debug("command start name={}", name);
  commands::CommandContext ctx{client_, events_};
  auto done = asio::co_spawn(
      io_,
      [command, ctx = std::move(ctx), a = std::move(*args)]() mutable {
        return command->run(std::move(ctx), std::move(a));
      },
      asio::use_future);
  try {
    commands::CommandResult result = done.get();
    log->debug("command end name={} ok={}", name, result.has_value());
    if (result)
      out_.command_ok(name, *result);
    else
      out_.command_failed(name, result.error().display());
  } catch (...) {
    // Commands answer failures as values; an exception is a bug, reported like the shell
    // reports a task that panicked.
    std::string what = exception_text(std::current_exception());
    log->error("command threw name={} error={}", name, what);
    out_.command_failed(name, CoreError::internal("command threw: " + what).display());
  }
}

}  // namespace vel::invoke
