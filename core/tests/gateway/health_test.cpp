// The gateway's health checks: the failure line read from its logs, the probe against real
// listeners that answer, stay silent or hang up, the port look and its limit, the port waits,
// and the respawn cool-down.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "gateway_env.hpp"
#include "loopback_listener.hpp"
#include "vel/gateway/process/health.hpp"
#include "vel/gateway/process/local_port.hpp"
#include "vel/testing/foreign_listener.hpp"
#include "vel/testing/support.hpp"

namespace vel::gateway {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using asio::ip::tcp;

// Follows the health checks from log text to live ports. The log tests write files into a scratch
// state folder and check which line is chosen as the reason and how it is worded for the user. The
// socket tests run the coroutines to completion against loopback listeners with limits of 300 ms,
// so that even a peer that stays silent ends a test quickly. The port wait joins both halves,
// since its error carries the reason found in the log.
TEST(GatewayHealth, TheFailureIsTheLastTellingLineWithoutItsTimestamp) {
  const std::string long_line = "Gateway start blocked: " + std::string(377, 'x');  // 400 characters
  // A stamp is four digits and a hyphen at the start of a line of at least 11 bytes, and it is
  // removed up to the first blank. "2026-FATAL" has 10 bytes and stays whole; "2026- FATAL" has 11
  // and becomes "FATAL".
  const struct {
    const char* what;
    std::string log;
    std::optional<std::string> reason;
  } cases[] = {
      {"a timestamped line", "2026-12-15T10:00:00.000Z ready\n2026-12-15T10:00:01.250Z Gateway start blocked: set gateway.mode=local\n",
       "Gateway start blocked: set gateway.mode=local"},
      {"the later of two", "Invalid config at a\r\nplain line\r\nEADDRINUSE 127.0.0.1:18789\r\n\r\n", "EADDRINUSE 127.0.0.1:18789"},
      {"a line under 11 bytes keeps its digits", "2026-FATAL", "2026-FATAL"},
      {"from 11 bytes on the stamp goes", "2026- FATAL", "FATAL"},
      {"four digits and a hyphen but no blank", "2026-12-15T10:00:00Z:FATAL", "2026-12-15T10:00:00Z:FATAL"},
      {"case counts", "fatal: gateway.mode missing\nmodule_not_found\n", std::nullopt},
      {"nothing telling", "listening on 127.0.0.1:18789\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"a long line is cut", long_line, long_line.substr(0, 300) + "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(scan_log_for_failure(c.log), c.reason);
  }
  // 310 two-byte characters after the pattern: the cut lands on a character boundary.
  std::string wide = "FATAL ";
  for (int i = 0; i < 310; ++i) wide += "\u00e9";
  const auto cut = scan_log_for_failure(wide);
  ASSERT_TRUE(cut.has_value());
  // The limit counts characters, not bytes: 6 for "FATAL " and 294 of the two-byte ones make 300.
  // substr counts bytes, hence 294 * 2.
  EXPECT_EQ(*cut, "FATAL " + wide.substr(6, 294 * 2) + "\u2026");
}

TEST(GatewayHealth, TheReasonComesFromTheGatewayLogElseItsErrorLog) {
  testing::GatewayEnv env;
  // Neither log exists yet, and that gives no reason rather than an error.
  EXPECT_EQ(gateway_start_failure_reason(), std::nullopt);
  EXPECT_EQ(port_not_open_text(18789, std::nullopt),
            "网关未能启动（端口 18789 在 120 秒内未打开）。日志中没有可识别的失败原因，请在设置里查看网关日志。");

  vel::testing::write_file(env.state() / "logs" / "gateway.err.log", "  Error: Cannot find module 'x'  \n");
  EXPECT_EQ(gateway_start_failure_reason(), "Error: Cannot find module 'x'");
  // The error log still holds its telling line, so this shows that gateway.log is preferred when
  // both have one.
  vel::testing::write_file(env.state() / "gateway.log", "2026-12-15T10:00:00Z Failed to start: port taken\n");
  EXPECT_EQ(gateway_start_failure_reason(), "Failed to start: port taken");
  EXPECT_EQ(port_not_open_text(18789, gateway_start_failure_reason()),
            "网关未能启动（端口 18789 在 120 秒内未打开）。日志中的原因：Failed to start: port taken");
  EXPECT_EQ(gateway_ended_text(18789, "Invalid config"),
            "网关未能启动（进程在端口 18789 打开之前就退出了）。日志中的原因：Invalid config");

  // A gateway that ended says why in its last line when no line names a known failure.
  vel::testing::write_file(env.state() / "gateway.log", "2026-12-15T10:00:00Z starting\n  odd end  \r\n\n");
  // Emptied because the module error written above is a known failure and would stand in the way
  // of the last-line rule.
  vel::testing::write_file(env.state() / "logs" / "gateway.err.log", "");
  // Blank lines at the end are skipped and the blanks and carriage return around the text are
  // trimmed, so "  odd end  \r" gives "odd end".
  EXPECT_EQ(gateway_exit_reason(), "odd end");
  vel::testing::write_file(env.state() / "gateway.log", "\n \n");
  EXPECT_EQ(gateway_exit_reason(), std::nullopt);
}

using Listener = testing::LoopbackListener;

// Runs the probe to its end and hands back the plain result; the 300 ms are what ends it against a
// listener that stays silent.
bool probe(std::uint16_t port) {
  bool healthy = false;
  vel::testing::run_coro([&]() -> asio::awaitable<void> { healthy = co_await http_probe(port, 300ms); });
  return healthy;
}

// An accepted connection is not enough: the silent and the hanging-up listener both take it, yet
// without an answer the gateway counts as unhealthy.
TEST(GatewayHealth, AGatewayIsHealthyWhenItAnswersAnything) {
  const struct {
    Listener::Mode mode;
    bool healthy;
  } cases[] = {{Listener::Mode::answer, true}, {Listener::Mode::silent, false}, {Listener::Mode::hang_up, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    Listener l(c.mode);
    EXPECT_EQ(probe(l.port()), c.healthy);
  }
  // Nothing listening.
  std::uint16_t closed = 0;
  {
    // Borrows a port number from a listener that is gone by the end of the block, so the probe
    // meets a port that was just released.
    Listener gone(Listener::Mode::answer);
    closed = gone.port();
  }
  EXPECT_FALSE(probe(closed));
}

TEST(GatewayHealth, ThePortWaitsEndWithThePortOrWithTheReason) {
  testing::GatewayEnv env;
  const HealthTimings quick{.probe_step = 300ms, .poll = 20ms, .close_wait = 300ms, .open_wait = 300ms};
  // Held in an optional so that the port can be closed halfway through the test; its number is
  // copied out because it is needed after that.
  std::optional<Listener> l(std::in_place, Listener::Mode::answer);
  const std::uint16_t port = l->port();
  // Starts as a failure, so the success checked below can only come from the wait.
  VoidResult opened = fail(CoreError::internal("not run"));
  vel::testing::run_coro([&]() -> asio::awaitable<void> { opened = co_await wait_port_open(port, quick); });
  EXPECT_TRUE(opened.has_value());
  // Still open after the close wait: it returns all the same.
  vel::testing::run_coro([&]() -> asio::awaitable<void> { co_await wait_port_closed(port, quick); });

  l.reset();
  // Written before the wait begins, because the error it ends with quotes the reason from this
  // log.
  vel::testing::write_file(env.state() / "gateway.log", "2026-12-15T10:00:00Z Gateway start blocked: no mode\n");
  vel::testing::run_coro([&]() -> asio::awaitable<void> { opened = co_await wait_port_open(port, quick); });
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), CoreError::internal(port_not_open_text(port, "Gateway start blocked: no mode")));
}

// A listener that never accepts, with its queue full: the kernel drops further connection
// requests, and a connect waits for an answer that never comes.
class FullQueue {
 public:
  FullQueue() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which lets the kernel pick a free one; getsockname then writes the
    // chosen number back into the same struct, and the connects below use it.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener_, 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("listen");
    port_ = ntohs(a.sin_port);
    // Three connects are more than a backlog of 0 can hold. They are non-blocking, so the ones
    // left without an answer do not hang the constructor.
    for (int i = 0; i < 3; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      (void)::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      queued_.push_back(c);
    }
    std::this_thread::sleep_for(100ms);  // the queued ones completed
  }
  ~FullQueue() {
    for (int c : queued_) ::close(c);
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::vector<int> queued_;
  std::uint16_t port_ = 0;
};

TEST(GatewayHealth, AConnectThatGetsNoAnswerCountsAsClosedAtItsLimit) {
  FullQueue full;
  // Silent is enough here: tcp_port_open asks only whether the connect succeeds, unlike
  // http_probe, which reports this same kind of listener as unhealthy.
  Listener open(Listener::Mode::silent);
  const struct {
    const char* name;
    std::uint16_t port;
    bool open;
  } cases[] = {{"queue full", full.port(), false}, {"accepting", open.port(), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of the expected answer, so a look that sets nothing fails the case.
    bool found = !c.open;
    vel::testing::run_coro([&]() -> asio::awaitable<void> { found = co_await tcp_port_open(c.port, 300ms); });
    EXPECT_EQ(found, c.open);
  }
}

TEST(GatewayHealth, APortThatOpensForAnotherAccountIsNotOurGatewayStarting) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the listener of another account is a child dropped to uid 65534";
  testing::GatewayEnv env;
  const HealthTimings quick{.probe_step = 300ms, .poll = 20ms, .close_wait = 300ms, .open_wait = 300ms};
  vel::testing::ForeignListener other({});
  VoidResult opened;
  vel::testing::run_coro([&]() -> asio::awaitable<void> { opened = co_await wait_port_open(other.port(), quick); });
  ASSERT_FALSE(opened.has_value());
  // The port is open, but the wait still fails, and with the owner's uid instead of the text for a
  // port that did not open.
  EXPECT_EQ(opened.error(), CoreError::internal("127.0.0.1:" + std::to_string(other.port()) +
                                                " is held by another account (uid 65534); Velmora will not send it "
                                                "the gateway's token"));
}

// The times are passed in, so a minute is tested without waiting. The refused try at 59.999 s does
// not restart the minute, or the one at 60 s would be refused too; the accepted one does, which
// leaves 61 s only one second into the new minute.
TEST(GatewayHealth, ASilentGatewayIsRespawnedAtMostOnceAMinute) {
  RespawnCooldown cooldown;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(cooldown.try_begin(t0));
  EXPECT_FALSE(cooldown.try_begin(t0 + 59s + 999ms));  // whole seconds: still 59
  EXPECT_TRUE(cooldown.try_begin(t0 + 60s));
  EXPECT_FALSE(cooldown.try_begin(t0 + 61s));
}

TEST(GatewayHealth, TheProbeBytes) {
  // The empty line at the end completes the request; without it a server would go on waiting for
  // more headers, and the probe would run into its limit.
  EXPECT_EQ(probe_request(18789), "GET / HTTP/1.1\r\nHost: 127.0.0.1:18789\r\nConnection: close\r\n\r\n");
}

}  // namespace
}  // namespace vel::gateway
