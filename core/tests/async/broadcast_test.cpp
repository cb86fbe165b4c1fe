#include "vel/async/broadcast.hpp"

#include <atomic>
#include <memory>
#include <optional>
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
using Error = BroadcastError;

// 300 events into a ring of 256 with a receiver that has not read yet: it learns it lost the
// first 44, then reads on from the oldest event still kept (#44) to the end, then `closed`.
TEST(Broadcast, LaggingReceiverIsToldHowManyItLostAndGoesOnWithTheOldestKept) {
  run_coro([&]() -> asio::awaitable<void> {
    std::optional<BroadcastSender<int>> tx(std::in_place, 256);
    auto rx = tx->subscribe();
    for (int i = 0; i < 300; ++i) tx->send(i);
    auto first = co_await rx.recv();
    EXPECT_EQ(first, std::unexpected(Error{Error::lagged, 44}));
    for (int i = 44; i < 300; ++i) {
      auto r = co_await rx.recv();
      EXPECT_EQ(r, i);
      if (r != i) break;
    }
    EXPECT_EQ(rx.try_recv(), std::unexpected(Error{Error::empty}));
    tx.reset();
    EXPECT_EQ(co_await rx.recv(), std::unexpected(Error{Error::closed}));
  });
}

TEST(Broadcast, SubscriberSeesOnlyEventsSentAfterItSubscribed) {
  run_coro([&]() -> asio::awaitable<void> {
    BroadcastSender<int> tx(8);
    auto early = tx.subscribe();
    tx.send(1);
    tx.send(2);
    auto late = tx.subscribe();
    tx.send(3);
    EXPECT_EQ(co_await late.recv(), 3);
    EXPECT_EQ(late.try_recv(), std::unexpected(Error{Error::empty}));
    EXPECT_EQ(co_await early.recv(), 1);
    EXPECT_EQ(co_await early.recv(), 2);
    EXPECT_EQ(co_await early.recv(), 3);
  });
}

TEST(Broadcast, SendNeverWaitsNorFailsWithoutReceivers) {
  BroadcastSender<std::shared_ptr<int>> tx(4);
  auto value = std::make_shared<int>(7);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(tx.send(value), 0u);
  auto rx = tx.subscribe();
  EXPECT_EQ(tx.send(value), 1u);
  EXPECT_EQ(tx.receiver_count(), 1u);
}

asio::awaitable<void> recv_into(BroadcastReceiver<int>& rx, std::vector<BroadcastReceiver<int>::Result>& out) {
  out.push_back(co_await rx.recv());
}

// Closed comes only when every sender copy is gone, and only after what is left is read; a
// receiver parked at that moment is woken with `closed`.
TEST(Broadcast, ClosedAfterTheLastSenderGoesAndTheRestIsRead) {
  std::vector<BroadcastReceiver<int>::Result> parked;
  run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    std::optional<BroadcastSender<int>> a(std::in_place, 8);
    std::optional<BroadcastSender<int>> b(*a);
    auto rx = a->subscribe();
    auto waiter = a->subscribe();
    a->send(1);
    a.reset();
    EXPECT_EQ(co_await rx.recv(), 1);
    EXPECT_EQ(rx.try_recv(), std::unexpected(Error{Error::empty}));  // `b` still sends
    EXPECT_EQ(co_await waiter.recv(), 1);
    spawn(ex, recv_into(waiter, parked));
    co_await yield_n(3);
    EXPECT_TRUE(parked.empty());
    b->send(2);
    b.reset();
    EXPECT_EQ(co_await rx.recv(), 2);
    EXPECT_EQ(co_await rx.recv(), std::unexpected(Error{Error::closed}));
    co_await yield_n(3);
    auto after_parked = co_await waiter.recv();
    EXPECT_EQ(after_parked, std::unexpected(Error{Error::closed}));
  });
  ASSERT_EQ(parked.size(), 1u);
  EXPECT_EQ(parked[0], 2);
}

TEST(Broadcast, RecvWithDeadlineTimesOutAndConsumesNothing) {
  run_coro([&]() -> asio::awaitable<void> {
    BroadcastSender<int> tx(8);
    auto rx = tx.subscribe();
    EXPECT_EQ(co_await rx.recv_for(3ms), std::unexpected(Error{Error::timed_out}));
    auto raced = co_await with_timeout(rx.recv(), 3ms);  // cancelled rather than timed out
    EXPECT_FALSE(raced.has_value());
    tx.send(5);
    EXPECT_EQ(co_await rx.recv_for(kGenerous), 5);
  });
}

// Fan-out across threads: each receiver accounts for every event exactly once, either as a
// value (in order) or inside a `lost N`.
struct FanOut {
  std::atomic<int> broken{0};
  std::atomic<long> delivered{0};
  std::atomic<long> lost{0};
};

asio::awaitable<void> consume_all(BroadcastReceiver<int> rx, FanOut& f, int total) {
  std::uint64_t expected = 0;
  for (;;) {
    auto r = co_await rx.recv();
    if (r) {
      if (*r != static_cast<int>(expected)) ++f.broken;
      ++expected;
      ++f.delivered;
      if (expected % 7 == 0) co_await yield();  // fall behind now and then
    } else if (r.error().kind == Error::lagged) {
      expected += r.error().lost;
      f.lost += static_cast<long>(r.error().lost);
    } else {
      if (r.error().kind != Error::closed || expected != static_cast<std::uint64_t>(total)) ++f.broken;
      co_return;
    }
  }
}

asio::awaitable<void> produce(BroadcastSender<int> tx, int total) {
  for (int i = 0; i < total; ++i) {
    tx.send(i);
    if (i % 50 == 0) co_await yield();
  }
}

asio::awaitable<void> start_fan_out(FanOut& f, int receivers, int total) {
  auto ex = co_await asio::this_coro::executor;
  BroadcastSender<int> tx(32);
  for (int i = 0; i < receivers; ++i) spawn(ex, consume_all(tx.subscribe(), f, total));
  spawn(ex, produce(std::move(tx), total));
}

TEST(Broadcast, FanOutAcrossThreadsAccountsForEveryEvent) {
  FanOut f;
  run_coro_mt([&]() { return start_fan_out(f, 4, 5000); }, 4);
  EXPECT_EQ(f.broken.load(), 0);
  EXPECT_EQ(f.delivered.load() + f.lost.load(), 4L * 5000);
}

}  // namespace
}  // namespace vel::async
