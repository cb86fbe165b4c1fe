#include "vel/dispatch/page_events.hpp"

#include <utility>

#include "vel/client/json.hpp"

namespace vel::dispatch {
namespace {

namespace asio = boost::asio;

// The event with its payload written out; the error when the payload is not UTF-8.
Result<PageEvent> written(std::string name, const nlohmann::ordered_json& payload) {
  auto text = json::dump(payload);
  if (!text) return fail(json_error_to_core(text.error()));
  return PageEvent{std::move(name), std::move(*text)};
}

}  // namespace

PageEventQueue::PageEventQueue(PageEventHooks hooks, std::size_t capacity)
    : hooks_(std::move(hooks)), capacity_(capacity == 0 ? 1 : capacity) {}

VoidResult PageEventQueue::emit(std::string_view name, nlohmann::ordered_json payload) {
  auto event = written(std::string(name), payload);
  if (!event) return fail(std::move(event.error()));
  if (on_page_thread()) {
    push_on_page_thread(std::move(*event));
    return {};
  }
  std::unique_lock lock(mu_);
  if (queue_.size() >= capacity_) {
    ++waiting_;
    room_cv_.wait(lock, [&] { return queue_.size() < capacity_; });
    --waiting_;
  }
  push_locked(*event);
  return {};
}

asio::awaitable<VoidResult> PageEventQueue::send(std::string name, nlohmann::ordered_json payload) {
  // A coroutine driven on the page thread (a synchronous command's) cannot wait for the page.
  if (on_page_thread()) co_return emit(name, std::move(payload));
  auto event = written(std::move(name), payload);
  if (!event) co_return fail(std::move(event.error()));
  for (;;) {
    auto room = room_.prepare();  // before the check, so a drain in between is not missed
    if (try_push(*event)) co_return VoidResult{};
    struct Waiting {
      PageEventQueue& q;
      explicit Waiting(PageEventQueue& queue) : q(queue) {
        std::lock_guard lock(q.mu_);
        ++q.waiting_;
      }
      ~Waiting() {
        std::lock_guard lock(q.mu_);
        --q.waiting_;
      }
    } waiting(*this);
    co_await room.wait();
  }
}

bool PageEventQueue::try_push(PageEvent& event) {
  std::lock_guard lock(mu_);
  if (queue_.size() >= capacity_) return false;
  push_locked(event);
  return true;
}

void PageEventQueue::push_locked(PageEvent& event) {
  queue_.push_back(std::move(event));
  if (drain_pending_) return;
  drain_pending_ = true;
  // Scheduled under the lock: an emitter that finds the drain pending returns only after the
  // drain is queued on the page thread, so whatever it posts there next comes after it.
  if (hooks_.wake) hooks_.wake([self = weak_from_this()] {
      if (auto q = self.lock()) q->drain();
    });
}

void PageEventQueue::push_on_page_thread(PageEvent event) {
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (queue_.size() < capacity_) {
        push_locked(event);
        return;
      }
    }
    drain();
  }
}

void PageEventQueue::drain() {
  std::deque<PageEvent> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(queue_);
    drain_pending_ = false;
  }
  if (hooks_.deliver)
    for (const PageEvent& e : batch) hooks_.deliver(e);
  room_cv_.notify_all();
  room_.notify_waiters();
}

std::size_t PageEventQueue::queued() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

std::size_t PageEventQueue::waiting() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

}  // namespace vel::dispatch
