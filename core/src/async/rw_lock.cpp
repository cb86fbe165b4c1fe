/*
 * A reader-writer lock for coroutines that serves waiters in arrival order. A free lock is taken
 * at once under the state's mutex; otherwise the coroutine parks a node in the queue. A later
 * release or an abandoned wait then grants the lock on that node's behalf before waking it, so a
 * resumed waiter already owns its share and only wraps it in a guard.
 */
#include "vel/async/rw_lock.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "vel/async/detail/wait_queue.hpp"

namespace vel::async {

namespace asio = boost::asio;

namespace detail {

struct RwNode final : WaitNode {
  explicit RwNode(bool w) : writer(w) {}
  bool writer;
};

class RwState final : public WaitOwner {
 public:
  bool try_acquire(bool writer) {
    std::lock_guard lock(mutex_);
    return acquire_locked(writer);
  }

  void release(bool writer) {
    // Wake-ups are collected under the mutex and run after it is dropped, so a resumed coroutine
    // can call back into this lock without meeting a held mutex.
    Wakes wakes;
    {
      std::lock_guard lock(mutex_);
      if (writer)
        writer_ = false;
      else
        --readers_;
      // With two readers inside, the first release leaves readers_ at 1 and a queued writer stays
      // put; the second brings it to 0 and lets the writer in.
      grant_locked(wakes);
    }
    wakes.run();
  }

  std::size_t readers() const {
    std::lock_guard lock(mutex_);
    return readers_;
  }
  bool is_write_locked() const {
    std::lock_guard lock(mutex_);
    return writer_;
  }
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
  }

 protected:
  bool arm_locked(const std::shared_ptr<WaitNode>& node) override {
    // Tried again under the mutex, because the lock may have been freed since try_acquire failed;
    // queueing regardless could leave a node that no later release wakes.
    if (acquire_locked(static_cast<const RwNode&>(*node).writer)) return true;
    link_locked(node);
    return false;
  }

  void abandon_locked(const std::shared_ptr<WaitNode>& node, Wakes& wakes) override {
    unlink_locked(node);
    grant_locked(wakes);  // a writer that gave up may have been holding readers back
  }

 private:
  // Only when no one waits, so a newcomer never overtakes the queue.
  bool acquire_locked(bool writer) {
    if (!waiters_.empty() || writer_) return false;
    if (writer) {
      if (readers_ != 0) return false;
      writer_ = true;
    } else {
      ++readers_;
    }
    return true;
  }

  // Lets in, from the head of the queue, one writer or a run of readers.
  void grant_locked(Wakes& wakes) {
    // With R R W R queued on a free lock, both leading readers enter, the writer stops the loop
    // because readers_ is 2, and the last reader stays behind it.
    while (!waiters_.empty() && !writer_) {
      auto next = waiters_.front();
      if (static_cast<const RwNode&>(*next).writer) {
        if (readers_ != 0) return;
        writer_ = true;
        release_locked(next, wakes);
        return;
      }
      ++readers_;
      release_locked(next, wakes);
    }
  }

  // Never above 0 while writer_ is true; both are guarded by mutex_.
  std::size_t readers_ = 0;
  bool writer_ = false;
};

}  // namespace detail

namespace {
asio::awaitable<void> wait_turn(std::shared_ptr<detail::RwState> state, bool writer) {
  auto node = std::make_shared<detail::RwNode>(writer);
  // Named first: g++ 12 mishandles a co_await nested in another co_await's operands.
  const auto executor = co_await asio::this_coro::executor;
  auto [ec] = co_await detail::async_park(std::move(state), std::move(node), std::nullopt, executor,
                                          asio::as_tuple(asio::use_awaitable));
  // A wait that ends in an error was never granted the lock, so there is nothing to release.
  if (ec) throw boost::system::system_error(ec, writer ? "AsyncRwLock::write" : "AsyncRwLock::read");
}
}  // namespace

ReadGuard& ReadGuard::operator=(ReadGuard&& other) noexcept {
  if (this != &other) {
    unlock();
    state_ = std::move(other.state_);
  }
  return *this;
}
ReadGuard::~ReadGuard() { unlock(); }
void ReadGuard::unlock() {
  // Moving the pointer out empties the guard first, so a second unlock, or the destructor after an
  // explicit one, does nothing.
  if (auto s = std::move(state_)) s->release(false);
}

WriteGuard& WriteGuard::operator=(WriteGuard&& other) noexcept {
  if (this != &other) {
    unlock();
    state_ = std::move(other.state_);
  }
  return *this;
}
WriteGuard::~WriteGuard() { unlock(); }
void WriteGuard::unlock() {
  if (auto s = std::move(state_)) s->release(true);
}

AsyncRwLock::AsyncRwLock() : state_(std::make_shared<detail::RwState>()) {}
AsyncRwLock::~AsyncRwLock() = default;

asio::awaitable<ReadGuard> AsyncRwLock::read() {
  if (!state_->try_acquire(false)) co_await wait_turn(state_, false);
  co_return ReadGuard(state_);
}

asio::awaitable<WriteGuard> AsyncRwLock::write() {
  if (!state_->try_acquire(true)) co_await wait_turn(state_, true);
  co_return WriteGuard(state_);
}

std::optional<ReadGuard> AsyncRwLock::try_read() {
  if (!state_->try_acquire(false)) return std::nullopt;
  return ReadGuard(state_);
}

std::optional<WriteGuard> AsyncRwLock::try_write() {
  if (!state_->try_acquire(true)) return std::nullopt;
  return WriteGuard(state_);
}

std::size_t AsyncRwLock::readers() const { return state_->readers(); }
bool AsyncRwLock::is_write_locked() const { return state_->is_write_locked(); }
std::size_t AsyncRwLock::waiting() const { return state_->waiting(); }

}  // namespace vel::async
