// Admin escalation on the local gateway, where a refusal for pairing or scope rotates the
// device identity and pairs afresh; where the local gateway's shared token may go, and that
// it never goes to another account's gateway on the local port. The fake gateway takes the
// local port for this.
#include <grp.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "connection_fixture.hpp"
#include "vel/client/text.hpp"
#include "vel/connection/connect.hpp"
#include "vel/connection/probe.hpp"
#include "vel/gateway/install/node_install.hpp"
#include "vel/gateway/install/node_version.hpp"
#include "vel/gateway/process/lifecycle.hpp"
#include "vel/gateway/process/local_port.hpp"
#include "vel/gateway/process/port_holder.hpp"
#include "vel/gateway/process/runtime.hpp"
#include "vel/testing/child_process.hpp"
#include "vel/testing/ports.hpp"
#include "vel/testing/scripted_runtime.hpp"

namespace vel::connection {
namespace {

namespace asio = boost::asio;
using test::ClientFixture;
using test::text_of;
using vel::testing::ConnectRecord;
using vel::testing::FakeGateway;
using vel::testing::Json;
using vel::testing::Reply;

// The fake gateway on the local port is served by this test program: the port check takes it
// for the gateway process (another process of ours is not, nor is anything of another account).
class TestProgramServesTheGateway : public ::testing::Environment {
 public:
  void SetUp() override { gateway::set_gateway_process_seam([](pid_t pid) { return pid == ::getpid(); }); }
  void TearDown() override { gateway::set_gateway_process_seam({}); }
};
[[maybe_unused]] ::testing::Environment* const kServesTheGateway =
    ::testing::AddGlobalTestEnvironment(new TestProgramServesTheGateway);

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

// --- the local port held by another account, or by a program that is not the gateway ---

// Another user's gateway on the local port: this test program as a child, dropped to uid
// 65534, serving a friendly fake gateway there and printing every connection and connect
// request it gets. The variable says whether it listens before or after it drops, or that it
// stays ours (a program of ours that is not the gateway: only this test program is).
constexpr const char* kForeignChild = "VEL_TEST_FOREIGN_GATEWAY_CHILD";
constexpr uid_t kOtherUid = 65534;

bool become_other_account() {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(kOtherUid, kOtherUid, kOtherUid) == 0 &&
         ::setresuid(kOtherUid, kOtherUid, kOtherUid) == 0;
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

TEST(ForeignGatewayChild, ServesTheLocalPortAsAnotherAccount) {
  const char* env = std::getenv(kForeignChild);
  if (!env) GTEST_SKIP() << "runs only as the child of ForeignGateway";
  const std::string_view order = env;
  std::optional<FakeGateway> gw;
  if (order != "drop-then-bind") gw.emplace(vel::testing::FakeGatewayOptions{.port = gateway::kLocalGatewayPort});
  if (order != "stay") {
    ASSERT_TRUE(become_other_account());
  }
  if (!gw) gw.emplace(vel::testing::FakeGatewayOptions{.port = gateway::kLocalGatewayPort});
  gw->on_connect([](const ConnectRecord& c) {
    say("received connect auth=" + c.auth_form + " token=" + c.token);
    return vel::testing::friendly_connect(c);
  });
  say("listening as uid " + std::to_string(::geteuid()));
  std::size_t seen = 0;
  for (int i = 0; i < 6000; ++i) {  // until the parent ends it, two minutes at most
    for (const std::size_t n = gw->connections().size(); seen < n; ++seen) say("received connection");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Until the child says it listens, or has ended (when the port was taken, say).
bool listening(vel::testing::WatchedChild& child, const std::string& said) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (child.output().find(said) != std::string::npos) return true;
    if (child.process().poll()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(ForeignGateway, NoTokenGoesToAGatewayOfAnotherAccountNorToAnotherProgram) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the other account's gateway is this program dropped to uid 65534";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string other_account = "127.0.0.1:18789 is held by another account (uid 65534); Velmora will not send it "
                                    "the gateway's token";
  // Listening first, the socket is root's and only its process is the other account's; that
  // process can be looked into only with the rights to, else nothing says whose it is.
  const std::string unseen = "127.0.0.1:18789 is held by a process Velmora cannot find (uid 0); Velmora will not "
                             "send it the gateway's token";
  for (const std::string order : {"drop-then-bind", "bind-then-drop", "stay"}) {
    SCOPED_TRACE(order);
    vel::testing::TempDir scratch;
    vel::testing::WatchedChild other(
        vel::testing::ChildSpec{.program = self,
                                .args = {"--gtest_filter=ForeignGatewayChild.*"},
                                .env = vel::testing::inherited_env({{kForeignChild, order}})},
        scratch.path());
    const bool ours = order == "stay";
    ASSERT_TRUE(listening(other, ours ? "listening as uid 0" : "listening as uid 65534")) << other.output();

    std::string refused = "backend unreachable: " + other_account;
    if (ours) {
      refused = "backend unreachable: port 18789 is taken by another program (pid " +
                std::to_string(other.process().pid()) + ", " + self + ")";
    }
    // With a device token stored, it would go first; without, the shared token.
    for (const bool device_token : {true, false}) {
      SCOPED_TRACE(device_token ? "device token" : "shared token");
      ClientFixture f(std::string(gateway::kLocalGatewayUrl));
      write_shared_token(f);
      if (device_token) {
        ASSERT_TRUE(auth::save_gateway_device_token_for(gateway::kLocalGatewayUrl, "device-secret").has_value());
      }
      std::string ordinary, admin;
      GatewayProbe probe;
      vel::testing::run_coro([&]() -> asio::awaitable<void> {
        ordinary = text_of(co_await ensure_ready(*f.client));
        admin = text_of(co_await connect_admin(*f.client));
        probe = co_await probe_gateway_url(*f.client);
        co_await teardown_connection(*f.client);
      });
      if (order == "bind-then-drop" && ordinary == "backend unreachable: " + unseen) refused = ordinary;
      EXPECT_EQ(ordinary, refused);
      EXPECT_EQ(admin, refused);
      EXPECT_EQ(probe, (GatewayProbe{.url = std::string(gateway::kLocalGatewayUrl), .error = refused}));
    }
    // Nothing reached it: no connection, so no connect request and no token of either kind.
    const std::string seen = other.output();
    EXPECT_EQ(seen.find("received "), std::string::npos) << seen;
  }
}

// Another account's program may start listening on the local port between the port check and
// the dial: the socket that accepted the connection is looked at before anything is sent, and
// the connection is dropped unused.
TEST(ForeignGateway, AListenerOfAnotherAccountGetsNoConnectFrame) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the other account's gateway is this program dropped to uid 65534";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  vel::testing::TempDir scratch;
  vel::testing::WatchedChild other(
      vel::testing::ChildSpec{.program = self,
                              .args = {"--gtest_filter=ForeignGatewayChild.*"},
                              .env = vel::testing::inherited_env({{kForeignChild, "drop-then-bind"}})},
      scratch.path());
  ASSERT_TRUE(listening(other, "listening as uid 65534")) << other.output();

  const std::string url(gateway::kLocalGatewayUrl);
  auto identity = protocol::load_or_create_device_identity(protocol::machine_id());
  ASSERT_TRUE(identity) << identity.error();
  protocol::ConnectRequest req{.url = url,
                               .client = protocol::client_info(),
                               .auth = protocol::ConnectAuth::token(kSharedToken),
                               .dial_address = dial_address_for(url),
                               .accepted_check = accepted_check_for(url)};
  std::string outcome;
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    outcome = text_of(co_await protocol::connect_with_timeout(std::move(req), *identity, std::chrono::seconds(10)));
  });
  // Refused by the check of the accepted connection ("ws connect": the dial itself went through).
  EXPECT_EQ(outcome, "backend unreachable: ws connect ws://127.0.0.1:18789: 127.0.0.1:18789 is held by another "
                     "account (uid 65534); Velmora will not send it the gateway's token");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // what it would have received by now
  const std::string seen = other.output();
  EXPECT_EQ(seen.find("received "), std::string::npos) << seen;  // not even the opening handshake
}

// While the user keeps the local gateway stopped, a request to it fails with that and dials
// nothing, and the preparation before a connect runs nothing (not even the command line's
// version). A gateway of ours that listens all the same (the repair script started it, or the
// user did) is used: the mark only keeps the program from starting one.
TEST(LocalStopped, ARequestToAGatewayTheUserStoppedDialsNothingUnlessOursListens) {
  for (const bool listening : {false, true}) {
    SCOPED_TRACE(listening ? "a gateway of ours listens" : "nothing listens");
    std::optional<FakeGateway> gw;
    if (listening) gw.emplace(vel::testing::FakeGatewayOptions{.port = gateway::kLocalGatewayPort});
    ClientFixture f(std::string(gateway::kLocalGatewayUrl));
    write_shared_token(f);
    vel::testing::write_file(f.home / "state" / "gateway.off", "stopped by the user\n");  // what a stop leaves
    auto runtime = std::make_shared<vel::testing::ScriptedRuntime>();
    (*f.client)->local_runtime = runtime;
    std::string ordinary;
    GatewayProbe probe;
    vel::testing::run_coro([&]() -> asio::awaitable<void> {
      ordinary = text_of(co_await ensure_ready(*f.client));
      probe = co_await probe_gateway_url(*f.client);
      co_await teardown_connection(*f.client);
    });
    EXPECT_EQ(runtime->calls(), std::vector<std::string>{});
    if (listening) {
      EXPECT_EQ(ordinary, "ok");
      EXPECT_EQ(probe.state, GatewayProbe::State::Connected) << probe;
      EXPECT_TRUE(saw_shared_token(*gw));
      continue;
    }
    const std::string stopped = "backend unreachable: " + std::string(gateway::kLocalGatewayOffText);
    EXPECT_EQ(ordinary, stopped);
    EXPECT_EQ(probe.error, stopped);
  }
}

}  // namespace
}  // namespace vel::connection


