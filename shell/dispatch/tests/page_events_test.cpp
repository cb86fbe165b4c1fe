// The page's event queue on its own: bounded, in order, one wake per batch, and emitters held
// back while the page takes nothing.
#include "vel/dispatch/page_events.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace vel::dispatch {
namespace {

namespace asio = boost::asio;
using nlohmann::ordered_json;

// Drives a PageEventQueue by hand through a fake Page whose hooks store wake requests and record
// deliveries. Off the page thread nothing is delivered until a test calls run_drains, so a test
// can keep the queue full and look at the blocked emitter or suspended coroutine in between.
// Events go from emit or send into the queue, from there through a stored drain to deliver, and
// names() then shows their order of arrival. With is_page_thread set, an emit may deliver
// directly.
constexpr auto kEventWait = std::chrono::seconds(30);  // only keeps a broken build from hanging

// The page: drains it was asked to run (not run until the test says so) and what reached it.
struct Page {
  std::mutex mu;
  std::vector<std::function<void()>> drains;
  std::vector<PageEvent> delivered;
  // The hook reads this without the mutex, so set it before another thread uses the queue.
  bool is_page_thread = false;

  // The hooks capture this: the Page must stay in place and outlive the queue's use of them, which
  // is why each test declares it before the queue.
  PageEventHooks hooks() {
    return PageEventHooks{
        .wake =
            [this](std::function<void()> drain) {
              std::lock_guard lock(mu);
              drains.push_back(std::move(drain));
            },
        .on_page_thread = [this] { return is_page_thread; },
        .deliver =
            [this](const PageEvent& e) {
              std::lock_guard lock(mu);
              delivered.push_back(e);
            },
    };
  }
  std::size_t wakes() {
    std::lock_guard lock(mu);
    // Counts wakes not yet run, not all wakes so far: run_drains empties the list, so one new wake
    // after a drain reads as 1 again.
    return drains.size();
  }
  // Runs the drains asked for so far, as the page thread would.
  void run_drains() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard lock(mu);
      // Taken out under the lock but run after it is released: a drain calls deliver, which locks
      // the same non-recursive mutex.
      now.swap(drains);
    }
    for (auto& d : now) d();
  }
  std::vector<std::string> names() {
    std::lock_guard lock(mu);
    std::vector<std::string> out;
    for (const auto& e : delivered) out.push_back(e.name);
    return out;
  }
};

ordered_json payload(int n) { return ordered_json{{"n", n}}; }

// Waits until `done()` holds; false if it never does.
template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + kEventWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(PageEventQueue, EventsReachThePageInOrderWithOneWakePerBatch) {
  Page page;
  auto q = std::make_shared<PageEventQueue>(page.hooks(), 8);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(q->emit("e" + std::to_string(i), payload(i)));
  EXPECT_EQ(page.wakes(), 1u);
  EXPECT_EQ(q->queued(), 5u);
  EXPECT_TRUE(page.names().empty());

  page.run_drains();
  EXPECT_EQ(page.names(), (std::vector<std::string>{"e0", "e1", "e2", "e3", "e4"}));
  EXPECT_EQ(page.delivered[2], (PageEvent{"e2", R"({"n":2})"}));
  EXPECT_EQ(q->queued(), 0u);

  // The next event after a drain wakes the page again.
  ASSERT_TRUE(q->emit("e5", payload(5)));
  EXPECT_EQ(page.wakes(), 1u);
  page.run_drains();
  EXPECT_EQ(page.names().back(), "e5");
}

TEST(PageEventQueue, AFullQueueSaysSoAndHoldsABlockingEmitterUntilThePageTakesItsEvents) {
  Page page;
  auto q = std::make_shared<PageEventQueue>(page.hooks(), 3);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(q->emit("e" + std::to_string(i), payload(i)));
  PageEvent extra{"extra", "{}"};
  EXPECT_FALSE(q->try_push(extra));
  EXPECT_EQ(extra.name, "extra") << "a refused event is left to its owner";
  EXPECT_EQ(q->queued(), 3u);

  std::atomic<bool> returned{false};
  std::thread emitter([&] {
    EXPECT_TRUE(q->emit("e3", payload(3)));
    returned = true;
  });
  // Seeing the emitter counted as waiting comes first; otherwise returned could be false merely
  // because the thread had not started.
  ASSERT_TRUE(eventually([&] { return q->waiting() == 1; }));
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(q->queued(), 3u) << "nothing grows past the bound";

  page.run_drains();
  emitter.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(q->waiting(), 0u);
  // e3 may have entered the queue only after the first drain made room, so a second run picks it
  // up; if the first already took it, the result is the same.
  page.run_drains();
  EXPECT_EQ(page.names(), (std::vector<std::string>{"e0", "e1", "e2", "e3"}));
}

