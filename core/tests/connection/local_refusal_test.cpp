// Admin escalation on the local gateway, where a refusal for pairing or scope rotates the
// device identity and pairs afresh; where the local gateway's shared token may go. The fake
// gateway takes the local port for this.
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "connection_fixture.hpp"
#include "vel/client/text.hpp"
#include "vel/connection/connect.hpp"
#include "vel/gateway/runtime.hpp"
#include "vel/gateway/local_port.hpp"
#include "vel/testing/child_process.hpp"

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
  FakeGateway gw({.port = gateway::kLocalGatewayPort});
  std::string first_device;
  gw.on_connect([&first_device](const ConnectRecord& c) {
    // The first device never gets admin; a fresh one does.
    if (first_device.empty()) first_device = c.device_id;
    if (wants_admin(c) && c.device_id == first_device) return scope_refusal();
    return vel::testing::friendly_connect(c);
  });
  gw.on("cron.add", Reply::ok({{"id", "job-1"}}));
  ClientFixture f(std::string(gateway::kLocalGatewayUrl));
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
  FakeGateway gw({.port = gateway::kLocalGatewayPort});
  gw.on_connect([](const ConnectRecord& c) { return wants_admin(c) ? scope_refusal() : vel::testing::friendly_connect(c); });
  gw.on("cron.add", Reply::fail(vel::testing::gateway_error("INVALID_REQUEST", "missing scope: operator.admin")));
  ClientFixture f(std::string(gateway::kLocalGatewayUrl));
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

// --- where the shared token goes ---

constexpr const char* kSharedToken = "local-secret";

void write_shared_token(const ClientFixture& f) {
  std::filesystem::create_directories(f.home / "state");
  vel::testing::write_file(f.home / "state" / "openclaw.json",
                           R"({"gateway":{"mode":"local","auth":{"mode":"token","token":"local-secret"}}})");
}

bool saw_shared_token(const FakeGateway& gw) {
  for (const auto& r : gw.requests())
    if (r.raw.find(kSharedToken) != std::string::npos) return true;
  return false;
}

asio::awaitable<void> set_url_in_force(CoreClient client, std::string url) {
  auto override_url = co_await client->gateway_url_override.write();
  *override_url = std::move(url);
}

// Changes the URL in force once, right before the `nth` dial (from 1) of the test.
class UrlChangeBeforeDial {
 public:
  UrlChangeBeforeDial(int nth, std::string url) {
    auto dials = std::make_shared<std::atomic<int>>(0);
    set_before_dial_seam([dials, nth, url](CoreClient client) -> asio::awaitable<void> {
      if (++*dials == nth) return set_url_in_force(std::move(client), url);
      return nothing();
    });
  }
  ~UrlChangeBeforeDial() { set_before_dial_seam({}); }

 private:
  static asio::awaitable<void> nothing() { co_return; }
};

// The credential is chosen for one URL; if the URL in force changes before the dial, the dial
// still goes to the URL the credential was chosen for, and the new one never sees the token.
TEST(LocalToken, AUrlChangeBetweenTheChoiceAndTheDialSendsTheSharedTokenNowhereElse) {
  const struct {
    std::string name;
    int change_before_dial;
    std::string method;
    bool first_device_refused_admin;
  } cases[] = {
      {"ordinary connect", 1, "config.get", false},
      {"admin connect", 1, "cron.add", false},
      {"admin re-pair after two refusals", 3, "cron.add", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGateway local({.port = gateway::kLocalGatewayPort});
    std::string first_device;
    local.on_connect([&first_device, refuse = c.first_device_refused_admin](const ConnectRecord& r) {
      if (first_device.empty()) first_device = r.device_id;
      if (refuse && wants_admin(r) && r.device_id == first_device) return scope_refusal();
      return vel::testing::friendly_connect(r);
    });
    local.on(c.method, Reply::ok(Json::object()));
    FakeGateway elsewhere;
    elsewhere.on(c.method, Reply::ok(Json::object()));
    ClientFixture f(std::string(gateway::kLocalGatewayUrl));
    write_shared_token(f);
    UrlChangeBeforeDial change(c.change_before_dial, elsewhere.url());
    vel::testing::run_coro([&]() -> asio::awaitable<void> {
      EXPECT_EQ(text_of(co_await client_request(*f.client, c.method, Json::object())), "ok");
      co_await teardown_connection(*f.client);
    });
    EXPECT_FALSE(saw_shared_token(elsewhere));
    EXPECT_TRUE(elsewhere.connects().empty());
    ASSERT_FALSE(local.connects().empty());
    EXPECT_EQ(local.connects().back().auth_form, "token");
  }
}

// "localhost" may resolve to ::1 before 127.0.0.1, and another program (another user's
// gateway) may listen on [::1]:18789. The local gateway is dialled at 127.0.0.1 only. The case
// runs in a child process in a mount namespace of its own, whose /etc/hosts puts ::1 first.
constexpr const char* kV6FirstChild = "VEL_TEST_LOCALHOST_V6_FIRST_CHILD";

bool localhost_resolves_to_v6_first() {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo("localhost", std::to_string(gateway::kLocalGatewayPort).c_str(), &hints, &found) != 0 || !found) return false;
  const bool v6 = found->ai_family == AF_INET6;
  freeaddrinfo(found);
  return v6;
}