namespace vel::connection {
namespace {

// Records what the preparation asked of the runtime; its health check fails.
std::shared_ptr<vel::testing::ScriptedRuntime> recording_runtime() {
  auto runtime = std::make_shared<vel::testing::ScriptedRuntime>();
  runtime->script.ensure = fail(CoreError::internal("not today"));
  return runtime;
}

// The agent memory and the asker of each restart and ensure.
std::vector<bool> launched_with_memory(const vel::testing::ScriptedRuntime& runtime) {
  std::vector<bool> out;
  for (const auto& l : runtime.launches()) out.push_back(l.launch.agent_memory);
  return out;
}
std::vector<gateway::LaunchBy> launched_by(const vel::testing::ScriptedRuntime& runtime) {
  std::vector<gateway::LaunchBy> out;
  for (const auto& l : runtime.launches()) out.push_back(l.launch.by);
  return out;
}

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
    auto runtime = recording_runtime();
    (*f.client)->local_runtime = runtime;
    vel::testing::LogCapture logs;
    vel::testing::run_coro([&]() -> asio::awaitable<void> {
      EXPECT_EQ(text_of(co_await ensure_ready(*f.client)), "ok");  // the failed health check is only logged
      co_await teardown_connection(*f.client);
    });
    EXPECT_EQ(runtime->calls(), c.calls);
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
      auto runtime = recording_runtime();
      (*f.client)->local_runtime = runtime;
      (*f.client)->agent_memory = !memory;
      vel::testing::run_coro([&]() -> asio::awaitable<void> {
        (void)co_await ensure_ready(*f.client);
        co_await teardown_connection(*f.client);
        (*f.client)->agent_memory = memory;  // a change counts from the next start on
        (void)co_await ensure_ready(*f.client);
        co_await teardown_connection(*f.client);
      });
      ASSERT_EQ(launched_with_memory(*runtime).size(), 2u) << ::testing::PrintToString(runtime->calls());
      EXPECT_EQ(runtime->calls().at(1), config.call);
      EXPECT_EQ(launched_with_memory(*runtime), (std::vector<bool>{!memory, memory}));
      EXPECT_EQ(launched_by(*runtime), (std::vector<gateway::LaunchBy>(2, gateway::LaunchBy::upkeep)));
    }
  }
}

