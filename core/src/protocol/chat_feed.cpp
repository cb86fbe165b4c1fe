#include "vel/protocol/chat_feed.hpp"

#include <utility>

#include "vel/protocol/session_key.hpp"

namespace vel::protocol {

bool merge_chat_deltas(ChatEvent& into, ChatEvent next) {
  const bool next_has_text = !next.delta_text.empty();
  const bool next_has_message = !next.message.is_null();
  if (!next_has_text && !next_has_message) {
    // Nothing to add: the earlier event stands, with the later sequence number.
    into.seq = next.seq;
    return true;
  }
  if (!next_has_text || next.replace) {
    // A whole message, or text that replaces everything so far: whatever came before it no
    // longer shows.
    into = std::move(next);
    return true;
  }
  // `next` extends the text.
  if (!into.delta_text.empty()) {
    into.delta_text += next.delta_text;  // `into`'s replace still says where the text starts
    into.message = std::move(next.message);
    into.usage = std::move(next.usage);
    into.seq = next.seq;
    return true;
  }
  if (into.message.is_null()) {  // `into` brought nothing
    into = std::move(next);
    return true;
  }
  // `into` is a whole message and `next` a step beyond it: only `next`'s own whole message
  // (the gateway sends the text so far with each delta) says where the two end together.
  if (!next_has_message) return false;
  next.delta_text.clear();
  next.replace = false;
  into = std::move(next);
  return true;
}

namespace detail {

bool ChatQueue::wanted_locked(const ChatEvent& ev) const {
  return !closed_ && (!run_ || ev.run_id == *run_) && (!session_ || names_session(ev.session_key, *session_));
}

void ChatQueue::push(const ChatEvent& ev) {
  async::detail::Wakes wakes;
  {
    std::lock_guard lock(mutex_);
    if (!wanted_locked(ev)) return;
    bool kept = false;
    if (queue_.size() >= backlog_ && queue_.back().run_id == ev.run_id) {
      ChatEvent& tail = queue_.back();
      // The run's end is queued: nothing after it is ever read.
      if (is_terminal(tail.state)) return;
      if (ev.state == ChatEventState::Delta && merge_chat_deltas(tail, ev)) {
        ++merged_;
        kept = true;
      }
    }
    if (!kept) queue_.push_back(ev);
    release_all_locked(wakes);
  }
  wakes.run();
}

std::optional<std::expected<ChatEvent, ChatFeedError>> ChatQueue::try_pop() {
  std::lock_guard lock(mutex_);
  if (!queue_.empty()) {
    ChatEvent ev = std::move(queue_.front());
    queue_.pop_front();
    return std::expected<ChatEvent, ChatFeedError>(std::move(ev));
  }
  if (closed_) return std::expected<ChatEvent, ChatFeedError>(std::unexpected(ChatFeedError::closed));
  return std::nullopt;
}

void ChatQueue::only_run(std::string run_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(queue_, [&](const ChatEvent& ev) { return ev.run_id != run_id; });
  run_ = std::move(run_id);
}

void ChatQueue::only_session(std::string session_key) {
  std::lock_guard lock(mutex_);
  std::erase_if(queue_, [&](const ChatEvent& ev) { return !names_session(ev.session_key, session_key); });
  session_ = std::move(session_key);
}

void ChatQueue::close() {
  async::detail::Wakes wakes;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    release_all_locked(wakes);
  }
  wakes.run();
}

std::uint64_t ChatQueue::merged() const {
  std::lock_guard lock(mutex_);
  return merged_;
}

std::size_t ChatQueue::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool ChatQueue::arm_locked(const std::shared_ptr<async::detail::WaitNode>& node) {
  if (closed_ || !queue_.empty()) return true;
  link_locked(node);
  return false;
}

}  // namespace detail

void ChatFeed::send(const ChatEvent& ev) const {
  std::vector<std::shared_ptr<detail::ChatQueue>> live;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    live.reserve(state_->queues.size());
    std::erase_if(state_->queues, [&](const std::weak_ptr<detail::ChatQueue>& w) {
      auto q = w.lock();
      if (!q) return true;  // the subscription is gone
      live.push_back(std::move(q));
      return false;
    });
  }
  // Outside the feed's lock: a subscription's queue is its own. The worker is the only sender,
  // so the events still reach every queue in the order they were sent.
  for (const auto& q : live) q->push(ev);
}

ChatSubscription ChatFeed::subscribe() const {
  auto q = std::make_shared<detail::ChatQueue>(state_->backlog);
  std::lock_guard lock(state_->mutex);
  if (state_->closed)
    q->close();
  else
    state_->queues.push_back(q);
  return ChatSubscription(std::move(q));
}

void ChatFeed::close() const {
  std::vector<std::weak_ptr<detail::ChatQueue>> queues;
  {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    queues = std::exchange(state_->queues, {});
  }
  for (const auto& w : queues)
    if (auto q = w.lock()) q->close();
}

}  // namespace vel::protocol
