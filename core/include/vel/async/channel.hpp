#pragma once

// A bounded multi-producer, single-consumer queue between coroutines.
//
//   auto [tx, rx] = make_channel<Request>(ex, 64);
//   auto sent = co_await tx.send_for(std::move(req), 5s);   // SendError::closed / ::timed_out
//   while (auto req = co_await rx.recv()) handle(*req);     // nullopt: closed and drained
//
// Back-pressure: when `capacity` values are buffered, send() waits until the receiver takes one;
// nothing is ever dropped to make room. Senders are served in the order they started waiting.
//
// Closing: when the receiver is destroyed, the channel is closed for good: is_closed() turns
// true on every sender ("the other side is dead"), waiting and later sends return
// SendError::closed, and buffered values are destroyed (so a reply slot inside one tells its
// requester at once). ChannelReceiver::close() closes the sending side the same way but keeps the
// buffer for recv() to drain. When the last sender is gone, recv() returns what is buffered and
// then nullopt.
//
// Underneath is asio::experimental::concurrent_channel. Its own close() would throw away buffered
// values and leave waiting senders hanging, so we never call it: the receiver cancels waiting
// senders and a flag, checked under our mutex together with every operation start, turns later
// sends away. The end of the senders travels as an empty optional queued behind the last value.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/channel_error.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "vel/async/timeout.hpp"

namespace vel::async {

enum class SendError {
  closed,     // the receiver is gone or closed the channel
  full,       // try_send only: no room right now
  timed_out,  // send_for only: no room before the deadline; the value was not delivered
};

inline std::ostream& operator<<(std::ostream& os, SendError e) {
  switch (e) {
    case SendError::closed: return os << "closed";
    case SendError::full: return os << "full";
    case SendError::timed_out: return os << "timed out";
  }
  return os;
}

using SendResult = std::expected<void, SendError>;

template <class T>
class ChannelSender;
template <class T>
class ChannelReceiver;

namespace detail {

template <class T>
class ChannelState {
 public:
  using error_code = boost::system::error_code;
  // An empty optional marks the end of the senders.
  using Channel = boost::asio::experimental::concurrent_channel<void(error_code, std::optional<T>)>;

  ChannelState(boost::asio::any_io_executor ex, std::size_t capacity) : ch_(std::move(ex), capacity) {}

  // Completes with success, channel_closed (receiver gone or closed) or channel_cancelled
  // (this operation was cancelled).
  template <class Token>
  auto async_send(std::optional<T> value, Token&& token) {
    return boost::asio::async_initiate<Token, void(error_code)>(
        [this](auto handler, std::optional<T> value) {
          std::unique_lock lock(mutex_);
          if (rx_closed_) {
            lock.unlock();
            post_result(std::move(handler), boost::asio::experimental::error::channel_closed);
            return;
          }
          ch_.async_send(error_code{}, std::move(value), std::move(handler));
        },
        token, std::move(value));
  }

  // Completes with a value, with an empty optional (the senders are gone), with channel_closed
  // (closed and drained) or with channel_cancelled (cancelled, or the receiver closed meanwhile).
  template <class Token>
  auto async_receive(Token&& token) {
    return boost::asio::async_initiate<Token, void(error_code, std::optional<T>)>(
        [this](auto handler) {
          std::unique_lock lock(mutex_);
          if (!rx_closed_) {
            ch_.async_receive(std::move(handler));
            return;
          }
          // Closed: no sender can add anything, so what is buffered is all there is.
          std::optional<std::optional<T>> got;
          ch_.try_receive([&got](error_code, std::optional<T> v) { got.emplace(std::move(v)); });
          lock.unlock();
          if (got)
            post_result(std::move(handler), error_code{}, std::move(*got));
          else
            post_result(std::move(handler), boost::asio::experimental::error::channel_closed, std::optional<T>());
        },
        token);
  }

  // Without waiting; on `full` or `closed`, `value` is left as it was.
  SendResult try_send(std::optional<T>& value) {
    std::lock_guard lock(mutex_);
    if (rx_closed_) return std::unexpected(SendError::closed);
    if (!ch_.try_send(error_code{}, std::move(value))) return std::unexpected(SendError::full);
    return {};
  }

  bool rx_closed() const { return rx_closed_.load(); }

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }

  void remove_sender() {
    std::lock_guard lock(mutex_);
    if (--senders_ != 0 || rx_closed_) return;
    // Queued behind every value already sent (or waiting to be), so recv() drains them first.
    ch_.async_send(error_code{}, std::optional<T>(), [](error_code) {});
  }

  // The receiver stops accepting: waiting senders are told `closed`, later ones too. With
  // `discard`, buffered values are destroyed (after our lock is released).
  void close(bool discard) {
    std::vector<std::optional<T>> dropped;
    {
      std::lock_guard lock(mutex_);
      rx_closed_ = true;
      ch_.cancel();  // waiting senders (or a waiting recv) complete with channel_cancelled
      if (discard) {
        while (ch_.try_receive([&dropped](error_code, std::optional<T> v) { dropped.push_back(std::move(v)); })) {
        }
      }
    }
  }

