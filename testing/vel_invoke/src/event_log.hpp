#pragma once

// The events commands emit during a vel-invoke run: each is printed as it arrives and kept
// from the start of the run, so that a wait can take one that came before it. Each wait takes
// the earliest matching event that no earlier wait took: five waits for "final" see five
// different final events, whenever those came.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line_writer.hpp"
#include "vel/commands/events.hpp"

namespace vel::invoke {

class EventLog : public commands::EventSink {
 public:
  explicit EventLog(LineWriter& out) : out_(out) {}

  VoidResult emit(std::string_view name, nlohmann::ordered_json payload) override;

  // Takes the earliest event named exactly `name` whose payload, as printed, contains `text`
  // and that no earlier wait took; waits up to `timeout` for one to come. Gives its payload
  // as printed, or none when the time ran out.
  std::optional<std::string> take(std::string_view name, std::string_view text, std::chrono::milliseconds timeout);

 private:
  struct Entry {
    std::string name;
    std::string payload;  // compact JSON, as printed
    bool taken = false;
  };
  LineWriter& out_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Entry> entries_;
};

}  // namespace vel::invoke
