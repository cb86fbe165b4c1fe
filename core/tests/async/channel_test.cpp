#include "vel/async/channel.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "async_test_util.hpp"
#include "vel/async/oneshot.hpp"
#include "vel/async/timeout.hpp"
#include "vel/testing/support.hpp"

namespace vel::async {
namespace {

using namespace test;
using vel::testing::run_coro;
using vel::testing::run_coro_mt;

asio::awaitable<void> send_all(ChannelSender<int> tx, std::vector<int> values, std::atomic<int>& sent) {
  for (int v : values) {
    EXPECT_TRUE(co_await tx.send(v));
    ++sent;
  }
}

// Capacity 2: two sends go straight in, the third waits until the receiver takes one.
TEST(Channel, SenderWaitsWhenFullAndGoesOnWhenTheReceiverTakesOne) {
  std::atomic<int> sent{0};
  run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto [tx, rx] = make_channel<int>(ex, 2);
    spawn(ex, send_all(tx, {1, 2, 3}, sent));
    co_await yield_n(10);
    EXPECT_EQ(sent.load(), 2);
    EXPECT_EQ(tx.try_send(9), std::unexpected(SendError::full));
    EXPECT_EQ(co_await rx.recv(), 1);
    co_await yield_n(10);
    EXPECT_EQ(sent.load(), 3);
    EXPECT_EQ(co_await rx.recv(), 2);
    EXPECT_EQ(co_await rx.recv(), 3);
  });
}

// A full channel: send_for gives up with timed_out, and the value it held is not delivered.
// A closed channel: send_for says closed, not timed_out. With room in time, it delivers.
TEST(Channel, SendForTellsTimeoutFromClosed) {
  run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto [tx, rx] = make_channel<int>(ex, 1);
    EXPECT_TRUE(co_await tx.send(1));
    EXPECT_EQ(co_await tx.send_for(2, 3ms), std::unexpected(SendError::timed_out));
    EXPECT_EQ(co_await rx.recv(), 1);
    EXPECT_TRUE(co_await tx.send_for(3, kGenerous));
    EXPECT_EQ(co_await rx.recv(), 3);  // 2 never arrived

    rx.close();
    EXPECT_EQ(co_await tx.send_for(4, kGenerous), std::unexpected(SendError::closed));
    EXPECT_EQ(co_await rx.recv(), std::nullopt);
  });
}

asio::awaitable<void> send_and_keep(ChannelSender<int> tx, int v, std::vector<SendResult>& out) {
  out.push_back(co_await tx.send(v));
}

// The receiver goes away: a sender waiting for room is told `closed`, later sends too,
// is_closed() turns true, and the buffered values are destroyed at once (so a reply slot inside
// one tells its requester straight away).
TEST(Channel, ReceiverGoneClosesTheChannelForSenders) {
  std::vector<SendResult> waiting;
  run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto [tx, rx] = make_channel<OneshotSender<int>>(ex, 1);
    auto [reply_tx, reply_rx] = make_oneshot<int>();
    EXPECT_TRUE(co_await tx.send(std::move(reply_tx)));

    auto [tx2, rx2] = make_channel<int>(ex, 1);
    EXPECT_TRUE(co_await tx2.send(1));
    spawn(ex, send_and_keep(tx2, 2, waiting));
    co_await yield_n(5);
    EXPECT_TRUE(waiting.empty());
    EXPECT_FALSE(tx2.is_closed());
    { auto gone = std::move(rx2); }
    co_await yield_n(5);
    EXPECT_TRUE(tx2.is_closed());
    EXPECT_EQ(co_await tx2.send(3), std::unexpected(SendError::closed));
    EXPECT_EQ(tx2.try_send(4), std::unexpected(SendError::closed));

    { auto gone = std::move(rx); }  // a request with its reply slot is still buffered
    EXPECT_TRUE(tx.is_closed());
    EXPECT_EQ(co_await reply_rx.recv_for(kGenerous), std::unexpected(OneshotError::dropped));
  });
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0], std::unexpected(SendError::closed));
}

asio::awaitable<void> recv_into(ChannelReceiver<int>& rx, std::vector<std::optional<int>>& out) {
  out.push_back(co_await rx.recv());
}

