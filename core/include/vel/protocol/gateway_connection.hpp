#pragma once

// A gateway connection as its users see it: the handle, its options, and one request with its
// answer. The worker behind the handle, which alone touches the socket, is gateway_worker.hpp.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/async/broadcast.hpp"
#include "vel/async/channel.hpp"
#include "vel/async/oneshot.hpp"
#include "vel/protocol/chat_feed.hpp"
#include "vel/client/error.hpp"
#include "vel/protocol/chat_event.hpp"
#include "vel/protocol/frame.hpp"
#include "vel/protocol/ws_transport.hpp"

namespace vel::protocol {

struct ConnectionOptions {
  std::size_t queue_capacity = 64;
  std::size_t broadcast_capacity = 256;  // the reasoning events kept for a lagging reader
  // The chat events one run may have waiting before its deltas are merged (see chat_feed.hpp).
  std::size_t chat_backlog = 256;
  std::chrono::milliseconds ping_interval{20'000};
  std::chrono::milliseconds pong_timeout{10'000};
  std::chrono::milliseconds request_timeout{30'000};
  // How long one write to the socket (a frame or a ping) may take. A peer that stops reading
  // lets the socket's buffers fill up and a write then waits for ever, holding up everything
  // the worker does after it; past this limit the connection is closed as a dead one.
  std::chrono::milliseconds write_timeout{10'000};
  // The largest message we accept from the gateway. The gateway itself keeps at most 50 MiB
  // queued for one client (a client that lets more pile up is dropped as too slow), so no
  // message it sends is larger; a larger one ends the connection as a read error.
  std::size_t max_inbound_message = kMaxInboundMessage;
};

using Reply = Result<nlohmann::json>;

// The reply slots of the requests that wait for their answer, by request id. Every use is one
// short map operation under a plain mutex, so that a request can take its entry out from a
// destructor (see connection_request) without waiting for anything.
class PendingReplies {
 public:
  using Slot = async::OneshotSender<Reply>;

  void add(std::string id, Slot slot);
  // The slot of `id`, taken out; none when no request waits under that id.
  std::optional<Slot> take(const std::string& id);
  // Drops the entry of `id`, if any.
  void forget(const std::string& id);
  // Every slot, taken out.
  std::unordered_map<std::string, Slot> take_all();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Slot> slots_;
};

// One live gateway connection: the handle callers share (start_gateway_worker makes it). Its
// worker alone touches the socket; callers send requests through the queue and wait for the
// reply slot registered under the request id. The connection is dead once the worker has ended
// (the queue is then closed).
class GatewayConnection {
 public:
  GatewayConnection(boost::asio::any_io_executor ex, async::ChannelSender<Frame> out, ChatFeed chat,
                    async::BroadcastSender<ThinkingEvent> thinking, std::shared_ptr<PendingReplies> pending,
                    ConnectionOptions opts)
      : ex_(std::move(ex)),
        out_tx_(std::move(out)),
        chat_(std::move(chat)),
        thinking_(std::move(thinking)),
        pending_(std::move(pending)),
        opts_(opts) {}

  // True once the worker has ended: every new request fails with "gateway worker closed".
  bool is_closed() const { return out_tx_.is_closed(); }

  // The strand the worker runs on. What follows the connection's events step by step (a chat
  // run and its forwarding to the page) runs here too, so that handing an event on is a push
  // onto this strand's queue rather than a wake-up of another thread.
  const boost::asio::any_io_executor& executor() const { return ex_; }

  // Every chat / thinking event sent from now on, in order.
  ChatSubscription subscribe_chat() const { return chat_.subscribe(); }
  async::BroadcastReceiver<ThinkingEvent> subscribe_thinking() const { return thinking_.subscribe(); }

  const ConnectionOptions& options() const { return opts_; }

  // How many requests wait for their answer.
  std::size_t pending_replies() const { return pending_->size(); }

 private:
  friend boost::asio::awaitable<Reply> connection_request(std::shared_ptr<GatewayConnection> conn,
                                                          std::string_view method, nlohmann::json params);
  boost::asio::any_io_executor ex_;
  async::ChannelSender<Frame> out_tx_;
  ChatFeed chat_;
  async::BroadcastSender<ThinkingEvent> thinking_;
  std::shared_ptr<PendingReplies> pending_;
  ConnectionOptions opts_;
};

// One request and its answer: the payload (null when there is none), or
//   BackendUnreachable "gateway worker closed"        — the connection was already dead,
//   BackendUnreachable "{method} timed out after 30s" — no answer in time (counted from queueing;
//                                                      see answer_limit for the methods that wait longer),
//   BackendUnreachable "gateway connection closed"    — the worker ended while we waited,
//   Backend(0, <error as compact JSON> | "unknown error") — the gateway said no,
//   Cancelled                                         — the reply slot closed without an answer.
boost::asio::awaitable<Reply> connection_request(std::shared_ptr<GatewayConnection> conn, std::string_view method,
                                                 nlohmann::json params);

// How long a request of `method` waits for its answer: `usual` (the connection's request limit),
// except for a method the gateway answers only when long work is done (a skill install: the
// gateway's own limit for it, from its params, and `usual` on top).
std::chrono::milliseconds answer_limit(std::string_view method, const nlohmann::json& params,
                                       std::chrono::milliseconds usual);

// Writes one frame as compact JSON in one text message.
// BackendUnreachable "ws write: …", or Internal "json: …" for a frame that cannot be written.
boost::asio::awaitable<VoidResult> write_frame(WsTransport& ws, const Frame& frame);

// "30s" for whole seconds, "250ms" otherwise (limits shortened in tests).
std::string seconds_text(std::chrono::milliseconds d);

// A fresh request id: a random UUID version 4, lower-case.
std::string new_request_id();

}  // namespace vel::protocol
