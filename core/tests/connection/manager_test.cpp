#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "connection_fixture.hpp"
#include "vel/async/timeout.hpp"
#include "vel/connection/status.hpp"

namespace vel::connection {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::ClientFixture;
using test::text_of;
using vel::testing::FakeGateway;
using vel::testing::Json;
using vel::testing::Reply;

asio::awaitable<void> ensure_into(CoreClient c, std::shared_ptr<std::optional<Result<std::shared_ptr<GatewayConnection>>>> out) {
  out->emplace(co_await ensure_ready(c));
}

TEST(Connection, ConcurrentCallersShareOneNewConnection) {
  FakeGateway gw;
  ClientFixture f(gw.url());
  auto a = std::make_shared<std::optional<Result<std::shared_ptr<GatewayConnection>>>>();
  auto b = std::make_shared<std::optional<Result<std::shared_ptr<GatewayConnection>>>>();
  vel::testing::run_coro_mt([&]() -> asio::awaitable<void> {
    EXPECT_FALSE(co_await is_connected(*f.client));
    auto ex = co_await asio::this_coro::executor;
    auto c = *f.client;
    asio::co_spawn(ex, [c, a] { return ensure_into(c, a); }, asio::detached);
    asio::co_spawn(ex, [c, b] { return ensure_into(c, b); }, asio::detached);
    for (int i = 0; i < 500 && (!*a || !*b); ++i) co_await async::sleep_for(10ms);
    EXPECT_TRUE(co_await is_connected(c));
    EXPECT_TRUE(*a && **a && *b && **b);
    if (*a && **a && *b && **b) {
      EXPECT_EQ(***a, ***b);
    }
    a->reset();  // let the connection go, so its worker ends with the test
    b->reset();
    co_await teardown_connection(c);
    EXPECT_FALSE(co_await is_connected(c));
  }, 2);
  EXPECT_EQ(gw.handshakes(), 1u);
}

TEST(Connection, DeviceTokenIsKeptAndOfferedNextTime) {
  FakeGateway gw;
  ClientFixture f(gw.url());
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
    co_await teardown_connection(*f.client);
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
    co_await teardown_connection(*f.client);
  });
  auto connects = gw.connects();
  ASSERT_EQ(connects.size(), 2u);
  EXPECT_EQ(connects[0].auth_form, "none");
  EXPECT_EQ(connects[1].auth_form, "deviceToken");
  EXPECT_EQ(connects[1].token, gw.connections()[0].device_token.value_or("?"));
  EXPECT_EQ(f.device_token(), gw.connections()[1].device_token);  // rotated again by the second hello-ok
  EXPECT_EQ(connects[0].device_id, connects[1].device_id);        // one device key
}

TEST(Connection, ANonLocalGatewayNeverGetsTheLocalToken) {
  FakeGateway gw;
  ClientFixture f(gw.url());
  std::filesystem::create_directories(f.home / "state");
  vel::testing::write_file(f.home / "state" / "openclaw.json",
                           R"({"gateway":{"mode":"local","auth":{"mode":"token","token":"local-secret"}}})");
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
    co_await teardown_connection(*f.client);
  });
  ASSERT_EQ(gw.connects().size(), 1u);
  EXPECT_EQ(gw.connects()[0].params["auth"], Json::object());
  for (const auto& r : gw.requests()) EXPECT_EQ(r.raw.find("local-secret"), std::string::npos);
}

TEST(Connection, AStaleDeviceTokenIsForgottenAndTheConnectTriedAgain) {
  FakeGateway gw;
  gw.on_connect([](const vel::testing::ConnectRecord& c) {
    return c.auth_form == "deviceToken"
               ? vel::testing::refusal(vel::testing::gateway_error(
                     "INVALID_REQUEST", "device token mismatch (rotate/reissue device token)",
                     {{"code", "AUTH_DEVICE_TOKEN_MISMATCH"}}))
               : vel::testing::friendly_connect(c);
  });
  ClientFixture f(gw.url());
  f.store->put(auth::keyring_service_name(), auth::kGatewayDeviceTokenAccount, "stale");
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
    co_await teardown_connection(*f.client);
  });
  ASSERT_EQ(gw.connects().size(), 2u);
  EXPECT_EQ(gw.connects()[0].auth_form, "deviceToken");
  EXPECT_EQ(gw.connects()[1].auth_form, "none");
  EXPECT_EQ(f.device_token(), gw.connections()[1].device_token);
}

TEST(Connection, AGatewayThatIsStartingIsTriedAgain) {
  FakeGateway gw;
  int refusals = 2;
  gw.on_connect([&refusals](const vel::testing::ConnectRecord& c) {
    if (refusals-- > 0)
      return vel::testing::refusal({{"code", "UNAVAILABLE"}, {"message", "gateway starting; retry shortly"},
                                    {"retryable", true}, {"retryAfterMs", 50}});
    return vel::testing::friendly_connect(c);
  });
  ClientFixture f(gw.url());
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
    co_await teardown_connection(*f.client);
  });
  EXPECT_EQ(gw.connects().size(), 3u);
}

