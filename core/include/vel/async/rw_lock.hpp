#pragma once

// A reader/writer lock for coroutines. Readers share it, a writer has it alone. Waiters are
// served in arrival order: a reader that arrives while a writer waits queues behind that writer
// (so a stream of readers cannot starve writers), and when the lock frees, the run of readers at
// the head of the queue enters together. Safe to use from several io_context threads.
//
// A waiter that is cancelled leaves the queue; if it was a writer holding back readers behind
// it, those readers are let in at once.

#include <cstddef>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

namespace vel::async {

namespace detail {
class RwState;
}

class ReadGuard {
 public:
  ReadGuard() = default;
  ReadGuard(ReadGuard&&) noexcept = default;
  ReadGuard& operator=(ReadGuard&& other) noexcept;
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;
  ~ReadGuard();

  bool owns_lock() const { return state_ != nullptr; }
  explicit operator bool() const { return owns_lock(); }
  void unlock();

 private:
  friend class AsyncRwLock;
  explicit ReadGuard(std::shared_ptr<detail::RwState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::RwState> state_;
};

class WriteGuard {
 public:
  WriteGuard() = default;
  WriteGuard(WriteGuard&&) noexcept = default;
  WriteGuard& operator=(WriteGuard&& other) noexcept;
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;
  ~WriteGuard();

  bool owns_lock() const { return state_ != nullptr; }
  explicit operator bool() const { return owns_lock(); }
  void unlock();

 private:
  friend class AsyncRwLock;
  explicit WriteGuard(std::shared_ptr<detail::RwState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::RwState> state_;
};

class AsyncRwLock {
 public:
  AsyncRwLock();
  AsyncRwLock(const AsyncRwLock&) = delete;
  AsyncRwLock& operator=(const AsyncRwLock&) = delete;
  ~AsyncRwLock();

  // Shared access. Throws only asio's operation_aborted, when cancelled while waiting.
  boost::asio::awaitable<ReadGuard> read();
  // Exclusive access. Throws only asio's operation_aborted, when cancelled while waiting.
  boost::asio::awaitable<WriteGuard> write();

  // Immediate access when it can be had without overtaking a waiter.
  std::optional<ReadGuard> try_read();
  std::optional<WriteGuard> try_write();

  std::size_t readers() const;
  bool is_write_locked() const;
  std::size_t waiting() const;

 private:
  std::shared_ptr<detail::RwState> state_;
};

}  // namespace vel::async
