/*
 * A lock for coroutines that passes from the releasing guard straight to the front waiter, so a
 * newcomer cannot slip in between. The AsyncMutex and its guards share one MutexState, which lives
 * on while a guard still holds it. lock() tries to take it at once and parks in the wait queue
 * only when that fails.
 */
#include "vel/async/mutex.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "vel/async/detail/wait_queue.hpp"

namespace vel::async {

namespace asio = boost::asio;

namespace detail {

class MutexState final : public WaitOwner {
 public:
  bool try_lock() {
    std::lock_guard lock(mutex_);
    if (locked_) return false;
    locked_ = true;
    return true;
  }

  void unlock() {
    // Filled under mutex_ but run after it is let go, so that what a wake-up sets off can take
    // mutex_ again.
    Wakes wakes;
    {
      std::lock_guard lock(mutex_);
      if (waiters_.empty()) {
        locked_ = false;
      } else {
        auto next = waiters_.front();
        release_locked(next, wakes);  // hand-over: locked_ stays true, now for `next`
      }
    }
    wakes.run();
  }

  bool is_locked() const {
    std::lock_guard lock(mutex_);
    return locked_;
  }

  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
  }

 protected:
  bool arm_locked(const std::shared_ptr<WaitNode>& node) override {
    // Free with a non-empty queue cannot happen: unlock() hands over instead of freeing.
    if (!locked_) {
      locked_ = true;
      return true;
    }
    link_locked(node);
    return false;
  }

 private:
  bool locked_ = false;
};

}  // namespace detail

MutexGuard& MutexGuard::operator=(MutexGuard&& other) noexcept {
  if (this != &other) {
    // The lock held so far goes first, or overwriting state_ would leave it locked for good.
    unlock();
    state_ = std::move(other.state_);
  }
  return *this;
}

MutexGuard::~MutexGuard() { unlock(); }

void MutexGuard::unlock() {
  // Moving state_ out makes a second unlock(), or the destructor after one, do nothing.
  if (auto s = std::move(state_)) s->unlock();
}

AsyncMutex::AsyncMutex() : state_(std::make_shared<detail::MutexState>()) {}
AsyncMutex::~AsyncMutex() = default;

asio::awaitable<MutexGuard> AsyncMutex::lock() {
  if (state_->try_lock()) co_return MutexGuard(state_);
  auto node = std::make_shared<detail::WaitNode>();
  // Named first: g++ 12 mishandles a co_await nested in another co_await's operands.
  const auto executor = co_await asio::this_coro::executor;
  auto [ec] = co_await detail::async_park(state_, node, std::nullopt, executor,
                                          asio::as_tuple(asio::use_awaitable));
  if (ec) throw boost::system::system_error(ec, "AsyncMutex::lock");
  // No second try_lock(): the lock is already ours, taken in arm_locked() or handed over with
  // locked_ still true.
  co_return MutexGuard(state_);
}

std::optional<MutexGuard> AsyncMutex::try_lock() {
  if (!state_->try_lock()) return std::nullopt;
  return MutexGuard(state_);
}

bool AsyncMutex::is_locked() const { return state_->is_locked(); }
std::size_t AsyncMutex::waiting() const { return state_->waiting(); }

}  // namespace vel::async
