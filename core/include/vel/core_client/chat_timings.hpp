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
  // Before a send (chat/session_release.hpp): at most this for the conversation's run still going
  // to end; and at most this for the gateway to let go of the run that ended "final", when it
  // ended no longer ago than that (a run that ended before is taken as let go).
  std::chrono::milliseconds run_end_wait{600'000};
  std::chrono::milliseconds release_wait{10'000};
  // A send the gateway queued: how long the session may stay quiet before the turn the gateway
  // runs for it begins, before the chat run gives up following it (chat_run.cpp).
  std::chrono::milliseconds queued_turn_wait{120'000};
};

}  // namespace vel::chat
