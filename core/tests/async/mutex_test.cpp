/*
 * Checks the coroutine mutex in two ways: single-threaded runs script the order of steps with
 * yields, while four-thread runs can only check order, totals and final state. Helper coroutines
 * take the lock and record into a log, vector or counter that the test body owns. The checks after
 * each run rely on the spawned coroutines having ended by then.
 */
#include "vel/async/mutex.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "async_test_util.hpp"
#include "vel/async/timeout.hpp"
#include "vel/testing/support.hpp"

namespace vel::async {
namespace {

using namespace test;
using vel::testing::run_coro;
using vel::testing::run_coro_mt;

// The name is taken by value so that the spawned coroutine keeps its own copy; m and log are
// references and must live until the run ends.
asio::awaitable<void> lock_and_log(AsyncMutex& m, std::vector<std::string>& log, std::string name) {
  auto g = co_await m.lock();
  log.push_back(name);
}

TEST(AsyncMutex, SecondLockerWaitsForUnlock) {
  AsyncMutex m;
  std::vector<std::string> log;
  run_coro([&]() -> asio::awaitable<void> {
    auto g = co_await m.lock();
    EXPECT_TRUE(m.is_locked());
    EXPECT_FALSE(m.try_lock());
    spawn(co_await asio::this_coro::executor, lock_and_log(m, log, "second"));
    // Gives the spawned coroutine turns to reach the queue while g is still held.
    co_await yield_n(5);
    EXPECT_EQ(m.waiting(), 1u);
    // Logged before the unlock, so finding this entry first proves that the second locker had not
    // got in earlier.
    log.push_back("first unlocks");
    g.unlock();
  });
  EXPECT_EQ(log, (std::vector<std::string>{"first unlocks", "second"}));
  EXPECT_FALSE(m.is_locked());
}

// Waiters queued one after another (each known to be queued before the next starts) get the
// mutex in exactly that order, although they run on four threads.
asio::awaitable<void> take_turn(AsyncMutex& m, std::vector<int>& order, int id) {
  auto g = co_await m.lock();
  order.push_back(id);  // guarded by m
  co_await yield();     // hold it a little while others pile up
}

asio::awaitable<void> fifo_round(AsyncMutex& m, std::vector<int>& order, int waiters) {
  auto ex = co_await asio::this_coro::executor;
  auto g = co_await m.lock();
  // The guard held here keeps the queue from draining, so the count can only grow: after spawning
  // id 2 the loop yields until three are waiting.
  for (int i = 0; i < waiters; ++i) {
    spawn(ex, take_turn(m, order, i));
    while (m.waiting() < static_cast<std::size_t>(i + 1)) co_await yield();
  }
  g.unlock();
}

TEST(AsyncMutex, WaitersGetTheMutexInArrivalOrderAcrossThreads) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    AsyncMutex m;
    std::vector<int> order;
    run_coro_mt([&]() { return fifo_round(m, order, 8); }, 4);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  }
}

struct Exclusion {
  AsyncMutex m;
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  long counter = 0;  // plain on purpose: only the mutex orders the increments
};

asio::awaitable<void> hammer(Exclusion& x, int iterations) {
  for (int i = 0; i < iterations; ++i) {
    auto g = co_await x.m.lock();
    const int now = ++x.inside;
    int seen = x.most_inside.load();
    // Keeps a running maximum. A failed exchange reloads seen, so the loop also ends when another
    // thread has already stored a value at least as large.
    while (now > seen && !x.most_inside.compare_exchange_weak(seen, now)) {
    }
    // Read and write are split around the yield so that a second holder would lose an update: both
    // would read 5 and both write 6, leaving the total below 2400.
    const long before = x.counter;
    co_await yield();  // let other threads try to get in
    x.counter = before + 1;
    --x.inside;
  }
}

asio::awaitable<void> spawn_hammers(Exclusion& x, int coroutines, int iterations) {
  auto ex = co_await asio::this_coro::executor;
  for (int i = 0; i < coroutines; ++i) spawn(ex, hammer(x, iterations));
}

TEST(AsyncMutex, ExcludesAcrossThreads) {
  Exclusion x;
  run_coro_mt([&]() { return spawn_hammers(x, 8, 300); }, 4);
  EXPECT_EQ(x.most_inside.load(), 1);
  EXPECT_EQ(x.counter, 8 * 300);
  EXPECT_FALSE(x.m.is_locked());
}

TEST(AsyncMutex, CancelledWaiterLeavesTheQueueWithoutTakingATurn) {
  AsyncMutex m;
  std::vector<std::string> log;
  run_coro([&]() -> asio::awaitable<void> {
    auto g = co_await m.lock();
    // g is still held, so this lock cannot succeed and the deadline has to cancel it out of the
    // queue.
    auto gave_up = co_await with_timeout(m.lock(), 5ms);
    EXPECT_FALSE(gave_up.has_value());
    EXPECT_EQ(m.waiting(), 0u);
    spawn(co_await asio::this_coro::executor, lock_and_log(m, log, "next"));
    co_await yield_n(3);
    EXPECT_EQ(m.waiting(), 1u);
    g.unlock();
  });
  EXPECT_EQ(log, (std::vector<std::string>{"next"}));
  EXPECT_FALSE(m.is_locked());
}

// Deadlines firing while the mutex is being handed over: every lock either times out or is
// held and released; the mutex is never lost and nobody is left queued.
asio::awaitable<void> lock_with_deadlines(AsyncMutex& m, std::atomic<int>& acquired, int iterations, int salt) {
  for (int i = 0; i < iterations; ++i) {
    // Spreads the deadlines over 0 to 399 microseconds: i = 10 with salt 3 gives 673 % 400 = 273.
    // A success keeps its guard inside g until the iteration ends.
    auto g = co_await with_timeout(m.lock(), std::chrono::microseconds((i * 37 + salt * 101) % 400));
    if (!g) continue;
    ++acquired;
    co_await yield();
  }
}

asio::awaitable<void> spawn_deadline_lockers(AsyncMutex& m, std::atomic<int>& acquired) {
  auto ex = co_await asio::this_coro::executor;
  for (int i = 0; i < 8; ++i) spawn(ex, lock_with_deadlines(m, acquired, 200, i));
}

TEST(AsyncMutex, DeadlinesRacingHandOversNeverLoseTheMutex) {
  AsyncMutex m;
  std::atomic<int> acquired{0};
  run_coro_mt([&]() { return spawn_deadline_lockers(m, acquired); }, 4);
  // Without this, a run in which every lock timed out would pass too.
  EXPECT_GT(acquired.load(), 0);
  EXPECT_FALSE(m.is_locked());
  EXPECT_EQ(m.waiting(), 0u);
  EXPECT_TRUE(m.try_lock());
}

TEST(AsyncMutex, GuardMovesAndReleasesOnce) {
  AsyncMutex m;
  {
    auto g = m.try_lock();
    ASSERT_TRUE(g);
    MutexGuard moved = std::move(*g);
    // The optional still has a value after the move, but its guard owns nothing, so destroying
    // both at the end of the block unlocks once.
    EXPECT_FALSE(g->owns_lock());
    EXPECT_TRUE(moved.owns_lock());
    EXPECT_TRUE(m.is_locked());
  }
  EXPECT_FALSE(m.is_locked());
}

}  // namespace
}  // namespace vel::async
