#pragma once

// Runs a vel-invoke script: each line to completion before the next is read, so the output
// follows the order of the input; event lines are printed as the events arrive.

#include <istream>
#include <memory>
#include <string_view>

#include <boost/asio/io_context.hpp>

#include "event_log.hpp"
#include "line_writer.hpp"
#include "vel/core_client/core_client.hpp"

namespace vel::invoke {

class Driver {
 public:
  // Commands run as tasks on `io`, which other threads run.
  Driver(CoreClient client, boost::asio::io_context& io, LineWriter& out, std::shared_ptr<EventLog> events)
      : client_(std::move(client)), io_(io), out_(out), events_(std::move(events)) {}

  // Until the end of `in`.
  void run(std::istream& in);
  void run_line(std::string_view line);
  // Through the command table, as the dispatcher does: "Command <name> not found" for an
  // unknown name, then the arguments, then the command.
  void run_command(std::string_view name, std::string_view args_json);

 private:
  CoreClient client_;
  boost::asio::io_context& io_;
  LineWriter& out_;
  std::shared_ptr<EventLog> events_;
};

}  // namespace vel::invoke
