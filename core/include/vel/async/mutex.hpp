#pragma once

// A mutex for coroutines: `auto guard = co_await m.lock();` suspends (never spins, never blocks
// the thread) until the mutex is ours. Waiters are served strictly in the order they started
// waiting: unlock hands the mutex straight to the first waiter, so a newcomer cannot barge in.
// Safe to use from coroutines on several io_context threads at once.
//
// A lock() that is cancelled while it waits (for instance the losing side of `||`) leaves the
// queue and takes no one's turn. If the mutex was handed over in the same instant, the lock
// completes instead and the guard it returns releases it as usual.

#include <cstddef>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

namespace vel::async {

namespace detail {
class MutexState;
}

class MutexGuard {
 public:
  MutexGuard() = default;
  MutexGuard(MutexGuard&&) noexcept = default;
  MutexGuard& operator=(MutexGuard&& other) noexcept;
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;
  ~MutexGuard();

  bool owns_lock() const { return state_ != nullptr; }
  explicit operator bool() const { return owns_lock(); }
  // Releases early; the destructor then does nothing.
  void unlock();

 private:
  friend class AsyncMutex;
  explicit MutexGuard(std::shared_ptr<detail::MutexState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::MutexState> state_;
};

class AsyncMutex {
 public:
  AsyncMutex();
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;
  ~AsyncMutex();

  // Waits for the mutex. Throws only asio's operation_aborted, when cancelled while waiting.
  boost::asio::awaitable<MutexGuard> lock();
  // The mutex if it is free and no one is waiting for it.
  std::optional<MutexGuard> try_lock();

  bool is_locked() const;
  // How many coroutines are waiting.
  std::size_t waiting() const;

 private:
  std::shared_ptr<detail::MutexState> state_;
};

}  // namespace vel::async