// A channel with room takes the value whatever the timeout, even one already spent: with a
// free buffer slot, and with a receiver parked on a channel without buffer. Only a full channel
// waits, and a spent timeout then gives up at once without delivering.
TEST(Channel, SendForWithRoomNeverTimesOut) {
  struct Case {
    const char* name;
    std::size_t capacity;
    bool prefill;           // the buffer's one slot is taken first
    bool receiver_waiting;  // a receiver is parked before the send
    std::chrono::milliseconds timeout;
    SendResult expected;
    std::vector<std::optional<int>> received;  // what the receiver then gets, to the end
  };
  const std::vector<Case> cases = {
      {"free slot", 1, false, false, 0ms, SendResult(), {7, std::nullopt}},
      {"free slot, spent timeout", 1, false, false, -5ms, SendResult(), {7, std::nullopt}},
      {"receiver parked, no buffer", 0, false, true, 0ms, SendResult(), {7, std::nullopt}},
      {"full", 1, true, false, 0ms, std::unexpected(SendError::timed_out), {1, std::nullopt}},
      {"no buffer, nobody receiving", 0, false, false, -5ms, std::unexpected(SendError::timed_out), {std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::optional<int>> received;
    run_coro([&]() -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      auto [tx, rx] = make_channel<int>(ex, c.capacity);
      if (c.prefill) {
        EXPECT_TRUE(co_await tx.send(1));
      }
      if (c.receiver_waiting) {
        spawn(ex, recv_into(rx, received));
        co_await yield_n(5);
      }
      EXPECT_EQ(co_await tx.send_for(7, c.timeout), c.expected);
      co_await yield_n(5);
      { auto gone = std::move(tx); }
      while (received.empty() || received.back()) received.push_back(co_await rx.recv());
    });
    EXPECT_EQ(received, c.received);
  }
}

// Every sender gone: the receiver still gets what is buffered, then nullopt, also when it was
// already waiting.
TEST(Channel, SendersGoneReceiverDrainsThenSeesTheEnd) {
  run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto [tx, rx] = make_channel<int>(ex, 4);
    {
      auto tx2 = tx;
      EXPECT_TRUE(co_await tx2.send(1));
      EXPECT_TRUE(co_await tx.send(2));
      auto gone = std::move(tx);
    }
    EXPECT_EQ(co_await rx.recv(), 1);
    EXPECT_EQ(co_await rx.recv(), 2);
    EXPECT_EQ(co_await rx.recv(), std::nullopt);
    EXPECT_EQ(co_await rx.recv(), std::nullopt);

    auto [tx3, rx3] = make_channel<int>(ex, 4);
    std::vector<std::optional<int>> parked;
    spawn(ex, recv_into(rx3, parked));
    co_await yield_n(5);
    EXPECT_TRUE(parked.empty());
    { auto gone = std::move(tx3); }
    co_await yield_n(5);
    EXPECT_EQ(parked, (std::vector<std::optional<int>>{std::nullopt}));
  });
}

// close() from the receiver's side while its own recv waits in another coroutine: the recv
// wakes and reports the end once the buffer is drained.
TEST(Channel, CloseWakesAWaitingReceiver) {
  run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto [tx, rx] = make_channel<int>(ex, 4);
    std::vector<std::optional<int>> parked;
    spawn(ex, recv_into(rx, parked));
    co_await yield_n(5);
    rx.close();
    co_await yield_n(5);
    EXPECT_EQ(parked, (std::vector<std::optional<int>>{std::nullopt}));
    EXPECT_TRUE(tx.is_closed());
  });
}

TEST(Channel, RendezvousWithoutBuffer) {
  std::atomic<int> sent{0};
  run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto [tx, rx] = make_channel<int>(ex, 0);
    EXPECT_EQ(tx.try_send(1), std::unexpected(SendError::full));
    spawn(ex, send_all(tx, {5}, sent));
    co_await yield_n(5);
    EXPECT_EQ(sent.load(), 0);
    EXPECT_EQ(co_await rx.recv(), 5);
    co_await yield_n(5);
    EXPECT_EQ(sent.load(), 1);
  });
}

// Several producers on four threads against one consumer through a small buffer; the consumer
// reads under a short deadline, so receives are regularly cancelled as values arrive. Every
// value arrives exactly once and each producer's values in order.
asio::awaitable<void> produce(ChannelSender<int> tx, int producer, int count) {
  for (int i = 0; i < count; ++i) {
    EXPECT_TRUE(co_await tx.send(producer * 1'000'000 + i));
    if (i % 16 == 0) co_await yield();
  }
}

struct Consumed {
  std::vector<int> next;  // per producer
  int total = 0;
  int timeouts = 0;
  bool out_of_order = false;
};

asio::awaitable<void> consume(ChannelReceiver<int> rx, Consumed& c) {
  for (;;) {
    auto r = co_await with_timeout(rx.recv(), std::chrono::microseconds(50));
    if (!r) {
      ++c.timeouts;
      continue;
    }
    if (!*r) co_return;
    const int producer = **r / 1'000'000, seq = **r % 1'000'000;
    if (seq != c.next[producer]) c.out_of_order = true;
    c.next[producer] = seq + 1;
    ++c.total;
  }
}

asio::awaitable<void> start_mpsc(Consumed& c, int producers, int count) {
  auto ex = co_await asio::this_coro::executor;
  auto [tx, rx] = make_channel<int>(ex, 8);
  spawn(ex, consume(std::move(rx), c));
  for (int p = 0; p < producers; ++p) spawn(ex, produce(tx, p, count));
}

TEST(Channel, ManyProducersOneConsumerAcrossThreadsLoseNothing) {
  Consumed c;
  c.next.assign(4, 0);
  run_coro_mt([&]() { return start_mpsc(c, 4, 2000); }, 4);
  EXPECT_FALSE(c.out_of_order);
  EXPECT_EQ(c.total, 4 * 2000);
  EXPECT_EQ(c.next, (std::vector<int>{2000, 2000, 2000, 2000}));
}

}  // namespace
}  // namespace vel::async
