#pragma once

// A wake-up signal that cannot be lost between "check the condition" and "wait".
//
// The shape is register, check, wait:
//
//   auto w = state_changed.prepare();   // registered from here on
//   if (run_finished()) co_return;      // the condition, checked after registering
//   co_await w.wait();                  // returns at once if a notify landed since prepare()
//
// notify_one() wakes the longest-registered waiter; with none registered it stores one permit
// (permits do not add up), which the next prepare() takes. notify_waiters() wakes every waiter
// registered at that moment and stores nothing. A registered waiter that is not yet parked in
// wait() still counts: the notification is kept on it until it waits.
//
// A Notified that received a notify_one() and is destroyed without handing it to a wait() passes
// it on to the next registered waiter (or back as the permit), so an abandoned waiter never
// swallows a wake-up meant for someone. Safe from several io_context threads.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

namespace vel::async {

namespace detail {
class NotifyState;
struct NotifyNode;
}  // namespace detail

class Notified {
 public:
  Notified() = default;
  Notified(Notified&&) noexcept = default;
  Notified& operator=(Notified&& other) noexcept;
  Notified(const Notified&) = delete;
  Notified& operator=(const Notified&) = delete;
  ~Notified();

  // Waits for a notification; returns at once if one landed since prepare(). Throws asio's
  // operation_aborted only when cancelled, and the notification then stays on this object.
  boost::asio::awaitable<void> wait();
  // The same with a deadline: true when notified, false when the time ran out. The registration
  // stays after a timeout, so a later wait() still sees a notification that lands in between.
  boost::asio::awaitable<bool> wait_until(std::chrono::steady_clock::time_point deadline);
  boost::asio::awaitable<bool> wait_for(std::chrono::steady_clock::duration timeout);

  // Whether a notification has reached this waiter (without waiting). Once notified, a Notified
  // stays notified: take a fresh one from prepare() for the next round.
  bool notified() const;

 private:
  friend class Notifier;
  Notified(std::shared_ptr<detail::NotifyState> state, std::shared_ptr<detail::NotifyNode> node);
  boost::asio::awaitable<bool> park(std::optional<std::chrono::steady_clock::time_point> deadline);
  void release();

  std::shared_ptr<detail::NotifyState> state_;
  std::shared_ptr<detail::NotifyNode> node_;
};

class Notifier {
 public:
  Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  ~Notifier();

  // Registers a waiter now; check the condition after this and then wait on the result.
  [[nodiscard]] Notified prepare();
  // prepare() and wait() in one, for when there is no condition to check in between.
  boost::asio::awaitable<void> wait();

  void notify_one();
  void notify_waiters();

  // Registered waiters (parked or not), for diagnostics and tests.
  std::size_t registered() const;

 private:
  std::shared_ptr<detail::NotifyState> state_;
};

}  // namespace vel::async
