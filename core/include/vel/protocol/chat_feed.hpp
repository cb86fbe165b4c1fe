#pragma once

// The chat events of one connection, handed from its worker to the chat runs that follow them.
//
//   ChatFeed feed(256);                      // the worker's
//   auto sub = feed.subscribe();             // before chat.send goes out
//   sub.only_run(run_id);                    // once the reply names the run
//   feed.send(event);                        // never waits, never loses a run's text
//   auto next = co_await sub.recv_for(2s);   // an event, or ChatFeedError
//
// Each subscription keeps its own queue, so a run that falls behind (its page is slow) holds up
// nobody: the worker's send only appends, and the gateway's reader goes on for every other
// conversation. What a lagging run gets instead of losses is a bound: once its queue holds
// `backlog` events, a new delta is merged into the delta at the queue's tail (merge_chat_deltas),
// so its text stays whole and in order and the queue stops growing. Events after the run's end
// are never read, and are not kept once the end is queued at the bound. The bound holds for the
// events of the subscription's run once only_run() named it; before that (the round trip of
// chat.send) the events of other runs are kept too.
//
// When the worker ends, however it ends, it closes the feed: subscriptions get what is queued,
// then `closed`. So a run can wait for its next event without a deadline.
// Sends and receives may come from different threads.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "vel/async/detail/wait_queue.hpp"
#include "vel/protocol/chat_event.hpp"

namespace vel::protocol {

enum class ChatFeedError {
  closed,     // the connection's worker has ended and everything queued has been read
  timed_out,  // recv_for ran out of time
};

inline std::ostream& operator<<(std::ostream& os, ChatFeedError e) {
  return os << (e == ChatFeedError::closed ? "closed" : "timed out");
}

// Folds delta `next` into delta `into`, both of one run, so that the run's text (and the page's)
// ends where the two one after the other would have left it. False when the pair cannot be
// expressed as one event (a delta without a message after a whole-message one); `into` is then
// unchanged. The merged event takes the later one's other fields (seq, message, usage).
bool merge_chat_deltas(ChatEvent& into, ChatEvent next);

namespace detail {

class ChatQueue final : public async::detail::WaitOwner {
 public:
  explicit ChatQueue(std::size_t backlog) : backlog_(backlog == 0 ? 1 : backlog) {}

  void push(const ChatEvent& ev);
  // The next event, `closed`, or nothing yet.
  std::optional<std::expected<ChatEvent, ChatFeedError>> try_pop();
  void only_run(std::string run_id);
  void only_session(std::string session_key);
  void close();
  std::uint64_t merged() const;
  std::size_t queued() const;

 protected:
  bool arm_locked(const std::shared_ptr<async::detail::WaitNode>& node) override;

 private:
  bool wanted_locked(const ChatEvent& ev) const;

  const std::size_t backlog_;
  std::deque<ChatEvent> queue_;
  std::optional<std::string> run_;
  std::optional<std::string> session_;
  std::uint64_t merged_ = 0;
  bool closed_ = false;
};

struct ChatFeedState {
  explicit ChatFeedState(std::size_t b) : backlog(b) {}
  const std::size_t backlog;
  std::mutex mutex;
  std::vector<std::weak_ptr<ChatQueue>> queues;
  bool closed = false;
};

}  // namespace detail

class ChatSubscription {
 public:
  using Result = std::expected<ChatEvent, ChatFeedError>;

  ChatSubscription(ChatSubscription&&) noexcept = default;
  ChatSubscription& operator=(ChatSubscription&&) noexcept = default;
  ChatSubscription(const ChatSubscription&) = delete;
  ChatSubscription& operator=(const ChatSubscription&) = delete;

  // From now on only the events of `run_id` are kept; those of other runs already queued go.
  void only_run(std::string run_id) { queue_->only_run(std::move(run_id)); }
  // From now on only the events of the session we address as `session_key` are kept, of
  // whichever run (protocol::names_session); those of other sessions already queued go.
  void only_session(std::string session_key) { queue_->only_session(std::move(session_key)); }

  // The next event, `closed`, or `timed_out` at the deadline. Throws asio's operation_aborted
  // only when cancelled (nothing is taken then).
  boost::asio::awaitable<Result> recv_for(std::chrono::steady_clock::duration timeout) {
    return receive(std::chrono::steady_clock::now() + timeout);
  }
  boost::asio::awaitable<Result> recv_until(std::chrono::steady_clock::time_point deadline) {
    return receive(deadline);
  }
  // The same without a deadline: an event or `closed`. No timer is armed for the wait, so an
  // event that finds its run waiting costs one push onto the run's executor and nothing else.
  boost::asio::awaitable<Result> recv() { return receive(std::nullopt); }

  // How many deltas were merged into others because this subscription was at its bound.
  std::uint64_t merged() const { return queue_->merged(); }
  // How many events wait to be read.
  std::size_t queued() const { return queue_->queued(); }

 private:
  friend class ChatFeed;
  explicit ChatSubscription(std::shared_ptr<detail::ChatQueue> q) : queue_(std::move(q)) {}

  boost::asio::awaitable<Result> receive(std::optional<std::chrono::steady_clock::time_point> deadline) {
    namespace asio = boost::asio;
    for (;;) {
      if (auto r = queue_->try_pop()) co_return std::move(*r);
      auto node = std::make_shared<async::detail::WaitNode>();
      // Named first: g++ 12 mishandles a co_await nested in another co_await's operands.
      const auto executor = co_await asio::this_coro::executor;
      auto [ec] = co_await async::detail::async_park(queue_, node, deadline, executor,
                                                     asio::as_tuple(asio::use_awaitable));
      if (ec == asio::error::timed_out) co_return std::unexpected(ChatFeedError::timed_out);
      if (ec) throw boost::system::system_error(ec, "ChatSubscription::recv");
    }
  }

  std::shared_ptr<detail::ChatQueue> queue_;
};

// The sending side; copies share the feed (the worker sends, the connection subscribes).
class ChatFeed {
 public:
  // `backlog`: the events a subscription queues before it merges deltas.
  explicit ChatFeed(std::size_t backlog) : state_(std::make_shared<detail::ChatFeedState>(backlog)) {}

  // Appends `ev` to every subscription that wants it. Never waits.
  void send(const ChatEvent& ev) const;
  // Every event sent from now on; closed at once when the feed is.
  ChatSubscription subscribe() const;
  // No more events: subscriptions read what they have, then `closed`.
  void close() const;

 private:
  std::shared_ptr<detail::ChatFeedState> state_;
};

}  // namespace vel::protocol