TEST(Connection, ADeadConnectionIsReplacedOnNextUse) {
  FakeGateway gw;
  ClientFixture f(gw.url());
  vel::testing::LogCapture logs;
  vel::testing::run_coro_mt([&]() -> asio::awaitable<void> {
    auto first = co_await ensure_ready(*f.client);
    EXPECT_TRUE(first);
    gw.drop(0);
    for (int i = 0; i < 200 && co_await is_connected(*f.client); ++i) co_await async::sleep_for(10ms);
    EXPECT_FALSE(co_await is_connected(*f.client));  // dead, though still in the slot
    auto second = co_await ensure_ready(*f.client);
    EXPECT_TRUE(second);
    if (first && second) {
      EXPECT_NE(*first, *second);
    }
    co_await teardown_connection(*f.client);
  }, 2);
  EXPECT_EQ(logs.find("vel_core", spdlog::level::info, "cached gateway connection is dead; reconnecting").size(), 1u);
}

TEST(Connection, AdminMethodsGoOverAnAdminConnection) {
  FakeGateway gw;
  gw.on("config.get", Reply::ok({{"k", 1}}));
  gw.on("config.patch", Reply::ok({{"ok", true}}));
  ClientFixture f(gw.url());
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    EXPECT_EQ(text_of(co_await client_request(*f.client, "config.get", Json::object())), "ok");
    EXPECT_EQ(text_of(co_await client_request(*f.client, "config.patch", Json::object())), "ok");
    // The admin connection now serves ordinary methods too.
    EXPECT_EQ(text_of(co_await client_request(*f.client, "config.get", Json::object())), "ok");
    co_await teardown_connection(*f.client);
  });
  auto connects = gw.connects();
  ASSERT_EQ(connects.size(), 2u);
  EXPECT_EQ(connects[0].scopes, (std::vector<std::string>{"operator.read", "operator.write"}));
  EXPECT_EQ(connects[1].scopes, (std::vector<std::string>{"operator.read", "operator.write", "operator.admin"}));
  auto reqs = gw.requests();
  std::vector<std::pair<std::string, std::size_t>> seen;
  for (auto& r : reqs)
    if (r.method != "connect") seen.emplace_back(r.method, r.connection);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::size_t>>{{"config.get", 0}, {"config.patch", 1}, {"config.get", 1}}));
}

TEST(Connection, ARemoteScopeRefusalAsksForAnAdminGrant) {
  FakeGateway gw;
  gw.on_connect([](const vel::testing::ConnectRecord& c) {
    bool admin = std::find(c.scopes.begin(), c.scopes.end(), "operator.admin") != c.scopes.end();
    return admin ? vel::testing::refusal(vel::testing::gateway_error("NOT_PAIRED", "pairing required",
                                                                    {{"code", "PAIRING_REQUIRED"}, {"reason", "scope-upgrade"}}))
                 : vel::testing::friendly_connect(c);
  });
  ClientFixture f(gw.url());
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    auto r = co_await client_request(*f.client, "agents.files.set", Json::object());
    EXPECT_EQ(text_of(r), CoreError::admin_scope_required().display());
    co_await teardown_connection(*f.client);
  });
  EXPECT_EQ(gw.connects().size(), 1u);  // no identity rotation away from the local gateway
}

TEST(Connection, ChangingTheUrlDisconnectsForgetsTheTokenAndSaves) {
  FakeGateway gw;
  ClientFixture f(gw.url());
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
    EXPECT_TRUE(f.device_token());
    EXPECT_EQ(text_of(co_await apply_gateway_url(*f.client, "ws://127.0.0.1:1/x")), "ok");
    EXPECT_FALSE(co_await is_connected(*f.client));
    EXPECT_EQ(co_await resolved_gateway_url(*f.client), "ws://127.0.0.1:1/x");
    auto r = co_await ensure_ready(*f.client);
    EXPECT_TRUE(text_of(r).starts_with("backend unreachable: ws connect ws://127.0.0.1:1/x: ")) << text_of(r);
  });
  EXPECT_FALSE(f.device_token());
  EXPECT_EQ(load_user_settings(f.home / "data").gateway_url, "ws://127.0.0.1:1/x");
}

TEST(Connection, Classifiers) {
  for (auto m : {"config.patch", "config.apply", "update.run", "agents.files.set", "agents.create", "agents.update",
                 "agents.delete", "cron.add", "cron.update", "cron.remove", "cron.run", "skills.install", "skills.update"})
    EXPECT_TRUE(needs_admin_scope(m)) << m;
  for (auto m : {"config.get", "chat.send", "Config.patch", "cron.list"}) EXPECT_FALSE(needs_admin_scope(m)) << m;
  EXPECT_TRUE(needs_pairing_or_scope(CoreError::auth(R"(connect rejected: {"code":"NOT_PAIRED"})")));
  EXPECT_TRUE(needs_pairing_or_scope(CoreError::backend(0, "missing scope: operator.admin")));
  EXPECT_FALSE(needs_pairing_or_scope(CoreError::auth("connect rejected: not_paired")));  // case matters
  EXPECT_EQ(gateway_status_json(true).dump(), R"({"kind":"connected"})");
}

}  // namespace
}  // namespace vel::connection
