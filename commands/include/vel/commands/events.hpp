#pragma once

// Where commands send events for the page ("chat:event", "chat:thinking", ...). The shell
// delivers them to the page's listeners; vel-invoke records and prints them.

#include <string_view>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"

namespace vel::commands {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Called from any thread. A failure is only logged by the caller.
  virtual VoidResult emit(std::string_view name, nlohmann::ordered_json payload) = 0;
};

}  // namespace vel::commands
