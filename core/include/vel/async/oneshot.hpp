#pragma once

// A single-value reply slot: the requester keeps the receiver, the worker gets the sender.
//
//   auto [tx, rx] = make_oneshot<Reply>();
//   queue.send({request, std::move(tx)});
//   auto r = co_await rx.recv_for(30s);   // value, or OneshotError::dropped / ::timed_out
//
// A sender destroyed without sending tells the receiver `dropped` (callers map that to
// CoreError::Cancelled); a receiver destroyed first makes the sender's is_closed() true and its
// send() return false. Both ends may live on different io_context threads.

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "vel/async/detail/wait_queue.hpp"

namespace vel::async {

enum class OneshotError { dropped, timed_out };

inline std::ostream& operator<<(std::ostream& os, OneshotError e) {
  return os << (e == OneshotError::dropped ? "sender dropped" : "timed out");
}

template <class T>
class OneshotSender;
template <class T>
class OneshotReceiver;

namespace detail {

template <class T>
class OneshotState final : public WaitOwner {
 public:
  // False when the receiver is gone (the value is dropped).
  bool send(T&& value) {
    Wakes wakes;
    {
      std::lock_guard lock(mutex_);
      if (receiver_gone_ || sender_done_) return false;
      value_.emplace(std::move(value));
      sender_done_ = true;
      release_all_locked(wakes);
    }
    wakes.run();
    return true;
  }

  void sender_gone() {
    Wakes wakes;
    {
      std::lock_guard lock(mutex_);
      if (sender_done_) return;
      sender_done_ = true;
      release_all_locked(wakes);
    }
    wakes.run();
  }

  void receiver_gone() {
    std::optional<T> dropped;  // destroyed after the lock is released
    {
      std::lock_guard lock(mutex_);
      receiver_gone_ = true;
      dropped = std::move(value_);
      value_.reset();
    }
  }

  bool receiver_is_gone() const {
    std::lock_guard lock(mutex_);
    return receiver_gone_;
  }

  // The value, `dropped`, or nullopt while the sender may still send.
  std::optional<std::expected<T, OneshotError>> take() {
    std::lock_guard lock(mutex_);
    if (value_) {
      std::expected<T, OneshotError> out(std::move(*value_));
      value_.reset();
      return out;
    }
    if (sender_done_) return std::expected<T, OneshotError>(std::unexpect, OneshotError::dropped);
    return std::nullopt;
  }

 protected:
  bool arm_locked(const std::shared_ptr<WaitNode>& node) override {
    if (sender_done_) return true;
    link_locked(node);
    return false;
  }

 private:
  std::optional<T> value_;
  bool sender_done_ = false;
  bool receiver_gone_ = false;
};

}  // namespace detail

template <class T>
class OneshotSender {
 public:
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneshotSender(const OneshotSender&) = delete;
  OneshotSender& operator=(const OneshotSender&) = delete;
  ~OneshotSender() { reset(); }

  // Hands the value over. False when the receiver is gone or a value was already sent.
  bool send(T value) {
    if (!state_) return false;
    auto state = std::move(state_);
    return state->send(std::move(value));
  }

  // The receiver is gone: no one will read a reply.
  bool is_closed() const { return !state_ || state_->receiver_is_gone(); }

 private:
  template <class U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> make_oneshot();
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
  void reset() {
    if (auto s = std::move(state_)) s->sender_gone();
  }
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  using Result = std::expected<T, OneshotError>;

  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneshotReceiver(const OneshotReceiver&) = delete;
  OneshotReceiver& operator=(const OneshotReceiver&) = delete;
  ~OneshotReceiver() { reset(); }

  // Waits for the value or for the sender to go away; call it once. Throws asio's operation_aborted only when
  // cancelled; a value that arrives meanwhile stays for the next recv().
  boost::asio::awaitable<Result> recv() { return receive(std::nullopt); }
  boost::asio::awaitable<Result> recv_until(std::chrono::steady_clock::time_point deadline) {
    return receive(deadline);
  }
  boost::asio::awaitable<Result> recv_for(std::chrono::steady_clock::duration timeout) {
    return receive(std::chrono::steady_clock::now() + timeout);
  }
  // Without waiting: nullopt while the sender may still send.
  std::optional<Result> try_recv() { return state_->take(); }

 private:
  template <class U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> make_oneshot();
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
  void reset() {
    if (auto s = std::move(state_)) s->receiver_gone();
  }

  boost::asio::awaitable<Result> receive(std::optional<std::chrono::steady_clock::time_point> deadline) {
    namespace asio = boost::asio;
    if (auto r = state_->take()) co_return std::move(*r);
    auto node = std::make_shared<detail::WaitNode>();
    // Named first: g++ 12 mishandles a co_await nested in another co_await's operands.
    const auto executor = co_await asio::this_coro::executor;
    auto [ec] = co_await detail::async_park(state_, node, deadline, executor,
                                            asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::timed_out) co_return Result(std::unexpect, OneshotError::timed_out);
    if (ec) throw boost::system::system_error(ec, "OneshotReceiver::recv");
    co_return std::move(*state_->take());
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace vel::async
