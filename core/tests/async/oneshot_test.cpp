/*
 * Checks a single-use channel: how a receive ends, that just one value is accepted, and what each
 * side sees when the other goes away. The table test moves the sender into a coroutine or a holder
 * while the receiver waits, so the sender's lifetime decides the outcome.
 */
#include "vel/async/oneshot.hpp"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "async_test_util.hpp"
#include "vel/async/timeout.hpp"
#include "vel/testing/support.hpp"

namespace vel::async {
namespace {

using namespace test;
using vel::testing::run_coro_mt;
using Rx = OneshotReceiver<std::string>;
using Tx = OneshotSender<std::string>;

// The delay gives the receiver time to start waiting, so the value normally arrives during the
// wait.
asio::awaitable<void> reply_later(Tx tx, std::string value) {
  co_await sleep_for(2ms);
  EXPECT_TRUE(tx.send(std::move(value)));
}

asio::awaitable<void> drop_later(Tx tx) {
  co_await sleep_for(2ms);
  (void)tx;  // destroyed here, without a reply
}

// The three ways a reply slot ends, with the sender on another thread than the receiver.
TEST(Oneshot, ValueSenderDroppedOrTimeout) {
  using Start = void (*)(const asio::any_io_executor&, Tx, std::optional<Tx>& keep);
  // Each start function takes over the sender and decides its fate; keep is filled only by the
  // timeout case.
  struct Case {
    const char* name;
    Start start;
    std::chrono::milliseconds wait;
    Rx::Result expected;
  };
  const Case cases[] = {
      {"value",
       [](const asio::any_io_executor& ex, Tx tx, std::optional<Tx>&) { spawn(ex, reply_later(std::move(tx), "pong")); },
       kGenerous, Rx::Result("pong")},
      {"sender dropped",
       [](const asio::any_io_executor& ex, Tx tx, std::optional<Tx>&) { spawn(ex, drop_later(std::move(tx))); },
       kGenerous, Rx::Result(std::unexpect, OneshotError::dropped)},
      {"timeout", [](const asio::any_io_executor&, Tx tx, std::optional<Tx>& keep) { keep.emplace(std::move(tx)); },
       5ms, Rx::Result(std::unexpect, OneshotError::timed_out)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Rx::Result> got;
    run_coro_mt(
        [&]() -> asio::awaitable<void> {
          auto [tx, rx] = make_oneshot<std::string>();
          // If the sender died before the wait ended, the timeout case would report dropped
          // instead of timed_out.
          std::optional<Tx> keep;  // the sender outlives the wait in the timeout case
          c.start(co_await asio::this_coro::executor, std::move(tx), keep);
          got = co_await rx.recv_for(c.wait);
        },
        2);
    // Checked out here because ASSERT macros use a plain return, which a coroutine does not allow.
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.expected);
  }
}

TEST(Oneshot, ValueSentBeforeRecvIsThereAtOnce) {
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    auto [tx, rx] = make_oneshot<std::unique_ptr<int>>();  // move-only values work
    EXPECT_TRUE(tx.send(std::make_unique<int>(3)));
    EXPECT_FALSE(tx.send(std::make_unique<int>(4)));  // only one value
    auto r = co_await rx.recv();
    // The first dereference opens the result, the second the pointer; the && skips both if no
    // value came.
    EXPECT_TRUE(r && **r == 3);
  });
}

TEST(Oneshot, SenderSeesTheReceiverGone) {
  auto [tx, rx] = make_oneshot<int>();
  EXPECT_FALSE(tx.is_closed());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(tx.send(1));
}

TEST(Oneshot, CancelledRecvLeavesTheValueForTheNextOne) {
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    auto [tx, rx] = make_oneshot<int>();
    // Nothing has been sent yet, so the deadline cancels this receive; rx itself stays usable for
    // the one below.
    auto raced = co_await with_timeout(rx.recv(), 2ms);
    EXPECT_FALSE(raced.has_value());
    tx.send(9);
    EXPECT_EQ(co_await rx.recv(), 9);
  });
}

}  // namespace
}  // namespace vel::async
