#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "vel/async/locked.hpp"
#include "vel/async/notifier.hpp"
#include "vel/protocol/chat_event.hpp"

namespace vel {

// One active chat run, shared by the run map, the chat run that follows it and cancel_chat.
struct RunContext {
  RunContext(std::string conversation, std::string key, std::string idempotency)
      : conversation_id(std::move(conversation)), session_key(std::move(key)), idempotency_key(std::move(idempotency)) {}

  const std::string conversation_id;  // as the page sent it
  const std::string session_key;
  const std::string idempotency_key;  // sent with chat.send
  async::Notifier state_changed;      // every waiter is woken when `state` is set
  async::Locked<std::optional<protocol::ChatEventState>> state;  // none until the run ends
  async::Locked<std::optional<std::string>> stored_reply_id;     // the assistant message stored for it
  std::atomic<bool> finished{false};  // the run has ended (set by the chat run)
  // cancel_chat took the run as stopped: it stores no reply. Set under the `state` lock, and only
  // when the run had not ended "final" by then (a finished turn keeps its reply).
  std::atomic<bool> stopped{false};
};

}  // namespace vel
