#pragma once

// Fan-out of events to any number of receivers, each reading at its own pace.
//
//   BroadcastSender<ChatEvent> events(256);
//   auto rx = events.subscribe();          // sees only what is sent from now on
//   events.send(ev);                       // never waits, never fails
//   auto r = co_await rx.recv();           // an event, or BroadcastError
//
// The last `capacity` events are kept in a ring. A receiver that falls further behind gets
// BroadcastError{lagged, lost = how many it missed} once, and then goes on with the oldest event
// still kept. When the last sender is gone, receivers get what is left and then `closed`.
// Senders and receivers may live on different io_context threads. T is copied to each receiver,
// so keep it cheap to copy (a small struct or a shared_ptr).

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "vel/async/detail/wait_queue.hpp"

namespace vel::async {

struct BroadcastError {
  enum Kind {
    lagged,     // `lost` events were overwritten before this receiver read them
    closed,     // every sender is gone and everything sent has been read
    timed_out,  // recv_until / recv_for ran out of time
    empty,      // try_recv only: nothing new yet
  };
  Kind kind;
  std::uint64_t lost = 0;

  bool operator==(const BroadcastError&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const BroadcastError& e) {
  switch (e.kind) {
    case BroadcastError::lagged: return os << "lost " << e.lost;
    case BroadcastError::closed: return os << "closed";
    case BroadcastError::timed_out: return os << "timed out";
    case BroadcastError::empty: return os << "empty";
  }
  return os;
}

namespace detail {

struct BroadcastNode final : WaitNode {
  explicit BroadcastNode(std::uint64_t s) : seen(s) {}
  std::uint64_t seen;  // head_ when the receiver found nothing new
};

template <class T>
class BroadcastState final : public WaitOwner {
 public:
  explicit BroadcastState(std::size_t capacity) : ring_(std::max<std::size_t>(capacity, 1)) {}

  std::size_t send(T value) {
    Wakes wakes;
    std::optional<T> overwritten;  // destroyed after the lock is released
    std::size_t receivers = 0;
    {
      std::lock_guard lock(mutex_);
      overwritten = std::exchange(ring_[head_ % ring_.size()], std::move(value));
      ++head_;
      receivers = receivers_;
      release_all_locked(wakes);
    }
    wakes.run();
    return receivers;
  }

  std::expected<T, BroadcastError> try_recv(std::uint64_t& next) {
    std::lock_guard lock(mutex_);
    const std::uint64_t kept = ring_.size();
    const std::uint64_t oldest = head_ > kept ? head_ - kept : 0;
    if (next < oldest) {
      const std::uint64_t lost = oldest - next;
      next = oldest;
      return std::unexpected(BroadcastError{BroadcastError::lagged, lost});
    }
    if (next < head_) return *ring_[next++ % kept];
    return std::unexpected(BroadcastError{closed_ ? BroadcastError::closed : BroadcastError::empty});
  }

  std::uint64_t subscribe() {
    std::lock_guard lock(mutex_);
    ++receivers_;
    return head_;
  }
  void unsubscribe() {
    std::lock_guard lock(mutex_);
    --receivers_;
  }
  std::size_t receivers() const {
    std::lock_guard lock(mutex_);
    return receivers_;
  }

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }
  void remove_sender() {
    Wakes wakes;
    {
      std::lock_guard lock(mutex_);
      if (--senders_ != 0) return;
      closed_ = true;
      release_all_locked(wakes);
    }
    wakes.run();
  }

 protected:
  bool arm_locked(const std::shared_ptr<WaitNode>& node) override {
    if (closed_ || head_ != static_cast<const BroadcastNode&>(*node).seen) return true;
    link_locked(node);
    return false;
  }

 private:
  std::vector<std::optional<T>> ring_;
  std::uint64_t head_ = 0;  // sequence number of the next event
  std::size_t senders_ = 0;
  std::size_t receivers_ = 0;
  bool closed_ = false;
};

}  // namespace detail

template <class T>
class BroadcastReceiver {
 public:
  using Result = std::expected<T, BroadcastError>;

  BroadcastReceiver(BroadcastReceiver&& other) noexcept
      : state_(std::move(other.state_)), next_(other.next_) {}
  BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
      next_ = other.next_;
    }
    return *this;
  }
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;
  ~BroadcastReceiver() { reset(); }

  // The next event, `lagged`, or `closed`. Throws asio's operation_aborted only when cancelled
  // (nothing is consumed then).
  boost::asio::awaitable<Result> recv() { return receive(std::nullopt); }
  // The same, or `timed_out` at the deadline.
  boost::asio::awaitable<Result> recv_until(std::chrono::steady_clock::time_point deadline) {
    return receive(deadline);
  }
  boost::asio::awaitable<Result> recv_for(std::chrono::steady_clock::duration timeout) {
    return receive(std::chrono::steady_clock::now() + timeout);
  }
  // Without waiting: `empty` when there is nothing new.
  Result try_recv() { return state_->try_recv(next_); }

  // A new receiver that starts at the current end, like a fresh subscribe().
  BroadcastReceiver resubscribe() const { return BroadcastReceiver(state_); }

 private:
  template <class U>
  friend class BroadcastSender;
  explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> s)
      : state_(std::move(s)), next_(state_->subscribe()) {}
  void reset() {
    if (auto s = std::move(state_)) s->unsubscribe();
  }

  boost::asio::awaitable<Result> receive(std::optional<std::chrono::steady_clock::time_point> deadline) {
    namespace asio = boost::asio;
    for (;;) {
      auto r = state_->try_recv(next_);
      if (r || r.error().kind != BroadcastError::empty) co_return r;
      auto node = std::make_shared<detail::BroadcastNode>(next_);
      // Named first: g++ 12 mishandles a co_await nested in another co_await's operands.
      const auto executor = co_await asio::this_coro::executor;
      auto [ec] = co_await detail::async_park(state_, node, deadline, executor,
                                              asio::as_tuple(asio::use_awaitable));
      if (ec == asio::error::timed_out) co_return std::unexpected(BroadcastError{BroadcastError::timed_out});
      if (ec) throw boost::system::system_error(ec, "BroadcastReceiver::recv");
    }
  }

  std::shared_ptr<detail::BroadcastState<T>> state_;
  std::uint64_t next_ = 0;  // sequence number of the next event this receiver reads
};

// One handle of the sending side; copies share the broadcast. Receivers see `closed` once the
// last copy is gone.
template <class T>
class BroadcastSender {
 public:
  explicit BroadcastSender(std::size_t capacity) : state_(std::make_shared<detail::BroadcastState<T>>(capacity)) {
    state_->add_sender();
  }
  BroadcastSender(const BroadcastSender& other) : state_(other.state_) {
    if (state_) state_->add_sender();
  }
  BroadcastSender& operator=(const BroadcastSender& other) {
    if (this != &other) {
      BroadcastSender copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  BroadcastSender(BroadcastSender&&) noexcept = default;
  BroadcastSender& operator=(BroadcastSender&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~BroadcastSender() { reset(); }

  // Never waits and never fails. Returns how many receivers were subscribed (none is fine).
  std::size_t send(T value) const { return state_->send(std::move(value)); }
  BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }
  std::size_t receiver_count() const { return state_->receivers(); }

 private:
  void reset() {
    if (auto s = std::move(state_)) s->remove_sender();
  }
  std::shared_ptr<detail::BroadcastState<T>> state_;
};

}  // namespace vel::async
