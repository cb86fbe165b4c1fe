// Keeping the local gateway running, on a free port with stand-ins: a start that fails tells
// why, the gateway is started the way it needs, and a program on the port that is not the
// gateway is never stopped, while a silent listener is retried at most once a minute. A start
// from the connect path never waits long for the gateway-control lock.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "gateway_env.hpp"
#include "loopback_listener.hpp"
#include "vel/gateway/cli/openclaw_cli.hpp"
#include "vel/gateway/install/node_version.hpp"
#include "vel/gateway/process/lifecycle.hpp"
#include "vel/gateway/process/health.hpp"
#include "vel/gateway/process/runtime.hpp"
#include "vel/platform/process_table.hpp"
#include "vel/testing/foreign_listener.hpp"
#include "vel/testing/ports.hpp"
#include "vel/testing/stand_in_gateway.hpp"
#include "vel/testing/support.hpp"

namespace vel::gateway {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace fs = std::filesystem;
using asio::ip::tcp;

using vel::testing::HeldPort;

VoidResult ensure_now(GatewayControlOptions o, GatewayLaunch launch) {
  VoidResult r = fail(CoreError::internal("not run"));
  vel::testing::run_coro([&]() -> asio::awaitable<void> { r = co_await ensure_local_gateway_running(launch, o); });
  return r;
}

// Waits a few seconds for the process to run `exe`.
bool eventually_exe(pid_t pid, const fs::path& exe) {
  for (int i = 0; i < 1000; ++i) {
    if (platform::process_exe(pid) == exe) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

VoidResult ensure_now(GatewayControlOptions o, bool agent_memory = false) {
  return ensure_now(o, GatewayLaunch{.agent_memory = agent_memory});
}

const HealthTimings kQuick{.probe_step = 300ms, .poll = 20ms, .close_wait = 300ms, .open_wait = 1500ms};

TEST(GatewayControl, AProgramOnThePortThatIsNotTheGatewayIsLeftAloneAndNamed) {
  testing::GatewayEnv env;
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "answers" : "silent");
    // The test process itself listens.
    testing::LoopbackListener other(answers ? testing::LoopbackListener::Mode::answer
                                            : testing::LoopbackListener::Mode::silent);
    RespawnCooldown cooldown;
    const GatewayControlOptions o{.port = other.port(), .timings = kQuick, .cooldown = &cooldown};
    const std::string taken = "port " + std::to_string(o.port) + " is taken by another program (pid " +
                              std::to_string(::getpid()) + ", ";
    auto first = ensure_now(o);
    ASSERT_FALSE(first.has_value());
    EXPECT_TRUE(first.error().display().find(taken) != std::string::npos) << first.error().display();
    // A silent one is not tried again within the minute; this process was never signalled.
    auto second = ensure_now(o);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), answers ? first.error() : CoreError::internal(std::string(kRespawnCoolingDownText)));
  }
}

std::string other_account_text(std::uint16_t port) {
  return "127.0.0.1:" + std::to_string(port) +
         " is held by another account (uid 65534); Velmora will not send it the gateway's token";
}

TEST(GatewayControl, APortOfAnotherAccountIsNeverTakenForOurGateway) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the listener of another account is a child dropped to uid 65534";
  testing::GatewayEnv env;
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "answers" : "silent");
    vel::testing::ForeignListener other({.answer = answers});
    RespawnCooldown cooldown;
    const GatewayControlOptions o{.port = other.port(), .timings = kQuick, .cooldown = &cooldown};
    auto r = ensure_now(o);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CoreError::internal(other_account_text(o.port)));
    EXPECT_TRUE(platform::process_running(other.pid()));
    EXPECT_FALSE(fs::exists(env.state() / "gateway.log")) << "a gateway was started beside it";
  }
}

