#pragma once

// Racing an awaitable against a deadline.
//
//   auto r = co_await with_timeout(conn.request(frame), 30s);
//   if (!r) co_return fail(timeout_error("request"));   // r.error() is TimedOut
//
// The operation and a timer run side by side; whichever finishes first cancels the other, and
// with_timeout returns only after both have finished, so nothing of the loser is left running.
// If the operation produced its result anyway (it completed in the same instant the deadline
// fired and did not notice the cancellation), that result is returned rather than thrown away:
// a received value or a delivered send is never reported as a timeout.
//
// The race runs in a coroutine of its own on a fresh strand over the caller's executor. The
// io_context runs on several threads, and Asio 1.81's parallel group (which `||` uses too) is only
// safe there when its launch, its operations' completions and its cancellation signals are
// serialised: at the end of the launch it emits cancellations and touches the caller's
// cancellation slot, and without a strand the operations may by then have completed on another
// thread and the caller resumed. A strand over the caller's executor also keeps whatever
// serialisation the caller had.
//
// NEVER wrap an operation that must not be cancelled. A Beast websocket read is one: cancelling
// it tears down the stream. The connection keeps one reader that is never cancelled; put a
// deadline on what waits for its results (a oneshot's recv_for, a broadcast's recv_for) instead.
// The same goes for a raw `a || b`: it cancels the loser too, and outside a strand it is not safe
// on a multi-threaded io_context.

#include <chrono>
#include <exception>
#include <expected>
#include <optional>
#include <ostream>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vel::async {

struct TimedOut {
  bool operator==(const TimedOut&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, TimedOut) { return os << "timed out"; }

namespace detail {
// A fresh strand over `ex` for one race.
boost::asio::any_io_executor make_race_strand(const boost::asio::any_io_executor& ex);

// Lets co_spawn report "no value" for T that cannot be default-constructed.
template <class T>
boost::asio::awaitable<std::optional<T>> as_optional(boost::asio::awaitable<T> op) {
  co_return co_await std::move(op);
}

// Gives a void operation a value, so that one race serves both.
inline boost::asio::awaitable<bool> as_void_marker(boost::asio::awaitable<void> op) {
  co_await std::move(op);
  co_return true;
}

// Runs on the race's strand: the operation, the timer and the group's launch all go through it.
template <class T>
boost::asio::awaitable<std::expected<std::optional<T>, TimedOut>> race_deadline(
    boost::asio::awaitable<T> op, std::chrono::steady_clock::time_point deadline) {
  namespace asio = boost::asio;
  auto strand = co_await asio::this_coro::executor;
  asio::steady_timer timer(strand, deadline);
  auto group = asio::experimental::make_parallel_group(asio::co_spawn(strand, as_optional(std::move(op)), asio::deferred),
                                                       timer.async_wait(asio::deferred));
  auto [order, ex, value, timer_ec] =
      co_await std::move(group).async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (!ex) co_return std::move(value);  // a result, even if the deadline came first
  // The deadline really passed (the timer was not cancelled) and came first: the operation's
  // exception is its cancellation. Otherwise it failed on its own, or the caller was cancelled.
  if (order[0] == 1 && !timer_ec) co_return std::unexpected(TimedOut{});
  std::rethrow_exception(ex);
}

}  // namespace detail

// The operation's result, or TimedOut if the deadline came first. Exceptions of the operation
// (other than its own cancellation by the deadline) are rethrown.
template <class T>
boost::asio::awaitable<std::expected<T, TimedOut>> with_deadline(boost::asio::awaitable<T> op,
                                                                 std::chrono::steady_clock::time_point deadline) {
  namespace asio = boost::asio;
  auto strand = detail::make_race_strand(co_await asio::this_coro::executor);
  if constexpr (std::is_void_v<T>) {
    auto r = co_await asio::co_spawn(strand, detail::race_deadline(detail::as_void_marker(std::move(op)), deadline),
                                     asio::use_awaitable);
    if (!r) co_return std::unexpected(r.error());
    co_return std::expected<void, TimedOut>();
  } else {
    auto r = co_await asio::co_spawn(strand, detail::race_deadline(std::move(op), deadline), asio::use_awaitable);
    if (!r) co_return std::unexpected(r.error());
    co_return std::expected<T, TimedOut>(std::move(**r));
  }
}

template <class T>
boost::asio::awaitable<std::expected<T, TimedOut>> with_timeout(boost::asio::awaitable<T> op,
                                                                std::chrono::steady_clock::duration timeout) {
  return with_deadline(std::move(op), std::chrono::steady_clock::now() + timeout);
}

// Suspends the calling coroutine for `d`.
inline boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

}  // namespace vel::async
