#pragma once

// The parking machinery under the hand-written primitives (mutex, rw-lock, notifier, broadcast,
// oneshot). A primitive's shared state derives from WaitOwner; a coroutine that has to wait parks
// a WaitNode on it. Three things can end a parked wait, and the owner's mutex decides which one
// wins: the owner releasing the node (the thing waited for happened), the coroutine's cancellation
// slot (for instance the losing side of `||`), and an optional deadline. Whoever loses finds the
// handler gone and does nothing, so a cancelled waiter never takes a wake-up away from the others.
//
// Handlers are always posted to their own executor, never run inline under a lock, so a release
// never resumes a coroutine on the releasing thread's stack.

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

namespace vel::async::detail {

using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

// One parked completion handler, type-erased so that owners need not be templates.
class PendingHandler {
 public:
  virtual ~PendingHandler() = default;
  // Posts the handler to its own executor with `ec`. Called at most once.
  virtual void post(error_code ec) = 0;
  // The handler's executor, for the deadline timer.
  virtual boost::asio::any_io_executor executor() const = 0;
};

template <class Handler>
class PendingHandlerImpl final : public PendingHandler {
 public:
  using Executor = boost::asio::associated_executor_t<Handler, boost::asio::any_io_executor>;

  PendingHandlerImpl(Handler h, const boost::asio::any_io_executor& fallback)
      : work_(boost::asio::get_associated_executor(h, fallback)), h_(std::move(h)) {}

  void post(error_code ec) override {
    auto ex = work_.get_executor();
    boost::asio::post(ex, [h = std::move(h_), ec]() mutable { std::move(h)(ec); });
    work_.reset();
  }

  boost::asio::any_io_executor executor() const override { return work_.get_executor(); }

 private:
  // A parked coroutine is outstanding work, as a pending socket read would be.
  boost::asio::executor_work_guard<Executor> work_;
  Handler h_;
};

// A waiter's place in an owner's queue. Owners derive from it to keep their own per-waiter data.
// Every field is guarded by the owner's mutex.
struct WaitNode {
  virtual ~WaitNode() = default;

  std::unique_ptr<PendingHandler> handler;  // set while a coroutine is parked here
  std::optional<boost::asio::steady_timer> deadline;
  std::uint64_t wait_id = 0;  // tells a stale deadline or cancellation from the current wait
  bool queued = false;
  std::list<std::shared_ptr<WaitNode>>::iterator pos;
};

// Handlers taken out under the lock and posted after it is released.
class Wakes {
 public:
  void add(std::unique_ptr<PendingHandler> h, error_code ec) { items_.emplace_back(std::move(h), ec); }
  void run() {
    for (auto& [h, ec] : items_) h->post(ec);
    items_.clear();
  }

 private:
  std::vector<std::pair<std::unique_ptr<PendingHandler>, error_code>> items_;
};

class WaitOwner : public std::enable_shared_from_this<WaitOwner> {
 public:
  WaitOwner() = default;
  WaitOwner(const WaitOwner&) = delete;
  WaitOwner& operator=(const WaitOwner&) = delete;
  virtual ~WaitOwner() = default;

  // Parks `h` on `node` unless arm_locked() says the wait is already over, in which case `h` is
  // posted at once with success. A deadline ends the wait with asio::error::timed_out, the
  // cancellation slot with asio::error::operation_aborted.
  void park(std::unique_ptr<PendingHandler> h, boost::asio::cancellation_slot slot,
            const std::shared_ptr<WaitNode>& node, std::optional<Clock::time_point> deadline);

  // Ends wait `wait_id` on `node` with `ec` unless it has already ended. Cancellation and
  // deadlines land here, from any thread.
  void give_up(const std::shared_ptr<WaitNode>& node, std::uint64_t wait_id, error_code ec);

 protected:
  // Under mutex_: true when the waiter need not wait at all (the owner has already done for it
  // what it waits for); otherwise the owner makes sure `node` is queued and returns false.
  virtual bool arm_locked(const std::shared_ptr<WaitNode>& node) = 0;
  // Under mutex_: `node` stopped waiting without being released. The default takes it out of
  // the queue; owners whose grants depend on the queue re-run them here.
  virtual void abandon_locked(const std::shared_ptr<WaitNode>& node, Wakes& wakes);

  void link_locked(const std::shared_ptr<WaitNode>& node);
  void unlink_locked(const std::shared_ptr<WaitNode>& node);
  // Under mutex_: takes `node` out of the queue, stops its deadline and, if a coroutine is parked
  // on it, hands its handler to `wakes` with `ec`.
  void release_locked(const std::shared_ptr<WaitNode>& node, Wakes& wakes, error_code ec = {});
  // Under mutex_: release_locked() for every queued node, in order.
  void release_all_locked(Wakes& wakes, error_code ec = {});

  mutable std::mutex mutex_;
  std::list<std::shared_ptr<WaitNode>> waiters_;
};

template <class Handler>
std::unique_ptr<PendingHandler> make_pending(Handler&& h, const boost::asio::any_io_executor& fallback) {
  return std::make_unique<PendingHandlerImpl<std::decay_t<Handler>>>(std::forward<Handler>(h), fallback);
}

// Completion-token form of WaitOwner::park(), signature void(error_code).
template <class Token>
auto async_park(std::shared_ptr<WaitOwner> owner, std::shared_ptr<WaitNode> node,
                std::optional<Clock::time_point> deadline, boost::asio::any_io_executor fallback,
                Token&& token) {
  return boost::asio::async_initiate<Token, void(error_code)>(
      [](auto handler, std::shared_ptr<WaitOwner> owner, std::shared_ptr<WaitNode> node,
         std::optional<Clock::time_point> deadline, boost::asio::any_io_executor fallback) {
        boost::asio::cancellation_slot slot = boost::asio::get_associated_cancellation_slot(handler);
        owner->park(make_pending(std::move(handler), fallback), slot, node, deadline);
      },
      token, std::move(owner), std::move(node), deadline, std::move(fallback));
}

}  // namespace vel::async::detail