asio::awaitable<void> reinstall_into(std::optional<VoidResult>& out, std::uint16_t port) {
  out = co_await gateway::reinstall_local_gateway(std::string(gateway::kBaselineOpenclawVersion), {}, {.port = port});
}

// While the local gateway's command line is being upgraded (an npm that takes its time), a
// connect fails at once and says why, instead of waiting for the upgrade with the connection
// slot held.
TEST(LocalPreparation, AConnectDuringAnUpgradeFailsAtOnceAndSaysWhy) {
  ClientFixture f(std::string(gateway::kLocalGatewayUrl));
  namespace fs = std::filesystem;
  const fs::path managed = f.home / "state" / "node" / "bin";
  const fs::path tools = f.home / "tools";
  const fs::path npm_pid = f.home / "npm.pid";
  const auto executable = [](const fs::path& p, const std::string& body) {
    vel::testing::write_file(p, "#!/bin/sh\n" + body + "\n");
    fs::permissions(p, fs::perms::owner_all);
  };
  executable(managed / "openclaw", "echo 'OpenClaw 2026.6.1'");
  vel::testing::write_file(managed.parent_path() / std::string(gateway::kManagedNodeMark), "");  // ours to replace
  executable(tools / "node", "echo v24.15.0");
  executable(tools / "npm", "echo $$ > '" + npm_pid.string() + ".new'; mv '" + npm_pid.string() + ".new' '" +
                                npm_pid.string() + "'; exec sleep 600");
  vel::testing::ScopedEnv path("PATH", (tools.string() + ":/usr/bin:/bin").c_str());
  const vel::testing::HeldPort port;

  std::optional<VoidResult> upgraded;
  std::optional<std::string> connected;
  bool upgrade_running_then = false;
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, [&] { return reinstall_into(upgraded, port.port()); }, asio::detached);
    asio::steady_timer wait(ex);
    while (!std::filesystem::exists(npm_pid) && !upgraded.has_value()) {
      wait.expires_after(std::chrono::milliseconds(20));
      co_await wait.async_wait(asio::use_awaitable);
    }
    if (upgraded.has_value()) co_return;  // it ended without reaching npm: the expectations below say how
    connected = text_of(co_await ensure_ready(*f.client));
    upgrade_running_then = !upgraded.has_value();
    ::kill(std::stoi(vel::testing::read_file(npm_pid)), SIGKILL);  // the upgrade ends here
  });
  EXPECT_EQ(connected, gateway::gateway_installing_error().display());
  EXPECT_TRUE(upgrade_running_then);
  ASSERT_TRUE(upgraded.has_value());
  EXPECT_FALSE(upgraded->has_value());
}

}  // namespace
}  // namespace vel::connection
