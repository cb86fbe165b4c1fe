#include "vel/async/timeout.hpp"

#include <atomic>
#include <stdexcept>
#include <string>

#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include "async_test_util.hpp"
#include "vel/async/chain_strand.hpp"
#include "vel/testing/support.hpp"

namespace vel::async {
namespace {

using namespace test;
using vel::testing::run_coro;
using vel::testing::run_coro_mt;

// No default constructor on purpose: with_timeout must not need one.
struct Answer {
  explicit Answer(int v) : value(v) {}
  int value;
};

asio::awaitable<Answer> answer_after(std::chrono::milliseconds d, int v) {
  co_await sleep_for(d);
  co_return Answer(v);
}

// Sleeps "forever" and records how it ended.
asio::awaitable<int> slow_op(std::atomic<bool>& cancelled) {
  try {
    co_await sleep_for(kGenerous);
  } catch (const boost::system::system_error& e) {
    if (e.code() == asio::error::operation_aborted) cancelled = true;
    throw;
  }
  co_return 1;
}

TEST(WithTimeout, DeadlineFirstGivesTimedOutAndTheLoserIsCancelledBeforeReturn) {
  std::atomic<bool> cancelled{false};
  run_coro([&]() -> asio::awaitable<void> {
    auto r = co_await with_timeout(slow_op(cancelled), 3ms);
    EXPECT_EQ(r, std::unexpected(TimedOut{}));
    EXPECT_TRUE(cancelled.load());  // already finished when with_timeout returned
  });
}

TEST(WithTimeout, InTimeGivesTheValueAndStopsTheTimer) {
  run_coro([&]() -> asio::awaitable<void> {
    // The 10 s timer must be cancelled, or run_coro would not return before it fires.
    auto started = std::chrono::steady_clock::now();
    auto r = co_await with_timeout(answer_after(1ms, 42), kGenerous);
    EXPECT_TRUE(r.has_value());
    if (r) {
      EXPECT_EQ(r->value, 42);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, kGenerous);
  });
}

// Ignores cancellation, like an operation that completes in the same instant the deadline fires.
asio::awaitable<Answer> finish_regardless(std::chrono::milliseconds d, int v) {
  co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
  co_await sleep_for(d);
  co_return Answer(v);
}

// The deadline comes first, but the operation still produces its result: the result is
// returned, never swapped for TimedOut (a received value or a delivered send must not be lost).
TEST(WithTimeout, ResultProducedDespiteTheDeadlineIsReturned) {
  run_coro([&]() -> asio::awaitable<void> {
    auto r = co_await with_timeout(finish_regardless(10ms, 7), 1ms);
    EXPECT_TRUE(r.has_value());
    if (r) {
      EXPECT_EQ(r->value, 7);
    }
  });
}

asio::awaitable<void> fail_now() {
  co_await yield();
  throw std::runtime_error("boom");
}

asio::awaitable<void> nothing_much() { co_await yield(); }

TEST(WithTimeout, VoidOperationsAndFailuresPassThrough) {
  run_coro([&]() -> asio::awaitable<void> {
    EXPECT_TRUE(co_await with_timeout(nothing_much(), kGenerous));
    std::string what;
    try {
      co_await with_timeout(fail_now(), kGenerous);
    } catch (const std::runtime_error& e) {
      what = e.what();
    }
    EXPECT_EQ(what, "boom");
  });
}

TEST(WithTimeout, PastDeadlineStillLetsAnImmediateResultThrough) {
  run_coro([&]() -> asio::awaitable<void> {
    std::atomic<bool> cancelled{false};
    auto r = co_await with_deadline(slow_op(cancelled), std::chrono::steady_clock::now() - 1s);
    EXPECT_FALSE(r.has_value());
    EXPECT_TRUE(cancelled.load());
  });
}

// A deadline inside a deadline, on four threads: whichever is shorter wins. When the outer one
// wins, cancelling it cancels the inner race and its operation too (an exception, not a
// TimedOut from the inner race).
asio::awaitable<int> slow_op_counted(std::atomic<int>& cancelled) {
  std::atomic<bool> flag{false};
  try {
    co_return co_await slow_op(flag);
  } catch (...) {
    if (flag) ++cancelled;
    throw;
  }
}

asio::awaitable<std::expected<int, TimedOut>> inner_race(std::chrono::milliseconds inner, std::atomic<int>& cancelled) {
  co_return co_await with_timeout(slow_op_counted(cancelled), inner);
}

struct Nested {
  std::atomic<int> inner_timeouts{0}, outer_timeouts{0}, cancelled{0};
};

asio::awaitable<void> nested_once(int i, Nested& n) {
  const bool inner_first = i % 2 == 0;
  auto r = co_await with_timeout(inner_race(inner_first ? 1ms : kGenerous, n.cancelled),
                                 inner_first ? std::chrono::milliseconds(kGenerous) : 1ms);
  if (!r) {
    ++n.outer_timeouts;
  } else if (!*r) {
    ++n.inner_timeouts;
  }
  EXPECT_EQ(inner_first, r.has_value());
}

asio::awaitable<void> start_nested(Nested& n) {
  auto ex = co_await asio::this_coro::executor;
  for (int i = 0; i < 40; ++i) spawn(ex, nested_once(i, n));
}

TEST(WithTimeout, NestedDeadlinesCancelInwards) {
  Nested n;
  run_coro_mt([&]() { return start_nested(n); }, 4);
  EXPECT_EQ(n.inner_timeouts.load(), 20);
  EXPECT_EQ(n.outer_timeouts.load(), 20);
  EXPECT_EQ(n.cancelled.load(), 40);
}

// Many racing with_timeout calls on four threads, each deadline close to its operation's end:
// every call ends in exactly one of the two outcomes, and nothing is left running.
asio::awaitable<void> race_once(int i, std::atomic<int>& values, std::atomic<int>& timeouts) {
  auto r = co_await with_timeout(answer_after(std::chrono::milliseconds(i % 3), i), std::chrono::milliseconds(1));
  if (r) {
    EXPECT_EQ(r->value, i);
    ++values;
  } else {
    ++timeouts;
  }
}

asio::awaitable<void> start_races(std::atomic<int>& values, std::atomic<int>& timeouts) {
  auto ex = co_await asio::this_coro::executor;
  for (int i = 0; i < 400; ++i) spawn(ex, race_once(i, values, timeouts));
}

TEST(WithTimeout, RacesAcrossThreadsEndInOneOutcomeEach) {
  std::atomic<int> values{0}, timeouts{0};
  run_coro_mt([&]() { return start_races(values, timeouts); }, 4);
  EXPECT_EQ(values.load() + timeouts.load(), 400);
}

// The same races from coroutines on a few chain strands (a connection's): a race run from a
// chain strand races on it, and the strand still runs its coroutines one at a time however many
// threads run the io_context, so the count each strand keeps unguarded comes out whole (and
// ThreadSanitizer sees no race on it).
struct ChainRaces {
  std::atomic<int> values{0}, timeouts{0};
  int finished[4] = {};  // per strand, touched only on that strand
};

asio::awaitable<void> race_on_chain(int strand, int i, ChainRaces& c) {
  co_await race_once(i, c.values, c.timeouts);
  ++c.finished[strand];
}

asio::awaitable<void> start_chain_races(ChainRaces& c) {
  auto ex = co_await asio::this_coro::executor;
  const auto* io = ex.target<asio::io_context::executor_type>();
  EXPECT_NE(io, nullptr);
  if (!io) co_return;
  ChainStrand strands[4] = {make_chain_strand(*io), make_chain_strand(*io), make_chain_strand(*io),
                            make_chain_strand(*io)};
  for (int i = 0; i < 400; ++i) spawn(strands[i % 4], race_on_chain(i % 4, i, c));
}

TEST(WithTimeout, RacesOnChainStrandsEndInOneOutcomeEach) {
  ChainRaces c;
  run_coro_mt([&]() { return start_chain_races(c); }, 4);
  EXPECT_EQ(c.values.load() + c.timeouts.load(), 400);
  for (int n : c.finished) EXPECT_EQ(n, 100);
}

}  // namespace
}  // namespace vel::async