// As root every process could be killed: a gateway of another account on our port (its
// command line names the port) is left running by the stop that a silent port brings.
TEST(GatewayControl, AGatewayOfAnotherAccountIsNeverStopped) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the gateway of another account is a child dropped to uid 65534";
  testing::GatewayEnv env;
  vel::testing::TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const fs::path node = dir / "node";  // a shell under Node's name, runnable by the other account
  fs::copy_file("/bin/sh", node);
  fs::permissions(node, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::uint16_t port = vel::testing::closed_port();
  vel::testing::ForeignListener other(
      {.port = port,
       .exec = {node.string(), "-c", "sleep 60; :", "/opt/oc/bin/openclaw.mjs", "gateway", "--port", std::to_string(port)}});
  ASSERT_TRUE(eventually_exe(other.pid(), node));
  RespawnCooldown cooldown;
  auto r = ensure_now({.port = port, .timings = kQuick, .cooldown = &cooldown});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), CoreError::internal(other_account_text(port)));
  EXPECT_TRUE(platform::process_running(other.pid()));
}

// A stand-in `openclaw` in the managed runtime that answers its version and, started as the
// gateway, writes what it was started with to its output, then ends the way a gateway does that
// cannot start: with `last_words` (by default those of a gateway without gateway.mode).
void blocked_gateway(const testing::GatewayEnv& env,
                     const std::string& last_words = "2026-12-15T10:00:00.000Z Gateway start blocked: set "
                                                     "gateway.mode=local\n2026-12-15T10:00:00.010Z shutting down") {
  const fs::path bin = env.state() / "node" / "bin";
  fs::create_directories(bin);
  vel::testing::write_file(bin / "node", "#!/bin/sh\nexit 0\n");
  vel::testing::write_file(bin / "openclaw",
                           "#!/bin/sh\n"
                           "if [ \"$1\" = --version ]; then echo 'OpenClaw 2026.7.1 (test)'; exit 0; fi\n"
                           "echo \"args: $*\"\n"
                           "echo \"env: NO_RESPAWN=$OPENCLAW_NO_RESPAWN NO_COLOR=$NO_COLOR "
                           "PLUGINS_OFF=${OPENCLAW_DISABLE_BUNDLED_PLUGINS-unset} TMPDIR=${TMPDIR-unset} cwd=$(pwd)\"\n"
                           "cat <<'EOF'\n" + last_words + "\nEOF\n"
                           "exit 78\n");
  fs::permissions(bin / "node", fs::perms::owner_all);
  fs::permissions(bin / "openclaw", fs::perms::owner_all);
}

// A gateway that ends before it listens is not waited for: the start answers at once with the
// reason from its output, the failure its log names or else its last line. (The wait for the
// port is the real one, two minutes, which the start must not sit out.)
TEST(GatewayControl, AGatewayThatEndsBeforeItListensSaysWhyAtOnce) {
  const struct {
    std::string last_words;
    std::string reason;
  } cases[] = {
      {"2026-12-15T10:00:00.000Z Invalid config at /s/openclaw.json: plugins.load.paths: plugin path not found: "
       "/x\n2026-12-15T10:00:00.010Z bye",
       "Invalid config at /s/openclaw.json: plugins.load.paths: plugin path not found: /x"},
      {"starting...\n2026-12-15T10:00:00.000Z something went wrong\n\n", "something went wrong"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    testing::GatewayEnv env;
    blocked_gateway(env, c.last_words);
    vel::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
    RespawnCooldown cooldown;
    const HeldPort held;
    const GatewayControlOptions o{.port = held.port(), .timings = {.probe_step = 300ms, .poll = 20ms}, .cooldown = &cooldown};
    auto r = ensure_now(o);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CoreError::internal(gateway_ended_text(o.port, c.reason)));
  }
}

