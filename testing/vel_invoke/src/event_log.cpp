#include "event_log.hpp"

namespace vel::invoke {

VoidResult EventLog::emit(std::string_view name, nlohmann::ordered_json payload) {
  std::string text = compact(payload);
  {
    // Printed while the log is locked, so a wait that takes this event reports it only after
    // the event's own line.
    std::lock_guard lock(mutex_);
    out_.event(name, text);
    entries_.push_back(Entry{std::string(name), std::move(text)});
  }
  arrived_.notify_all();
  return {};
}

std::optional<std::string> EventLog::take(std::string_view name, std::string_view text,
                                          std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  std::size_t seen = 0;  // entries already looked at and found wanting
  while (true) {
    for (; seen < entries_.size(); ++seen) {
      Entry& e = entries_[seen];
      if (!e.taken && e.name == name && e.payload.find(text) != std::string::npos) {
        e.taken = true;
        return e.payload;
      }
    }
    if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && seen == entries_.size()) return std::nullopt;
  }
}

}  // namespace vel::invoke
