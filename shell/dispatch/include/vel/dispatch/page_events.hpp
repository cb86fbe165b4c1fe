#pragma once

// Events on their way to the page. Commands emit them from any thread; the page takes them on
// its own thread (the GTK main thread) in the order they were emitted.
//
//   auto events = std::make_shared<PageEventQueue>(PageEventHooks{
//       .wake = [](std::function<void()> drain) { on_main_thread(std::move(drain)); },
//       .on_page_thread = [] { return g_main_context_is_owner(g_main_context_default()); },
//       .deliver = [](const PageEvent& e) { window->emit(e.name, e.payload_json); }});
//
// At most `capacity` events wait. When the queue is full an emitter waits for room: emit()
// blocks its thread, send() suspends its coroutine. Nothing is dropped and nothing grows
// without limit: a page thread that has stalled holds the emitters back, so a chat run's
// forwarder stops taking from the run's own bounded channel, that channel fills, and the run
// sees the stall and stops forwarding (its "host event receiver stalled" warning). On the page
// thread itself an emit never waits (it would wait for itself): it hands over what is queued
// first.
//
// The page thread is woken once per batch, not once per event: the first event that finds no
// drain pending calls `wake`, and that drain hands over everything queued by the time it runs.
// A drain scheduled before a command's answer is posted delivers the events emitted before it,
// so the page sees an event before the answer of the call that emitted it.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/async/notifier.hpp"
#include "vel/commands/events.hpp"

namespace vel::dispatch {

struct PageEvent {
  std::string name;
  std::string payload_json;
  bool operator==(const PageEvent&) const = default;
};

struct PageEventHooks {
  // Arranges for `drain` to run on the page thread, after what is already queued there.
  // Called from the emitting thread.
  std::function<void(std::function<void()> drain)> wake;
  // True on the page thread. Absent: never.
  std::function<bool()> on_page_thread;
  // Hands one event to the page; called on the page thread.
  std::function<void(const PageEvent&)> deliver;
};

// Events waiting for the page: enough for a long burst of a chat run's deltas.
inline constexpr std::size_t kPageEventCapacity = 256;

class PageEventQueue final : public commands::EventSink, public std::enable_shared_from_this<PageEventQueue> {
 public:
  // Make it with std::make_shared: a drain holds the queue weakly.
  explicit PageEventQueue(PageEventHooks hooks, std::size_t capacity = kPageEventCapacity);

  // Queues the event, waiting (this thread blocked) while the queue is full. The error is the
  // payload's when it cannot be written as JSON.
  VoidResult emit(std::string_view name, nlohmann::ordered_json payload) override;
  // The same, the wait suspending the coroutine instead of its thread.
  boost::asio::awaitable<VoidResult> send(std::string name, nlohmann::ordered_json payload) override;
  // Queues the event when there is room; false (and the event untouched) when the queue is full.
  bool try_push(PageEvent& event);

  // On the page thread: hands every queued event to the page, in order, and makes room.
  void drain();

  std::size_t queued() const;
  std::size_t capacity() const { return capacity_; }
  // Emitters waiting for room right now (blocked threads and suspended coroutines).
  std::size_t waiting() const;

 private:
  bool on_page_thread() const { return hooks_.on_page_thread && hooks_.on_page_thread(); }
  // Queues `event` (room checked by the caller, lock held) and wakes the page thread when no
  // drain is pending.
  void push_locked(PageEvent& event);
  // On the page thread: queues `event`, handing over what waits first while there is no room.
  void push_on_page_thread(PageEvent event);

  const PageEventHooks hooks_;
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable room_cv_;  // blocked emitters
  async::Notifier room_;             // suspended emitters
  std::deque<PageEvent> queue_;
  bool drain_pending_ = false;
  std::size_t waiting_ = 0;
};

}  // namespace vel::dispatch