 private:
  template <class Handler, class... Args>
  void post_result(Handler&& handler, Args&&... args) {
    auto ex = boost::asio::get_associated_executor(handler, ch_.get_executor());
    boost::asio::post(ex, [h = std::forward<Handler>(handler), ... args = std::forward<Args>(args)]() mutable {
      std::move(h)(std::move(args)...);
    });
  }

  std::mutex mutex_;  // held around every start of a channel operation and around close()
  std::atomic<bool> rx_closed_{false};
  std::size_t senders_ = 0;
  Channel ch_;
};

}  // namespace detail

// One handle of the sending side. Copies share the channel; the receiver sees the end once every
// copy is gone.
template <class T>
class ChannelSender {
 public:
  ChannelSender(const ChannelSender& other) : state_(other.state_) {
    if (state_) state_->add_sender();
  }
  ChannelSender& operator=(const ChannelSender& other) {
    if (this != &other) {
      ChannelSender copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  ChannelSender(ChannelSender&&) noexcept = default;
  ChannelSender& operator=(ChannelSender&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~ChannelSender() { reset(); }

  // Waits for room, then hands `value` over. SendError::closed when the receiver is gone or
  // closed the channel, before or while waiting. Throws asio's operation_aborted only when
  // cancelled; the value is then not delivered.
  boost::asio::awaitable<SendResult> send(T value) {
    namespace asio = boost::asio;
    auto [ec] = co_await state_->async_send(std::optional<T>(std::move(value)), asio::as_tuple(asio::use_awaitable));
    if (!ec) co_return SendResult();
    if (ec == asio::experimental::error::channel_closed || state_->rx_closed())
      co_return std::unexpected(SendError::closed);
    throw boost::system::system_error(asio::error::operation_aborted, "ChannelSender::send");
  }

  // send() that gives up after `timeout` with SendError::timed_out (the value is then not
  // delivered; a value that was delivered is never reported as timed out). A channel with room
  // takes the value at once, whatever the timeout; only a full one races a timer.
  boost::asio::awaitable<SendResult> send_for(T value, std::chrono::steady_clock::duration timeout) {
    std::optional<T> v(std::move(value));
    auto now = state_->try_send(v);
    if (now || now.error() == SendError::closed) co_return now;
    auto r = co_await with_timeout(send(std::move(*v)), timeout);
    if (!r) co_return std::unexpected(SendError::timed_out);
    co_return *r;
  }

  // Without waiting: SendError::full or ::closed, and `value` is left untouched then.
  SendResult try_send(T&& value) {
    std::optional<T> v(std::move(value));
    auto r = state_->try_send(v);
    if (!r) value = std::move(*v);
    return r;
  }
  SendResult try_send(const T& value) {
    std::optional<T> v(value);
    return state_->try_send(v);
  }

  // The receiver is gone or closed the channel.
  bool is_closed() const { return state_->rx_closed(); }

 private:
  template <class U>
  friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel(boost::asio::any_io_executor, std::size_t);
  explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { state_->add_sender(); }
  void reset() {
    if (auto s = std::move(state_)) s->remove_sender();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

// The single receiving side. Destroying it closes the channel and discards what is buffered.
template <class T>
class ChannelReceiver {
 public:
  ChannelReceiver(ChannelReceiver&& other) noexcept
      : state_(std::move(other.state_)), ended_(other.ended_) {}
  ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
      ended_ = other.ended_;
    }
    return *this;
  }
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;
  ~ChannelReceiver() { reset(); }

  // The next value, or nullopt once the channel is closed (every sender gone, or close()) and
  // drained. Throws asio's operation_aborted only when cancelled; no value is lost then.
  boost::asio::awaitable<std::optional<T>> recv() {
    namespace asio = boost::asio;
    while (!ended_) {
      auto [ec, value] = co_await state_->async_receive(asio::as_tuple(asio::use_awaitable));
      if (!ec) {
        if (value) co_return std::move(value);
        ended_ = true;  // the senders' end marker
      } else if (ec == asio::experimental::error::channel_closed) {
        ended_ = true;
      } else if (!state_->rx_closed()) {
        throw boost::system::system_error(asio::error::operation_aborted, "ChannelReceiver::recv");
      }
      // else: close() cancelled our wait; go round and drain.
    }
    co_return std::nullopt;
  }

  // Stops the senders (they get SendError::closed from now on, waiting ones too); what is
  // already buffered can still be received.
  void close() { state_->close(false); }

 private:
  template <class U>
  friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel(boost::asio::any_io_executor, std::size_t);
  explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
  void reset() {
    if (auto s = std::move(state_)) s->close(true);
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
  bool ended_ = false;
};

// A channel that buffers up to `capacity` values (0: every send waits for a recv). Its
// operations complete on the callers' executors; `ex` serves the channel's own bookkeeping and
// must outlive it.
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel(boost::asio::any_io_executor ex, std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(std::move(ex), capacity);
  return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

}  // namespace vel::async
