#include "vel/async/notifier.hpp"

#include <stdexcept>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "vel/async/detail/wait_queue.hpp"

namespace vel::async {

namespace asio = boost::asio;

namespace detail {

struct NotifyNode final : WaitNode {
  bool notified = false;
  bool by_one = false;     // the notification came from notify_one() (or the permit)
  bool delivered = false;  // a wait() has returned it to its caller
};

class NotifyState final : public WaitOwner {
 public:
  std::shared_ptr<NotifyNode> prepare() {
    auto node = std::make_shared<NotifyNode>();
    std::lock_guard lock(mutex_);
    if (permit_) {
      permit_ = false;
      node->notified = true;
      node->by_one = true;
    } else {
      link_locked(node);
    }
    return node;
  }

  void notify_one() {
    Wakes wakes;
    {
      std::lock_guard lock(mutex_);
      notify_one_locked(wakes);
    }
    wakes.run();
  }

  void notify_waiters() {
    Wakes wakes;
    {
      std::lock_guard lock(mutex_);
      for (auto& w : waiters_) {
        auto& n = static_cast<NotifyNode&>(*w);
        n.notified = true;
        n.by_one = false;
      }
      release_all_locked(wakes);
    }
    wakes.run();
  }

  bool notified(const NotifyNode& node) const {
    std::lock_guard lock(mutex_);
    return node.notified;
  }

  void mark_delivered(NotifyNode& node) {
    std::lock_guard lock(mutex_);
    node.delivered = true;
  }

  // The Notified owning `node` is going away.
  void drop(const std::shared_ptr<NotifyNode>& node) {
    Wakes wakes;
    {
      std::lock_guard lock(mutex_);
      if (node->queued) {
        release_locked(node, wakes, asio::error::operation_aborted);
      } else if (node->notified && node->by_one && !node->delivered) {
        notify_one_locked(wakes);  // pass the unused wake-up on
      }
    }
    wakes.run();
  }

  std::size_t registered() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
  }

 protected:
  bool arm_locked(const std::shared_ptr<WaitNode>& node) override {
    if (static_cast<const NotifyNode&>(*node).notified) return true;
    link_locked(node);  // already queued since prepare(); kept so after a cancelled wait too
    return false;
  }

  // A wait that timed out or was cancelled stays registered: a notification that lands before
  // the next wait() is kept on the node rather than lost.
  void abandon_locked(const std::shared_ptr<WaitNode>&, Wakes&) override {}

 private:
  void notify_one_locked(Wakes& wakes) {
    if (waiters_.empty()) {
      permit_ = true;
      return;
    }
    auto next = waiters_.front();
    auto& n = static_cast<NotifyNode&>(*next);
    n.notified = true;
    n.by_one = true;
    release_locked(next, wakes);
  }

  bool permit_ = false;
};

}  // namespace detail

Notified::Notified(std::shared_ptr<detail::NotifyState> state, std::shared_ptr<detail::NotifyNode> node)
    : state_(std::move(state)), node_(std::move(node)) {}

Notified& Notified::operator=(Notified&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    node_ = std::move(other.node_);
  }
  return *this;
}

Notified::~Notified() { release(); }

void Notified::release() {
  if (state_) state_->drop(node_);
  state_.reset();
  node_.reset();
}

asio::awaitable<void> Notified::wait() { co_await park(std::nullopt); }

asio::awaitable<bool> Notified::wait_until(std::chrono::steady_clock::time_point deadline) {
  co_return co_await park(deadline);
}

asio::awaitable<bool> Notified::wait_for(std::chrono::steady_clock::duration timeout) {
  co_return co_await park(std::chrono::steady_clock::now() + timeout);
}

asio::awaitable<bool> Notified::park(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!state_) throw std::logic_error("wait on an empty Notified");
  // Named first: g++ 12 mishandles a co_await nested in another co_await's operands.
  const auto executor = co_await asio::this_coro::executor;
  auto [ec] = co_await detail::async_park(state_, node_, deadline, executor,
                                          asio::as_tuple(asio::use_awaitable));
  if (ec == asio::error::timed_out) co_return false;
  if (ec) throw boost::system::system_error(ec, "Notified::wait");
  // Woken, but cancelled in the same instant (say, the losing side of `||`): our caller will
  // never see this notification, so leave it on the node for a later wait() or for drop().
  auto cs = co_await asio::this_coro::cancellation_state;
  if (cs.cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted, "Notified::wait");
  state_->mark_delivered(*node_);
  co_return true;
}

bool Notified::notified() const { return state_ && state_->notified(*node_); }

Notifier::Notifier() : state_(std::make_shared<detail::NotifyState>()) {}
Notifier::~Notifier() = default;

Notified Notifier::prepare() { return Notified(state_, state_->prepare()); }

asio::awaitable<void> Notifier::wait() {
  auto w = prepare();
  co_await w.wait();
}

void Notifier::notify_one() { state_->notify_one(); }
void Notifier::notify_waiters() { state_->notify_waiters(); }
std::size_t Notifier::registered() const { return state_->registered(); }

}  // namespace vel::async
