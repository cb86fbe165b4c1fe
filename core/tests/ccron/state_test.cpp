// Conversational cron's state inside the core: empty at first, shared by copies of the core,
// one holder at a time.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "vel/ccron/proposal.hpp"
#include "vel/ccron/state.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/testing/support.hpp"

namespace vel::ccron {
namespace {

namespace asio = boost::asio;

// Checks the lock that guards conversational cron's state: a caller awaits
// lock_conversational_cron on a CoreClient and works on the state through the guard it gets, until
// that guard is destroyed. Each test has a new core, built over a temporary home directory and an
// in-memory credential store. Members are built in declaration order, so the directory exists
// before the environment points at it, and the client is destroyed before both.
struct StateFixture : ::testing::Test {
  StateFixture() : home_env("HOME", home.path().c_str()), state_env("OPENCLAW_STATE_DIR", (home / "state").c_str()) {
    auto c = core_client_new({"http://127.0.0.1:9", "ws://127.0.0.1:9", home / "data", "en-US"});
    if (!c) throw std::runtime_error(c.error().display());
    client.emplace(std::move(*c));
  }
  vel::testing::TempDir home;
  vel::testing::ScopedEnv home_env;
  vel::testing::ScopedEnv state_env;
  std::shared_ptr<platform::MemoryCredentialStore> secrets = std::make_shared<platform::MemoryCredentialStore>();
  platform::ScopedCredentialStore scoped_store{secrets};
  std::optional<CoreClient> client;
};

// Hands control back to the executor five times, so coroutines queued on it get their turns
// without a timed sleep.
asio::awaitable<void> yield_a_few() {
  for (int i = 0; i < 5; ++i) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

TEST_F(StateFixture, NewCoreIsEmptyAndCopiesShareOneState) {
  CoreClient core = *client;
  vel::testing::run_coro([core]() -> asio::awaitable<void> {
    {
      auto state = co_await lock_conversational_cron(core);
      EXPECT_TRUE(state->pending_proposals.empty());
      EXPECT_TRUE(state->proposal_versions.empty());
      EXPECT_TRUE(state->parser_dialogs.empty());
      state->proposal_versions["c1"] += 1;
      append_parser_dialog_turn(state->parser_dialogs, "c1", "u", "a");
    }
    // The first guard ended with the block above; were it still held, this same coroutine would be
    // waiting for itself.
    CoreClient copy = core;
    auto again = co_await lock_conversational_cron(copy);
    EXPECT_EQ(again->proposal_versions["c1"], 1u);
    EXPECT_EQ(again->parser_dialogs["c1"].size(), 1u);
  });
}

asio::awaitable<void> second_holder(CoreClient core, std::vector<std::string>* order) {
  auto second = co_await lock_conversational_cron(core);
  order->push_back("second holds");
  // The 2 is written while this coroutine waits, so seeing it shows the state is read after the
  // lock is gained.
  EXPECT_EQ(second->proposal_versions["c"], 2u);
}

TEST_F(StateFixture, SecondHolderWaitsUntilTheFirstLetsGo) {
  CoreClient core = *client;
  std::vector<std::string> order;
  vel::testing::run_coro([core, &order]() -> asio::awaitable<void> {
    // Held in an optional so that reset() can drop the guard in mid-coroutine instead of at the
    // end of the scope.
    std::optional<LockedConversationalCron> first(co_await lock_conversational_cron(core));
    order.push_back("first holds");
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, [core, &order] { return second_holder(core, &order); }, asio::detached);
    co_await yield_a_few();  // the second locker is waiting by now
    (*first)->proposal_versions["c"] = 2;
    // Recorded before the reset: a lock that let two holders in would put "second holds" ahead of
    // this entry.
    order.push_back("first lets go");
    first.reset();
    co_await yield_a_few();
  });
  EXPECT_EQ(order, (std::vector<std::string>{"first holds", "first lets go", "second holds"}));
}

}  // namespace
}  // namespace vel::ccron
