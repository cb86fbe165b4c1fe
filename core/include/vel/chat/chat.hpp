#pragma once

// Chat: sending a message to an agent, following the run's events into the store and to the
// page, and stopping a run.
//
//   auto started = co_await chat::send_chat(client, request);   // the run is on its way
//   forward_chat_events(sink, conversation_id, std::move(started->events));
//   ...
//   co_await chat::cancel_chat(client, run_id);                 // stop button

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/async/broadcast.hpp"
#include "vel/async/channel.hpp"
#include "vel/chat/replies.hpp"
#include "vel/chat/run_context.hpp"
#include "vel/core_client/core_client.hpp"
#include "vel/conversation/records.hpp"
#include "vel/protocol/gateway_connection.hpp"

namespace vel::chat {

using protocol::ChatEvent;
using protocol::GatewayConnection;
using protocol::ThinkingEvent;

// Capacity of each channel between a chat run and its forwarder.
inline constexpr std::size_t kHostChannelCapacity = 64;
// At this many runs in the map, finished ones are swept before a new one goes in.
inline constexpr std::size_t kRunSweepThreshold = 128;

// The params of chat.send.
struct SendParams {
  std::string session_key;
  std::string message;
  std::optional<std::string> idempotency_key;  // filled with a fresh UUID when absent
  std::vector<nlohmann::json> attachments;     // sent only when not empty
  std::optional<std::string> thinking;
  std::optional<std::uint32_t> timeout_ms;

  nlohmann::json to_json() const;
};

// This run's view of the connection's chat events, subscribed before chat.send went out (and
// narrowed to the run once its id is known). It loses nothing: see protocol/chat_feed.hpp.
struct RunEvents {
  protocol::ChatSubscription rx;
  std::string run_id;
  std::shared_ptr<GatewayConnection> conn;
  bool done = false;
};

struct SendOutcome {
  SendResult result;
  RunEvents events;
};

// Subscribes to the chat events, sends chat.send, reads the reply. Fills an absent
// idempotency key. Internal "chat.send bad payload: …" for a reply that cannot be read.
boost::asio::awaitable<Result<SendOutcome>> chat_send(std::shared_ptr<GatewayConnection> conn, SendParams params);

// The attachment items the gateway takes: objects with a non-empty string "content".
std::vector<nlohmann::json> attachment_content_items(const std::vector<nlohmann::json>& items);

// `thinking` of chat.send for an effort: none for absent, blank and "default"; else trimmed.
std::optional<std::string> thinking_for_effort(const std::optional<std::string>& effort);
// thinkingLevel of sessions.patch for a given effort: null for blank and "default".
nlohmann::json thinking_level_for_effort(std::string_view effort);

struct SendChatRequest {
  std::string conversation_id;
  std::string message;
  std::vector<nlohmann::json> attachments;
  std::optional<std::string> agent_id;
  bool thinking = false;
  std::optional<std::string> effort;
  std::optional<std::string> gateway_message;
};

// What the page's forwarder reads: the run's chat and reasoning events, and where to read them
// (the strand the run itself is on, so that each event reaches the forwarder as a queue push).
struct HostReceivers {
  async::ChannelReceiver<ChatEvent> chat;
  async::ChannelReceiver<ThinkingEvent> thinking;
  boost::asio::any_io_executor executor;
};

struct SendChatStarted {
  std::string run_id;
  conversation::Message user_message;

  nlohmann::ordered_json to_json() const;  // {"run_id", "user_message"}
};

struct SendChatOutcome {
  SendChatStarted started;
  HostReceivers events;
};

// On the local gateway, makes sure the session's transcript holds the stored conversation
// (see transcript/rehydrate.hpp); elsewhere nothing. Never fails.
boost::asio::awaitable<void> rehydrate_conversation(CoreClient client, std::string_view conversation_id,
                                                    std::string_view session_key);

// Sends one message (see chat_send.cpp for the steps): the user message is stored before the
// gateway gets the message (and removed again when it does not take it, or answers a stop), so
// that nothing can fail once a run has started; the run is then registered and followed by a
// chat run.
boost::asio::awaitable<Result<SendChatOutcome>> send_chat(CoreClient client, SendChatRequest request);

// The next event of this run, or none when the stream is over (end seen, connection dead).
boost::asio::awaitable<std::optional<ChatEvent>> next_run_event(RunEvents& events);

// chat.history {sessionKey, limit 8}: the reply, or none when the request failed.
boost::asio::awaitable<std::optional<nlohmann::json>> chat_history(std::shared_ptr<GatewayConnection> conn,
                                                                   std::string_view session_key);

// What a chat run is handed by send_chat.
struct ChatRunInput {
  std::shared_ptr<GatewayConnection> conn;
  std::string conversation_id;
  std::string session_key;
  std::string run_id;
  RunEvents events;
  async::BroadcastReceiver<ThinkingEvent> thinking_rx;
  async::ChannelSender<ChatEvent> host_chat;
  async::ChannelSender<ThinkingEvent> host_thinking;
  std::shared_ptr<RunContext> run;
  bool want_reasoning = false;
  // Sees each event of the run before it is handled; for tests, which make a run fail with it.
  std::function<void(const ChatEvent&)> observe;
};

// Follows one run to its end: forwards its events, records how it ended, stores the reply. Runs
// on the connection's strand (send_chat spawns it there), beside the worker that feeds it.
// Whatever way it ends, the page gets an end event: the run's own, or a synthesized "error"
// when the stream stopped without one or the run failed (an exception escaped its body, which
// is logged); the run's end is recorded, and its reasoning reader stops.
boost::asio::awaitable<void> chat_run(CoreClient client, std::shared_ptr<ChatRunInput> input);

// Stops a run: chat.abort, a bounded wait for the end, and then, unless the run ended "final"
// (its reply is kept), no reply stored for it and, on the local gateway (exactly
// gateway::is_local_gateway_url), the stopped response cut out of the transcript.
boost::asio::awaitable<VoidResult> cancel_chat(CoreClient client, std::string_view run_id);

}  // namespace vel::chat