TEST(GatewayControl, AGatewayIsStartedWithItsSwitchesAndAPrivateTempFolder) {
  for (const bool memory : {false, true}) {
    SCOPED_TRACE(memory ? "agent memory on" : "agent memory off");
    testing::GatewayEnv env;
    blocked_gateway(env);
    vel::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
    vel::testing::ScopedEnv inherited("OPENCLAW_DISABLE_BUNDLED_PLUGINS", "1");  // ours must not leak through
    vel::testing::ScopedEnv shared_tmp("TMPDIR", "/tmp");
    RespawnCooldown cooldown;
    const HeldPort held;
    const GatewayControlOptions o{.port = held.port(), .timings = kQuick, .cooldown = &cooldown};
    auto r = ensure_now(o, memory);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CoreError::internal(gateway_ended_text(o.port, "Gateway start blocked: set gateway.mode=local")));

    const std::string log = vel::testing::read_file(env.state() / "gateway.log");
    EXPECT_NE(log.find("args: gateway --port " + std::to_string(o.port) + " --bind loopback\n"), std::string::npos) << log;
    const std::string plugins = memory ? "unset" : "1";
    EXPECT_NE(log.find("env: NO_RESPAWN=1 NO_COLOR=1 PLUGINS_OFF=" + plugins + " TMPDIR=" + (env.state() / "tmp").string() +
                       " cwd=" + fs::canonical(env.state()).string() + "\n"),
              std::string::npos)
        << log;
    struct stat st {};
    ASSERT_EQ(::stat((env.state() / "gateway.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::lstat((env.state() / "tmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::exists(env.state() / "gateway.pid"));
  }
}

TEST(GatewayControl, ABindTheUserChoseIsLeftToTheGateway) {
  testing::GatewayEnv env;
  blocked_gateway(env);
  env.write_config(R"({"gateway":{"mode":"local","bind":"lan"}})");
  vel::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
  RespawnCooldown cooldown;
  const HeldPort held;
  const GatewayControlOptions o{.port = held.port(), .timings = kQuick, .cooldown = &cooldown};
  (void)ensure_now(o);
  const std::string log = vel::testing::read_file(env.state() / "gateway.log");
  EXPECT_NE(log.find("args: gateway --port " + std::to_string(o.port) + "\n"), std::string::npos) << log;
}

asio::awaitable<void> ensure_into(std::optional<VoidResult>& out, GatewayLaunch launch, GatewayControlOptions o) {
  out = co_await ensure_local_gateway_running(launch, o);
}

asio::awaitable<void> install_into(std::optional<VoidResult>& out, NodeInstallOptions o) {
  out = co_await install_openclaw_unless_present(std::string(kBaselineOpenclawVersion), o);
}

// A start from the connect path takes its turn behind other starts and stops only so long; a
// start by a command waits as long as it takes.
TEST(GatewayControl, AConnectWaitsForAnotherStartOnlySoLong) {
  testing::GatewayEnv env;
  blocked_gateway(env);
  vel::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
  RespawnCooldown cooldown;
  const HeldPort held;
  const GatewayControlOptions o{.port = held.port(), .timings = kQuick, .cooldown = &cooldown, .connect_lock_wait = 200ms};
  auto other = gateway_control_lock().try_lock();  // another start, stop or restart under way
  ASSERT_TRUE(other.has_value());
  std::optional<VoidResult> connecting;
  std::optional<VoidResult> commanded;
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, [&] { return ensure_into(commanded, {}, o); }, asio::detached);
    connecting = co_await ensure_local_gateway_running({.connecting = true}, o);
    EXPECT_FALSE(commanded.has_value());
    other->unlock();
  });
  EXPECT_EQ(connecting, std::optional<VoidResult>(fail(CoreError::internal(std::string(kGatewayControlBusyText)))));
  ASSERT_TRUE(commanded.has_value());  // its turn came: it ran to its own end
  EXPECT_EQ(*commanded, fail(CoreError::internal(gateway_ended_text(o.port, "Gateway start blocked: set gateway.mode=local"))));
}

