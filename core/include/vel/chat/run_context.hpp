#pragma once

#include <atomic>
#include <cstdint>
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
  // When the run ended, on the steady clock (ms since its epoch); 0 until then. Set with `state`.
  std::atomic<std::int64_t> ended_at_ms{0};
  // The connection chat.send went out on (set before the run is registered): a send after a
  // reconnect cannot take the gateway to know the run any more (it may have restarted).
  std::weak_ptr<const void> connection;
  // The gateway's chat.abort confirmed that it stopped the run (or the turn it had queued for it).
  std::atomic<bool> abort_confirmed{false};

  // A send the gateway queued behind the session's run (see chat_run.cpp): it answered the run at
  // once with an empty "final" and runs the turn later under a run id of its own. Both are set by
  // the chat run; `queued_order` and `gateway_run_id` are read and written under the run map's
  // lock (CoreClientState::active_runs) only.
  std::atomic<bool> queued{false};
  std::uint64_t queued_order = 0;  // the order in which the sends of the program were queued
  std::string gateway_run_id;      // the run the gateway made for the queued turn, once seen
  std::atomic<bool> turn_seen{false};  // ... and that run was seen: its turn began
};

}  // namespace vel
