#pragma once

// Runs a vel-invoke script: each line to completion before the next is read, so the output
// follows the order of the input; event lines are printed as the events arrive.

#include <istream>
#include <memory>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "event_log.hpp"
#include "line_writer.hpp"
#include "vel/commands/runner.hpp"
#include "vel/core_client/core_client.hpp"

namespace vel::invoke {

class Driver {
 public:
  // Commands run where the shell runs them (commands/runner.hpp): asynchronous ones as tasks
  // on `runtime`, which other threads run; synchronous ones on the thread that runs the script
  // or, when they may block, on the worker lane.
  Driver(CoreClient client, boost::asio::any_io_executor runtime, LineWriter& out, std::shared_ptr<EventLog> events)
      : client_(std::move(client)), runner_(std::move(runtime)), out_(out), events_(std::move(events)) {}

  // Until the end of `in`.
  void run(std::istream& in);
  void run_line(std::string_view line);
  // As the dispatcher does: "Command <name> not found" for an unknown name, then the JSON of
  // the arguments, then the command; returns once it has answered.
  void run_command(std::string_view name, std::string_view args_json);

 private:
  CoreClient client_;
  commands::CommandRunner runner_;
  LineWriter& out_;
  std::shared_ptr<EventLog> events_;
};

}  // namespace vel::invoke
