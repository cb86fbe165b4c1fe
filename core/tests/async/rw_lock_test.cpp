#include "vel/async/rw_lock.hpp"

#include <atomic>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "async_test_util.hpp"
#include "vel/async/timeout.hpp"
#include "vel/testing/support.hpp"

namespace vel::async {
namespace {

using namespace test;
using vel::testing::run_coro;
using vel::testing::run_coro_mt;
using Log = std::vector<std::string>;

asio::awaitable<void> write_and_log(AsyncRwLock& l, Log& log, std::string name) {
  auto g = co_await l.write();
  log.push_back(name + " writes");
  co_await yield_n(3);
  log.push_back(name + " done");
}

asio::awaitable<void> read_and_log(AsyncRwLock& l, Log& log, std::string name) {
  auto g = co_await l.read();
  log.push_back(name + " reads");
}

TEST(AsyncRwLock, ReadersShare) {
  AsyncRwLock l;
  run_coro([&]() -> asio::awaitable<void> {
    auto a = co_await l.read();
    auto b = co_await l.read();  // does not wait
    EXPECT_EQ(l.readers(), 2u);
    EXPECT_FALSE(l.try_write());
    EXPECT_TRUE(l.try_read());
  });
  EXPECT_EQ(l.readers(), 0u);
}

// A writer waits for the reader inside; a reader arriving after the writer queues behind it;
// the writer then has the lock alone, and the queued reader enters after it.
TEST(AsyncRwLock, WriterExcludesAndLaterReadersQueueBehindIt) {
  AsyncRwLock l;
  Log log;
  run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto first = co_await l.read();
    spawn(ex, write_and_log(l, log, "writer"));
    co_await yield_n(3);
    spawn(ex, read_and_log(l, log, "late reader"));
    co_await yield_n(3);
    EXPECT_EQ(l.waiting(), 2u);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(l.try_read());  // would overtake the writer
    log.push_back("first reader leaves");
    first.unlock();
  });
  EXPECT_EQ(log, (Log{"first reader leaves", "writer writes", "writer done", "late reader reads"}));
}

TEST(AsyncRwLock, QueuedReadersEnterTogetherAfterTheWriter) {
  AsyncRwLock l;
  run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto w = co_await l.write();
    Log log;
    for (const char* n : {"a", "b", "c"}) spawn(ex, read_and_log(l, log, n));
    co_await yield_n(3);
    EXPECT_EQ(l.waiting(), 3u);
    w.unlock();
    co_await yield_n(3);
    EXPECT_EQ(log, (Log{"a reads", "b reads", "c reads"}));
  });
}

asio::awaitable<void> write_with_deadline(AsyncRwLock& l, Log& log, std::chrono::milliseconds d) {
  auto r = co_await with_timeout(l.write(), d);
  log.push_back(r ? "writer got it" : "writer gave up");
}

// The writer at the head of the queue gives up (deadline) while a reader holds the lock: the
// reader queued behind the writer must be let in at once, not left waiting for a release.
TEST(AsyncRwLock, WriterGivingUpLetsTheReadersBehindItIn) {
  AsyncRwLock l;
  Log log;
  run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto held = co_await l.read();
    spawn(ex, write_with_deadline(l, log, 20ms));
    co_await yield_n(3);
    spawn(ex, read_and_log(l, log, "queued"));
    co_await yield_n(3);
    EXPECT_EQ(l.waiting(), 2u);
    EXPECT_TRUE(log.empty());
    co_await sleep_for(60ms);  // past the writer's deadline; `held` is still held
    EXPECT_THAT(log, ::testing::UnorderedElementsAre("writer gave up", "queued reads"));
    EXPECT_EQ(l.waiting(), 0u);
  });
}

struct Shared {
  AsyncRwLock lock;
  std::atomic<int> readers_inside{0};
  std::atomic<int> writers_inside{0};
  std::atomic<int> violations{0};
  long value = 0;  // plain: written under the write lock, read under the read lock
  std::atomic<long> reads{0};
};

asio::awaitable<void> reader(Shared& s, int iterations) {
  for (int i = 0; i < iterations; ++i) {
    auto g = co_await s.lock.read();
    ++s.readers_inside;
    if (s.writers_inside.load() != 0) ++s.violations;
    const long seen = s.value;
    co_await yield();
    if (s.value != seen) ++s.violations;  // no writer may slip in while we read
    ++s.reads;
    --s.readers_inside;
  }
}

asio::awaitable<void> writer(Shared& s, int iterations) {
  for (int i = 0; i < iterations; ++i) {
    auto g = co_await s.lock.write();
    if (++s.writers_inside != 1 || s.readers_inside.load() != 0) ++s.violations;
    const long before = s.value;
    co_await yield();
    s.value = before + 1;
    --s.writers_inside;
  }
}

asio::awaitable<void> spawn_mix(Shared& s) {
  auto ex = co_await asio::this_coro::executor;
  for (int i = 0; i < 6; ++i) spawn(ex, reader(s, 200));
  for (int i = 0; i < 3; ++i) spawn(ex, writer(s, 100));
}

TEST(AsyncRwLock, ReadersAndWritersAcrossThreadsKeepTheInvariant) {
  Shared s;
  run_coro_mt([&]() { return spawn_mix(s); }, 4);
  EXPECT_EQ(s.violations.load(), 0);
  EXPECT_EQ(s.value, 300);
  EXPECT_EQ(s.reads.load(), 6 * 200);
  EXPECT_EQ(s.lock.readers(), 0u);
  EXPECT_FALSE(s.lock.is_write_locked());
}

}  // namespace
}  // namespace vel::async
