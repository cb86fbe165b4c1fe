#include "vel/async/detail/wait_queue.hpp"

#include <boost/asio/error.hpp>

namespace vel::async::detail {

namespace asio = boost::asio;

namespace {

// Lives in the waiting coroutine's cancellation slot. It holds the node (so a stale hook can
// never hit a recycled node) and only a weak reference to the owner.
class CancelHook {
 public:
  CancelHook(std::weak_ptr<WaitOwner> owner, std::shared_ptr<WaitNode> node, std::uint64_t wait_id)
      : owner_(std::move(owner)), node_(std::move(node)), wait_id_(wait_id) {}

  void operator()(asio::cancellation_type_t type) {
    if ((type & (asio::cancellation_type::terminal | asio::cancellation_type::partial |
                 asio::cancellation_type::total)) == asio::cancellation_type::none)
      return;
    if (auto owner = owner_.lock()) owner->give_up(node_, wait_id_, asio::error::operation_aborted);
  }

 private:
  std::weak_ptr<WaitOwner> owner_;
  std::shared_ptr<WaitNode> node_;
  std::uint64_t wait_id_;
};

}  // namespace

void WaitOwner::park(std::unique_ptr<PendingHandler> h, asio::cancellation_slot slot,
                     const std::shared_ptr<WaitNode>& node, std::optional<Clock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  if (arm_locked(node)) {
    lock.unlock();
    h->post({});
    return;
  }
  const std::uint64_t id = ++node->wait_id;
  if (deadline) {
    // The timer is only touched under mutex_ (started here, cancelled in release_locked and
    // give_up), so it needs no strand of its own.
    node->deadline.emplace(h->executor(), *deadline);
    node->deadline->async_wait([weak = weak_from_this(), node, id](error_code ec) {
      if (ec == asio::error::operation_aborted) return;
      if (auto owner = weak.lock()) owner->give_up(node, id, asio::error::timed_out);
    });
  }
  node->handler = std::move(h);
  // Installed before the lock is released: once it is, a release may resume the coroutine on
  // another thread, and the slot then belongs to that coroutine's next operation.
  if (slot.is_connected()) slot.template emplace<CancelHook>(weak_from_this(), node, id);
}

void WaitOwner::give_up(const std::shared_ptr<WaitNode>& node, std::uint64_t wait_id, error_code ec) {
  Wakes wakes;
  {
    std::lock_guard lock(mutex_);
    if (!node->handler || node->wait_id != wait_id) return;  // already released
    if (node->deadline) node->deadline->cancel();
    wakes.add(std::move(node->handler), ec);
    abandon_locked(node, wakes);
  }
  wakes.run();
}

void WaitOwner::abandon_locked(const std::shared_ptr<WaitNode>& node, Wakes&) { unlink_locked(node); }

void WaitOwner::link_locked(const std::shared_ptr<WaitNode>& node) {
  if (node->queued) return;
  node->pos = waiters_.insert(waiters_.end(), node);
  node->queued = true;
}

void WaitOwner::unlink_locked(const std::shared_ptr<WaitNode>& node) {
  if (!node->queued) return;
  waiters_.erase(node->pos);
  node->queued = false;
}

void WaitOwner::release_locked(const std::shared_ptr<WaitNode>& node, Wakes& wakes, error_code ec) {
  unlink_locked(node);
  if (node->deadline) node->deadline->cancel();
  if (node->handler) wakes.add(std::move(node->handler), ec);
}

void WaitOwner::release_all_locked(Wakes& wakes, error_code ec) {
  while (!waiters_.empty()) {
    auto node = waiters_.front();  // a copy: unlinking erases the list's own
    release_locked(node, wakes, ec);
  }
}

}  // namespace vel::async::detail