TEST(LocalDialChild, TheLocalGatewayByNameIsDialledAtTheV4LoopbackOnly) {
  if (!std::getenv(kV6FirstChild)) GTEST_SKIP() << "runs only as the child of LocalDial";
  ASSERT_TRUE(localhost_resolves_to_v6_first()) << "the namespace's /etc/hosts is not in force";
  FakeGateway v6({.address = "::1", .port = gateway::kLocalGatewayPort});
  FakeGateway v4({.port = gateway::kLocalGatewayPort});
  ClientFixture f(std::string(gateway::kLocalGatewayUrlByName));
  write_shared_token(f);
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");
    co_await teardown_connection(*f.client);
  });
  EXPECT_TRUE(v6.connections().empty());
  EXPECT_FALSE(saw_shared_token(v6));
  ASSERT_EQ(v4.connects().size(), 1u);
  EXPECT_EQ(v4.connects()[0].auth_form, "token");
  const auto connections = v4.connections();
  ASSERT_FALSE(connections.empty());
  // The opening handshake still names the host of the URL.
  std::string host;
  for (const auto& [name, value] : connections[0].headers)
    if (ascii_lower(name) == "host") host = value;
  EXPECT_EQ(host, "localhost:18789");
}

TEST(LocalDial, TheLocalGatewayByNameIsDialledAtTheV4LoopbackOnly) {
  vel::testing::TempDir dir;
  const auto hosts = dir / "hosts";
  vel::testing::write_file(hosts, "::1 localhost\n127.0.0.1 localhost\n");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  auto run = vel::testing::run_command(
      {.program = "/usr/bin/unshare",
       .args = {"--mount", "--propagation", "private", "sh", "-c",
                "mount --bind '" + hosts.string() + "' /etc/hosts && exec '" + self + "' --gtest_filter=LocalDialChild.*"},
       .env = vel::testing::inherited_env({{kV6FirstChild, "1"}})},
      dir / "run", std::chrono::seconds(120));
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->ok()) << *run;
}

}  // namespace
}  // namespace vel::connection


namespace vel::connection {
namespace {

// Records what the preparation asked of the runtime.
struct RecordingRuntime final : gateway::LocalGatewayRuntime {
  std::vector<std::string> calls;
  std::vector<bool> launched_with_memory;  // agent memory of each restart and ensure
  std::vector<gateway::LaunchBy> launched_by;
  asio::awaitable<bool> openclaw_installed() override {
    calls.push_back("installed");
    co_return true;
  }
  asio::awaitable<VoidResult> restart_local_gateway(gateway::GatewayLaunch launch) override {
    calls.push_back("restart");
    launched_with_memory.push_back(launch.agent_memory);
    launched_by.push_back(launch.by);
    co_return VoidResult();
  }
  asio::awaitable<VoidResult> ensure_local_gateway_running(gateway::GatewayLaunch launch) override {
    calls.push_back("ensure");
    launched_with_memory.push_back(launch.agent_memory);
    launched_by.push_back(launch.by);
    co_return fail(CoreError::internal("not today"));
  }
  asio::awaitable<VoidResult> stop() override {
    calls.push_back("stop");
    co_return VoidResult();
  }
  asio::awaitable<std::string> safe_restart_help_text() override { co_return std::string(); }
  asio::awaitable<std::optional<gateway::SafeRestartResponse>> request_safe_restart() override { co_return std::nullopt; }
};

TEST(LocalPreparation, RunsOnlyForTheExactLocalAddressAndNeverStopsTheConnect) {
  FakeGateway gw({.port = gateway::kLocalGatewayPort});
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

// Each start of the local gateway is told the core's agent memory as it is at that moment,
// for both starts the preparation makes (the restart after the token-auth migration, the
// ensure-running step); both are the upkeep's, which leaves a gateway the user stopped alone.
TEST(LocalPreparation, StartsTheGatewayWithTheCoresAgentMemory) {
  FakeGateway gw({.port = gateway::kLocalGatewayPort});
  const struct {
    const char* name;
    const char* config;  // openclaw.json
    std::string call;
  } configs[] = {
      {"ensure running", R"({"gateway":{"mode":"local","auth":{"mode":"token","token":"t"}}})", "ensure"},
      {"restart after the migration", R"({"gateway":{"mode":"local"}})", "restart"},
  };
  for (const auto& config : configs) {
    for (bool memory : {true, false}) {
      SCOPED_TRACE(std::string(config.name) + (memory ? ", memory on" : ", memory off"));
      ClientFixture f(std::string(gateway::kLocalGatewayUrl));
      std::filesystem::create_directories(f.home / "state");
      vel::testing::write_file(f.home / "state" / "openclaw.json", config.config);
      auto runtime = std::make_shared<RecordingRuntime>();
      (*f.client)->local_runtime = runtime;
      (*f.client)->agent_memory = !memory;
      vel::testing::run_coro([&]() -> asio::awaitable<void> {
        (void)co_await ensure_ready(*f.client);
        co_await teardown_connection(*f.client);
        (*f.client)->agent_memory = memory;  // a change counts from the next start on
        (void)co_await ensure_ready(*f.client);
        co_await teardown_connection(*f.client);
      });
      ASSERT_EQ(runtime->launched_with_memory.size(), 2u) << ::testing::PrintToString(runtime->calls);
      EXPECT_EQ(runtime->calls.at(1), config.call);
      EXPECT_EQ(runtime->launched_with_memory, (std::vector<bool>{!memory, memory}));
      EXPECT_EQ(runtime->launched_by, (std::vector<gateway::LaunchBy>(2, gateway::LaunchBy::upkeep)));
    }
  }
}

}  // namespace
}  // namespace vel::connection
