#include "vel/async/notifier.hpp"

#include <atomic>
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

struct NotifyKind {
  const char* name;
  void (Notifier::*notify)();
};

const NotifyKind kKinds[] = {{"notify_one", &Notifier::notify_one}, {"notify_waiters", &Notifier::notify_waiters}};

// The core promise: a notification that lands after the waiter registered but before it parks
// is kept, whichever way it was sent.
TEST(Notifier, NotifyBetweenCheckAndWaitIsNotLost) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    Notifier n;
    run_coro([&]() -> asio::awaitable<void> {
      auto w = n.prepare();
      EXPECT_FALSE(w.notified());  // "the condition is not met yet"
      (n.*kind.notify)();          // lands before the wait
      EXPECT_TRUE(w.notified());
      EXPECT_TRUE(co_await w.wait_for(kGenerous));
    });
  }
}

TEST(Notifier, NotifyOneWithNobodyWaitingStoresOnePermit) {
  Notifier n;
  run_coro([&]() -> asio::awaitable<void> {
    n.notify_one();
    n.notify_one();  // permits do not add up
    auto first = n.prepare();
    EXPECT_TRUE(first.notified());
    co_await first.wait();
    auto second = n.prepare();
    EXPECT_FALSE(co_await second.wait_for(5ms));
  });
}

TEST(Notifier, NotifyWaitersWithNobodyWaitingStoresNothing) {
  Notifier n;
  run_coro([&]() -> asio::awaitable<void> {
    n.notify_waiters();
    auto w = n.prepare();
    EXPECT_FALSE(co_await w.wait_for(5ms));
  });
}

asio::awaitable<void> wait_and_log(Notifier& n, std::vector<std::string>& log, std::string name) {
  co_await n.wait();
  log.push_back(name);
}

TEST(Notifier, NotifyOneWakesOneWaiterAtATimeInOrder) {
  Notifier n;
  std::vector<std::string> log;
  run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    for (const char* name : {"a", "b", "c"}) spawn(ex, wait_and_log(n, log, name));
    co_await yield_n(3);
    EXPECT_EQ(n.registered(), 3u);
    n.notify_one();
    co_await yield_n(3);
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    n.notify_one();
    n.notify_one();
    co_await yield_n(3);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
  });
}

TEST(Notifier, NotifyWaitersWakesEveryoneRegisteredButNotLaterWaiters) {
  Notifier n;
  std::vector<std::string> log;
  run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    for (const char* name : {"a", "b", "c"}) spawn(ex, wait_and_log(n, log, name));
    auto registered_not_parked = n.prepare();
    co_await yield_n(3);
    n.notify_waiters();
    auto later = n.prepare();
    co_await yield_n(3);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(registered_not_parked.notified());
    EXPECT_FALSE(co_await later.wait_for(5ms));
  });
}

asio::awaitable<bool> give_up_by_deadline(Notified& w) { return w.wait_for(2ms); }

asio::awaitable<bool> give_up_by_race(Notified& w) {
  auto r = co_await with_timeout(w.wait(), 2ms);
  co_return r.has_value();
}

// A waiter that stops waiting (its own deadline, or cancelled as the loser of a race) stays
// registered, so a notification that lands before it waits again is still there.
TEST(Notifier, WaiterThatGaveUpStillReceivesTheNextNotification) {
  struct Case {
    const char* name;
    asio::awaitable<bool> (*give_up)(Notified&);
  };
  const Case cases[] = {{"own deadline", give_up_by_deadline}, {"cancelled by with_timeout", give_up_by_race}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Notifier n;
    run_coro([&]() -> asio::awaitable<void> {
      auto w = n.prepare();
      EXPECT_FALSE(co_await c.give_up(w));
      EXPECT_EQ(n.registered(), 1u);
      n.notify_one();
      EXPECT_TRUE(co_await w.wait_for(kGenerous));
    });
  }
}

TEST(Notifier, DroppedWaiterPassesAnUnusedNotifyOneOn) {
  Notifier n;
  run_coro([&]() -> asio::awaitable<void> {
    auto second = n.prepare();
    {
      auto other = n.prepare();
      n.notify_one();  // goes to `second`, registered longest
      EXPECT_TRUE(second.notified());
      EXPECT_FALSE(other.notified());
    }
    // `second` dropped unused: the wake-up moves to the next registered waiter; with no one
    // left, it goes back into the permit.
    auto third = n.prepare();
    { Notified gone = std::move(second); }
    EXPECT_TRUE(third.notified());
    { Notified gone = std::move(third); }
    auto fourth = n.prepare();
    EXPECT_TRUE(co_await fourth.wait_for(kGenerous));
  });
}

// Two coroutines on four threads hand a turn back and forth through two notifiers, each
// registering, then checking the turn, then waiting: the notification regularly lands between
// check and wait on another thread. A lost wake-up would show as a wait running out of time.
struct PingPong {
  Notifier to_a, to_b;
  std::atomic<int> a_turn{0}, b_turn{0};
  std::atomic<int> lost{0};
  void (Notifier::*notify)();
};

asio::awaitable<void> await_turn(Notifier& n, std::atomic<int>& turn, int want, std::atomic<int>& lost) {
  for (;;) {
    auto w = n.prepare();
    if (turn.load() >= want) co_return;
    if (!co_await w.wait_for(kGenerous)) {
      ++lost;
      co_return;
    }
  }
}

asio::awaitable<void> side_a(PingPong& p, int rounds) {
  for (int i = 1; i <= rounds; ++i) {
    p.b_turn.store(i);
    (p.to_b.*p.notify)();
    co_await await_turn(p.to_a, p.a_turn, i, p.lost);
  }
}

asio::awaitable<void> side_b(PingPong& p, int rounds) {
  for (int i = 1; i <= rounds; ++i) {
    co_await await_turn(p.to_b, p.b_turn, i, p.lost);
    p.a_turn.store(i);
    (p.to_a.*p.notify)();
  }
}

asio::awaitable<void> start_ping_pong(PingPong& p, int rounds) {
  auto ex = co_await asio::this_coro::executor;
  spawn(ex, side_b(p, rounds));
  spawn(ex, side_a(p, rounds));
}

TEST(Notifier, NoLostWakeUpAcrossThreads) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    PingPong p;
    p.notify = kind.notify;
    run_coro_mt([&]() { return start_ping_pong(p, 3000); }, 4);
    EXPECT_EQ(p.lost.load(), 0);
    EXPECT_EQ(p.a_turn.load(), 3000);
    EXPECT_EQ(p.to_a.registered() + p.to_b.registered(), 0u);
  }
}

}  // namespace
}  // namespace vel::async