// While the command line is being installed, a start from the connect path is refused at once
// instead of waiting minutes for the install with the connection slot held.
TEST(GatewayControl, AConnectDoesNotQueueBehindAnInstall) {
  testing::GatewayEnv env;
  const fs::path bin = env.tmp().path() / "bin";
  const fs::path npm_pid = env.tmp().path() / "npm.pid";
  fs::create_directories(bin);
  vel::testing::write_file(bin / "node", "#!/bin/sh\necho v24.15.0\n");
  vel::testing::write_file(bin / "npm", "#!/bin/sh\necho $$ > '" + npm_pid.string() + ".tmp'; mv '" +
                                            npm_pid.string() + ".tmp' '" + npm_pid.string() + "'; exec sleep 600\n");
  fs::permissions(bin / "node", fs::perms::owner_all);
  fs::permissions(bin / "npm", fs::perms::owner_all);
  vel::testing::ScopedEnv path("PATH", (bin.string() + ":/usr/bin:/bin").c_str());
  RespawnCooldown cooldown;
  const HeldPort held;
  const GatewayControlOptions o{.port = held.port(), .timings = kQuick, .cooldown = &cooldown};

  std::optional<VoidResult> installed;
  std::optional<VoidResult> connecting;
  bool install_running_then = false;
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, [&] { return install_into(installed, {.npm_limit = 3s}); }, asio::detached);
    asio::steady_timer wait(ex);
    while (!fs::exists(npm_pid)) {
      wait.expires_after(20ms);
      co_await wait.async_wait(asio::use_awaitable);
    }
    EXPECT_TRUE(local_gateway_install_running());
    connecting = co_await ensure_local_gateway_running({.connecting = true}, o);
    install_running_then = !installed.has_value();
  });
  EXPECT_EQ(connecting, std::optional<VoidResult>(fail(gateway_installing_error())));
  EXPECT_TRUE(install_running_then);
  EXPECT_EQ(installed, std::optional<VoidResult>(fail(CoreError::internal(
                           "`npm i -g openclaw@2026.7.1` did not finish within 3 s"))));
  EXPECT_FALSE(local_gateway_install_running());
}

VoidResult restart_now(GatewayControlOptions o, GatewayLaunch launch = {}) {
  VoidResult r = fail(CoreError::internal("not run"));
  vel::testing::run_coro([&]() -> asio::awaitable<void> { r = co_await restart_local_gateway(launch, o); });
  return r;
}

VoidResult stop_now(GatewayControlOptions o) {
  VoidResult r = fail(CoreError::internal("not run"));
  vel::testing::run_coro([&]() -> asio::awaitable<void> { r = co_await stop_local_gateway(o); });
  return r;
}

// The gateway runs, but its command line cannot be run from here (no managed runtime, not on
// PATH, as in a desktop session without the user's shell PATH): stopped, it could not be
// started again. The restart leaves it running and says that the change waits for a restart
// the user makes.
TEST(GatewayControl, ARestartThatCouldNotStartTheGatewayAgainLeavesItRunning) {
  testing::GatewayEnv env;
  vel::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
  vel::testing::StandInGateway running;
  RespawnCooldown cooldown;
  const GatewayControlOptions o{.port = running.port(), .timings = kQuick, .cooldown = &cooldown};
  auto r = restart_now(o);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), CoreError::internal(std::string(kRestartWaitsForUserText)));
  EXPECT_TRUE(running.running());
  EXPECT_FALSE(fs::exists(env.state() / "gateway.log")) << "nothing was started";
}

