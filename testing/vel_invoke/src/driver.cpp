/*
 * Executes a script line by line: parse_line turns each line into a variant and run_line acts on
 * the alternative it holds. Commands answer through a callback, which run_command turns into a
 * blocking wait, so the next line starts only after the result has been handed to the writer.
 */
#include "driver.hpp"

#include <future>
#include <memory>
#include <string>
#include <thread>

#include "script.hpp"
#include "vel/client/log.hpp"
#include "vel/client/overloaded.hpp"

namespace vel::invoke {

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
  auto log = log::get("vel_invoke");
  log->debug("command start name={}", name);
  // Shared with the callback, which may still be inside set_value on another thread when get()
  // returns; a promise on this stack could be destroyed too early.
  auto answered = std::make_shared<std::promise<commands::CommandResult>>();
  auto done = answered->get_future();
  runner_.run_text(name, args_json, commands::CommandContext{client_, events_},
                   [answered](commands::CommandResult r) { answered->set_value(std::move(r)); });
  const commands::CommandResult result = done.get();
  log->debug("command end name={} ok={}", name, result.has_value());
  if (result)
    out_.command_ok(name, *result);
  else
    out_.command_failed(name, result.error().display());
}

}  // namespace vel::invoke