TEST(PageEventQueue, AFullQueueSuspendsACoroutineSenderWithoutHoldingItsThread) {
  Page page;
  auto q = std::make_shared<PageEventQueue>(page.hooks(), 2);
  ASSERT_TRUE(q->emit("e0", payload(0)));
  ASSERT_TRUE(q->emit("e1", payload(1)));

  asio::io_context io;
  // Keeps run() from returning for lack of work before the coroutine is spawned or while it is
  // suspended.
  auto guard = asio::make_work_guard(io);
  std::thread runtime([&] { io.run(); });  // the only thread of the runtime
  auto sent = asio::co_spawn(io, [q]() { return q->send("e2", payload(2)); }, asio::use_future);
  ASSERT_TRUE(eventually([&] { return q->waiting() == 1; }));
  // The runtime's one thread is free for other work while the sender waits.
  std::promise<void> ran;
  // With a single thread in run(), this handler can execute only if send suspended the coroutine
  // rather than blocking.
  asio::post(io, [&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(kEventWait), std::future_status::ready);
  EXPECT_NE(sent.wait_for(std::chrono::seconds(0)), std::future_status::ready);

  page.run_drains();
  ASSERT_EQ(sent.wait_for(kEventWait), std::future_status::ready);
  EXPECT_TRUE(sent.get());
  page.run_drains();
  EXPECT_EQ(page.names(), (std::vector<std::string>{"e0", "e1", "e2"}));
  // Without the guard run() returns once its work is done, so the join can finish.
  guard.reset();
  runtime.join();
}

TEST(PageEventQueue, OnThePageThreadAnEmitHandsOverWhatWaitsInsteadOfWaiting) {
  Page page;
  page.is_page_thread = true;
  auto q = std::make_shared<PageEventQueue>(page.hooks(), 2);
  // Five events pass through a bound of 2 on the one thread that could drain them, so a blocking
  // wait here would never end.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(q->emit("e" + std::to_string(i), payload(i)));
  EXPECT_LE(q->queued(), 2u);
  page.run_drains();
  EXPECT_EQ(page.names(), (std::vector<std::string>{"e0", "e1", "e2", "e3", "e4"}));

  // A coroutine driven on the page thread does the same.
  asio::io_context here;
  for (int i = 5; i < 8; ++i) {
    auto sent = asio::co_spawn(here, [q, i]() { return q->send("e" + std::to_string(i), payload(i)); }, asio::use_future);
    // run() leaves the context stopped when it runs out of work; without a restart the next
    // round's run() would return at once and never start the coroutine.
    here.restart();
    here.run();
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_TRUE(sent.get());
  }
  page.run_drains();
  EXPECT_EQ(page.names().size(), 8u);
  EXPECT_EQ(page.names().back(), "e7");
}

TEST(PageEventQueue, APayloadThatCannotBeWrittenIsAnErrorAndNothingIsQueued) {
  Page page;
  auto q = std::make_shared<PageEventQueue>(page.hooks(), 2);
  // These bytes are not valid UTF-8, so the JSON library cannot serialize the string; the failure
  // must come back as an error value, before any wake.
  auto emitted = q->emit("bad", ordered_json{{"text", std::string("\xff\xfe")}});
  ASSERT_FALSE(emitted);
  EXPECT_TRUE(emitted.error().display().starts_with("internal error: json: ")) << emitted.error();
  EXPECT_EQ(q->queued(), 0u);
  EXPECT_EQ(page.wakes(), 0u);
}

}  // namespace
}  // namespace vel::dispatch