// Stopped from the program, the local gateway stays stopped for the program's own upkeep (the
// start before a connect); the user's start or restart brings it back and lifts that.
TEST(GatewayControl, AStoppedGatewayIsStartedAgainOnlyWhenTheUserAsks) {
  const struct {
    const char* name;
    bool restart;
  } starts[] = {{"start", false}, {"restart", true}};
  for (const auto& start : starts) {
    SCOPED_TRACE(start.name);
    testing::GatewayEnv env;
    blocked_gateway(env);  // each start shows in gateway.log, and fails
    vel::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
    RespawnCooldown cooldown;
    const HeldPort held;
    const GatewayControlOptions o{.port = held.port(), .timings = kQuick, .cooldown = &cooldown};
    const fs::path log = env.state() / "gateway.log";
    const GatewayLaunch upkeep{.by = LaunchBy::upkeep};

    ASSERT_TRUE(stop_now(o));
    auto kept = ensure_now(o, upkeep);
    ASSERT_FALSE(kept.has_value());
    EXPECT_EQ(kept.error(), CoreError::internal(std::string(kLocalGatewayOffText)));
    EXPECT_FALSE(fs::exists(log)) << "the upkeep started it";

    (void)(start.restart ? restart_now(o) : ensure_now(o, GatewayLaunch{}));
    EXPECT_TRUE(fs::exists(log)) << "the user's " << start.name << " did not start it";
    fs::remove(log);
    (void)ensure_now(o, upkeep);
    EXPECT_TRUE(fs::exists(log)) << "still switched off after the user's " << start.name;
  }
}

// The safe restart's command line sends the shared token to whatever answers on the port and
// checks nothing: it runs only while a gateway of ours is there, and is told that port.
TEST(SafeRestart, IsAskedOnlyOfAGatewayOfOursOnThePort) {
  testing::GatewayEnv env;
  const fs::path runs = env.tmp().path() / "runs";
  const fs::path bin = env.state() / "node" / "bin";
  fs::create_directories(bin);
  vel::testing::write_file(bin / "openclaw", "#!/bin/sh\n"
                                             "echo \"$* port=$OPENCLAW_GATEWAY_PORT\" >>'" + runs.string() + "'\n"
                                             "echo '{\"ok\":true,\"result\":\"scheduled\"}' >&2\n");
  fs::permissions(bin / "openclaw", fs::perms::owner_all);
  vel::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
  const auto ask = [](std::uint16_t port) {
    std::optional<SafeRestartResponse> reply;
    vel::testing::run_coro([&]() -> asio::awaitable<void> {
      reply = co_await default_local_gateway_runtime(port)->request_safe_restart();
    });
    return reply;
  };
  const auto ran = [&runs] { return fs::exists(runs) ? vel::testing::read_file(runs) : std::string(); };

  EXPECT_EQ(ask(vel::testing::closed_port()), std::nullopt);
  EXPECT_EQ(ran(), "");
  const std::uint16_t ours_port = vel::testing::closed_port();
  {
    vel::testing::StandInGateway ours(ours_port);  // its command line names the port
    const auto reply = ask(ours_port);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->result, "scheduled");
  }
  const std::string asked_once = "gateway restart --safe --json port=" + std::to_string(ours_port) + "\n";
  EXPECT_EQ(ran(), asked_once);

  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the listener of another account is a child dropped to uid 65534";
  vel::testing::ForeignListener other({.answer = true});
  EXPECT_EQ(ask(other.port()), std::nullopt);
  EXPECT_EQ(ran(), asked_once) << "the command line ran with another account's program on the port";
  EXPECT_EQ(other.connections(), 0u);
}

// The help text decides whether the gateway gets its safe restart or is stopped outright: one
// that takes longer than a query of the command line (a busy machine) is still read.
TEST(SafeRestart, AHelpTextSlowerThanAQueryIsStillRead) {
  testing::GatewayEnv env;
  const fs::path bin = env.state() / "node" / "bin";
  fs::create_directories(bin);
  vel::testing::write_file(bin / "openclaw", "#!/bin/sh\nsleep 11\necho 'Usage: openclaw gateway restart [--safe] [--json]'\n");
  fs::permissions(bin / "openclaw", fs::perms::owner_all);
  vel::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
  std::string help;
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    help = co_await default_local_gateway_runtime(vel::testing::closed_port())->safe_restart_help_text();
  });
  static_assert(kCliQueryLimit < std::chrono::seconds(11));
  EXPECT_EQ(help, "Usage: openclaw gateway restart [--safe] [--json]\n");
}

}  // namespace
}  // namespace vel::gateway
