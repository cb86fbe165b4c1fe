// Admin escalation on the local gateway, where a refusal for pairing or scope rotates the
// device identity and pairs afresh. The fake gateway takes the local port for this.
#include "connection_fixture.hpp"
#include "vel/connection/local_gateway.hpp"

namespace vel::connection {
namespace {

namespace asio = boost::asio;
using test::ClientFixture;
using test::text_of;
using vel::testing::ConnectRecord;
using vel::testing::FakeGateway;
using vel::testing::Json;
using vel::testing::Reply;

bool wants_admin(const ConnectRecord& c) {
  return std::find(c.scopes.begin(), c.scopes.end(), "operator.admin") != c.scopes.end();
}

Reply scope_refusal() {
  return vel::testing::refusal(
      vel::testing::gateway_error("NOT_PAIRED", "pairing required", {{"code", "PAIRING_REQUIRED"}, {"reason", "scope-upgrade"}}));
}

TEST(LocalAdmin, ARefusedDeviceIsRotatedAndPairsAfresh) {
  FakeGateway gw({.port = 18789});
  std::string first_device;
  gw.on_connect([&first_device](const ConnectRecord& c) {
    // The first device never gets admin; a fresh one does.
    if (first_device.empty()) first_device = c.device_id;
    if (wants_admin(c) && c.device_id == first_device) return scope_refusal();
    return vel::testing::friendly_connect(c);
  });
  gw.on("cron.add", Reply::ok({{"id", "job-1"}}));
  ClientFixture f("ws://127.0.0.1:18789");
  vel::testing::LogCapture logs;
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    Json job = {{"name", "x"}};
    EXPECT_EQ(text_of(co_await client_request(*f.client, "cron.add", std::move(job))), "ok");
    co_await teardown_connection(*f.client);
  });
  auto connects = gw.connects();
  ASSERT_EQ(connects.size(), 3u);  // admin refused, admin refused again (same key), admin with a new key
  EXPECT_EQ(connects[0].device_id, connects[1].device_id);
  EXPECT_NE(connects[2].device_id, connects[0].device_id);
  EXPECT_EQ(gw.requests("cron.add").size(), 1u);
  EXPECT_EQ(logs.find("vel_core", spdlog::level::warn, "admin pairing refused (").size(), 1u);
}

TEST(LocalAdmin, RefusedTwiceFallsBackToTheOrdinaryConnection) {
  FakeGateway gw({.port = 18789});
  gw.on_connect([](const ConnectRecord& c) { return wants_admin(c) ? scope_refusal() : vel::testing::friendly_connect(c); });
  gw.on("cron.add", Reply::fail(vel::testing::gateway_error("INVALID_REQUEST", "missing scope: operator.admin")));
  ClientFixture f("ws://127.0.0.1:18789");
  vel::testing::LogCapture logs;
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    Json job = {{"name", "x"}};
    auto r = co_await client_request(*f.client, "cron.add", std::move(job));
    EXPECT_EQ(text_of(r), R"(backend error (0): {"code":"INVALID_REQUEST","message":"missing scope: operator.admin"})");
    co_await teardown_connection(*f.client);
  });
  EXPECT_EQ(logs.find("vel_core", spdlog::level::warn, "admin re-pair still refused (").size(), 1u);
  auto connects = gw.connects();
  ASSERT_EQ(connects.size(), 4u);  // admin, admin, admin with a new key, then the ordinary one
  EXPECT_FALSE(wants_admin(connects[3]));
}

}  // namespace
}  // namespace vel::connection


namespace vel::connection {
namespace {

// Records what the preparation asked of the runtime.
struct RecordingRuntime final : LocalGatewayRuntime {
  std::vector<std::string> calls;
  asio::awaitable<bool> openclaw_installed() override {
    calls.push_back("installed");
    co_return true;
  }
  asio::awaitable<VoidResult> restart_local_gateway() override {
    calls.push_back("restart");
    co_return VoidResult();
  }
  asio::awaitable<VoidResult> ensure_local_gateway_running() override {
    calls.push_back("ensure");
    co_return fail(CoreError::internal("not today"));
  }
  asio::awaitable<std::string> safe_restart_help_text() override { co_return std::string(); }
  asio::awaitable<VoidResult> request_safe_restart() override { co_return VoidResult(); }
};

TEST(LocalPreparation, RunsOnlyForTheExactLocalAddressAndNeverStopsTheConnect) {
  FakeGateway gw({.port = 18789});
  const struct {
    std::string url;
    std::vector<std::string> calls;
  } cases[] = {
      {"ws://127.0.0.1:18789", {"installed", "ensure"}},
      {"ws://127.0.0.1:18789/", {}},  // a trailing slash makes it another gateway
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ClientFixture f(c.url);
    std::filesystem::create_directories(f.home / "state");
    vel::testing::write_file(f.home / "state" / "openclaw.json",
                             R"({"gateway":{"mode":"local","auth":{"mode":"token","token":"t"}}})");
    auto runtime = std::make_shared<RecordingRuntime>();
    (*f.client)->local_runtime = runtime;
    vel::testing::LogCapture logs;
    vel::testing::run_coro([&]() -> asio::awaitable<void> {
      EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");  // the failed health check is only logged
      co_await teardown_connection(*f.client);
    });
    EXPECT_EQ(runtime->calls, c.calls);
    EXPECT_EQ(logs.find("vel_core", spdlog::level::warn, "ensure local gateway healthy failed").size(),
              c.calls.empty() ? 0u : 1u);
  }
  // The local gateway got its shared token; the other address got nothing.
  EXPECT_EQ(gw.connects().at(0).auth_form, "token");
  EXPECT_EQ(gw.connects().at(1).auth_form, "none");
}

}  // namespace
}  // namespace vel::connection
