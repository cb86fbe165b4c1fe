#pragma once

#include <chrono>

namespace vel::chat {

// The waits of a chat run and of stopping one. Tests shorten them.
struct ChatTimings {
  std::chrono::milliseconds host_send{5'000};       // hand-over of one event to the page
  std::chrono::milliseconds history_retry{400};     // before the second chat.history
  std::chrono::milliseconds abort_limit{5'000};     // chat.abort request
  std::chrono::milliseconds stop_wait{15'000};      // for the stopped run to end
  std::chrono::milliseconds thinking_poll{250};     // how often the reasoning reader looks up
};

}  // namespace vel::chat
