#pragma once

// A value that can only be reached while its lock is held:
//   auto slot = co_await client.connection.lock();   // Locked<T>
//   if (*slot) …; *slot = conn;                       // released when `slot` goes away
// and the same for a reader/writer lock (RwLocked<T>: read() gives const access).

#include <utility>

#include <boost/asio/awaitable.hpp>

#include "vel/async/mutex.hpp"
#include "vel/async/rw_lock.hpp"

namespace vel::async {

template <class T, class Guard, class Ref>
class LockedRef {
 public:
  LockedRef(Guard g, Ref* v) : guard_(std::move(g)), value_(v) {}
  Ref& operator*() const { return *value_; }
  Ref* operator->() const { return value_; }

 private:
  Guard guard_;
  Ref* value_;
};

template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T initial) : value_(std::move(initial)) {}

  boost::asio::awaitable<LockedRef<T, MutexGuard, T>> lock() {
    auto g = co_await mutex_.lock();
    co_return LockedRef<T, MutexGuard, T>(std::move(g), &value_);
  }

 private:
  AsyncMutex mutex_;
  T value_{};
};

template <class T>
class RwLocked {
 public:
  RwLocked() = default;
  explicit RwLocked(T initial) : value_(std::move(initial)) {}

  boost::asio::awaitable<LockedRef<T, ReadGuard, const T>> read() {
    auto g = co_await lock_.read();
    co_return LockedRef<T, ReadGuard, const T>(std::move(g), &value_);
  }
  boost::asio::awaitable<LockedRef<T, WriteGuard, T>> write() {
    auto g = co_await lock_.write();
    co_return LockedRef<T, WriteGuard, T>(std::move(g), &value_);
  }

 private:
  AsyncRwLock lock_;
  T value_{};
};

}  // namespace vel::async
