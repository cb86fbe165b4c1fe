#pragma once

// Following one chat run: its events, read from the connection, go to the page and the store,
// and how it ended is recorded.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/async/broadcast.hpp"
#include "vel/async/channel.hpp"
#include "vel/chat/run_context.hpp"
#include "vel/core_client/core_client.hpp"
#include "vel/protocol/gateway_connection.hpp"

namespace vel::chat {

using protocol::ChatEvent;
using protocol::GatewayConnection;
using protocol::ThinkingEvent;

// Capacity of each channel between a chat run and its forwarder.
inline constexpr std::size_t kHostChannelCapacity = 64;

// This run's view of the connection's chat events, subscribed before chat.send went out (and
// narrowed to the run once its id is known). It loses nothing: see protocol/chat_feed.hpp.
struct RunEvents {
  protocol::ChatSubscription rx;
  std::string run_id;
  std::shared_ptr<GatewayConnection> conn;
  bool done = false;
};

// What the page's forwarder reads: the run's chat and reasoning events, and where to read them
// (the strand the run itself is on, so that each event reaches the forwarder as a queue push).
struct HostReceivers {
  async::ChannelReceiver<ChatEvent> chat;
  async::ChannelReceiver<ThinkingEvent> thinking;
  boost::asio::any_io_executor executor;
};

// The next event of this run, or none when the stream is over (end seen, connection dead).
boost::asio::awaitable<std::optional<ChatEvent>> next_run_event(RunEvents& events);

// chat.history {sessionKey, limit}: the reply, or none when the request failed.
boost::asio::awaitable<std::optional<nlohmann::json>> chat_history(std::shared_ptr<GatewayConnection> conn,
                                                                   std::string_view session_key, int limit);

// What a chat run is handed by send_message.
struct ChatRunInput {
  std::shared_ptr<GatewayConnection> conn;
  std::string conversation_id;
  std::string session_key;
  std::string run_id;
  RunEvents events;
  async::BroadcastReceiver<ThinkingEvent> thinking_rx;
  // The session's chat events of every run, subscribed with `events` (before chat.send went
  // out): where the turn the gateway runs for a queued send is found. Let go of once the run's
  // first event shows that the gateway did not queue it; none: a queued send is not followed.
  std::optional<protocol::ChatSubscription> session_events;
  async::ChannelSender<ChatEvent> host_chat;
  async::ChannelSender<ThinkingEvent> host_thinking;
  std::shared_ptr<RunContext> run;
  bool want_reasoning = false;
  // Sees each event of the run before it is handled; for tests, which make a run fail with it.
  std::function<void(const ChatEvent&)> observe;
};

// Follows one run to its end: forwards its events, records how it ended, stores the reply. When
// the gateway queued the send (its first event is the empty "final" the gateway answers a queued
// message with), that is not the end: the run follows the turn the gateway runs for it later,
// under the gateway's own run id, as its own (see chat_run.cpp). Runs
// on the connection's strand (send_message spawns it there), beside the worker that feeds it.
// Whatever way it ends, the page gets an end event: the run's own, or a synthesized "error"
// when the stream stopped without one or the run failed (an exception escaped its body, which
// is logged); the run's end is recorded, and its reasoning reader stops.
boost::asio::awaitable<void> chat_run(CoreClient client, std::shared_ptr<ChatRunInput> input);

}  // namespace vel::chat
