#include <gtest/gtest.h>

#include "connection_fixture.hpp"
#include "vel/async/timeout.hpp"
#include "vel/connection/connect.hpp"
#include "vel/connection/sync_slot.hpp"
#include "vel/conversation/conversations.hpp"

namespace vel::connection {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::ClientFixture;
using test::text_of;
using vel::testing::FakeGateway;
using vel::testing::Json;
using vel::testing::Reply;

constexpr std::string_view kSync = "vel_core::conversation::sync";

// The labels the gateway was asked to set, with the index of the connection that asked.
std::vector<std::pair<std::size_t, std::string>> labels(const FakeGateway& gw) {
  std::vector<std::pair<std::size_t, std::string>> out;
  for (const auto& r : gw.requests())
    if (r.method == "sessions.patch") out.emplace_back(r.connection, r.params.value("label", ""));
  return out;
}

asio::awaitable<bool> until_labels(const FakeGateway& gw, std::size_t n) {
  for (int i = 0; i < 400 && labels(gw).size() < n; ++i) co_await async::sleep_for(10ms);
  co_return labels(gw).size() >= n;
}

TEST(SyncSlot, EachConnectStartsAWorkerThatReplacesTheLastOne) {
  FakeGateway gw;
  gw.on("sessions.patch", Reply::ok(Json::object()));
  ClientFixture f(gw.url());
  vel::testing::LogCapture logs;
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    CoreClient c = *f.client;
    EXPECT_EQ(text_of(co_await conversation::rename_conversation_row(c->store, "agent:main:a", "One")), "ok");
    EXPECT_EQ(text_of(co_await ensure_ready(c)), "ok");
    EXPECT_TRUE(co_await until_labels(gw, 1));  // drained at once, not after the period

    EXPECT_EQ(text_of(co_await conversation::rename_conversation_row(c->store, "agent:main:a", "Two")), "ok");
    EXPECT_EQ(text_of(co_await reconnect(c)), "ok");
    EXPECT_TRUE(co_await until_labels(gw, 2));
    // The first worker was waiting for its next pass: replacing it ended it there.
    EXPECT_EQ(logs.find(kSync, spdlog::level::debug, "sync worker exiting").size(), 1u);

    co_await teardown_connection(c);
    for (int i = 0; i < 100 && logs.find(kSync, spdlog::level::debug, "sync worker exiting").size() < 2; ++i)
      co_await async::sleep_for(10ms);
    EXPECT_EQ(logs.find(kSync, spdlog::level::debug, "sync worker exiting").size(), 2u);
  });
  using Label = std::pair<std::size_t, std::string>;
  EXPECT_EQ(labels(gw), (std::vector<Label>{{0, "One"}, {1, "Two"}}));
}

// Two connects that finish in the other order: the one whose connection has already been
// replaced in the slot starts its worker last. The worker in the slot must still be the one of
// the connection in the slot.
TEST(SyncSlot, ALateStartForAReplacedConnectionLeavesTheCurrentWorker) {
  FakeGateway gw;
  gw.on("sessions.patch", Reply::ok(Json::object()));
  ClientFixture f(gw.url());
  vel::testing::LogCapture logs;
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    CoreClient c = *f.client;
    auto first = co_await ensure_ready(c);  // connection 0, with its worker
    EXPECT_TRUE(first);
    auto second = co_await connect_client(c, protocol::ConnectAuth::none(), protocol::kOperatorScopes);
    EXPECT_TRUE(second);
    if (!first || !second) co_return;
    {
      auto slot = co_await c->connection.lock();
      slot->conn = *second;  // connection 1 replaces it
    }
    co_await start_sync_worker(c, *second);
    // Connection 0's worker, told to stop, may still be in its first pass, which it finishes
    // (and which would take the row queued below): the row waits for it to end.
    for (int i = 0; i < 400 && logs.find(kSync, spdlog::level::debug, "sync worker exiting").empty(); ++i)
      co_await async::sleep_for(10ms);
    EXPECT_EQ(logs.find(kSync, spdlog::level::debug, "sync worker exiting").size(), 1u);
    co_await start_sync_worker(c, *first);  // late, for the connection that was replaced

    EXPECT_EQ(text_of(co_await conversation::rename_conversation_row(c->store, "agent:main:a", "One")), "ok");
    {
      auto worker = co_await c->sync_worker.lock();
      EXPECT_TRUE(*worker);
      if (*worker) (*worker)->wake();
    }
    EXPECT_TRUE(co_await until_labels(gw, 1));
    co_await teardown_connection(c);
  });
  using Label = std::pair<std::size_t, std::string>;
  EXPECT_EQ(labels(gw), (std::vector<Label>{{1, "One"}}));
}

}  // namespace
}  // namespace vel::connection
