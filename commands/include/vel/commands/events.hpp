#pragma once

// Where commands send events for the page ("chat:event", "chat:thinking", ...). The shell
// delivers them to the page's listeners; vel-invoke records and prints them.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"

namespace vel::commands {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Called from any thread. A failure is only logged by the caller. A sink that holds only so
  // many undelivered events (the shell's) makes the caller wait for room: a page that has
  // stopped taking events holds its emitters back rather than letting them pile up.
  virtual VoidResult emit(std::string_view name, nlohmann::ordered_json payload) = 0;

  // emit() for a coroutine: where emit() would wait for room, this waits without holding the
  // caller's thread. Emitters on the runtime (a chat run's forwarder) use it. The default
  // hands the event to emit().
  virtual boost::asio::awaitable<VoidResult> send(std::string name, nlohmann::ordered_json payload) {
    co_return emit(name, std::move(payload));
  }
};

}  // namespace vel::commands
