#include "vel/gateway/process/health.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "vel/async/blocking.hpp"
#include "vel/async/timeout.hpp"
#include "vel/client/text.hpp"
#include "vel/gateway/process/local_port.hpp"
#include "vel/gateway/process/log_tail.hpp"
#include "vel/gateway/process/port_holder.hpp"

namespace vel::gateway {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr std::size_t kLogScanBytes = 65536;
constexpr std::size_t kReasonChars = 300;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// "2026-12-15T10:00:00.000Z message" → "message": a line of at least 11 bytes that starts with
// four digits and "-" and holds a blank loses everything up to its first blank.
std::string_view without_timestamp(std::string_view line) {
  if (line.size() < 11 || line[4] != '-') return line;
  for (int i = 0; i < 4; ++i)
    if (!is_ascii_digit(line[static_cast<std::size_t>(i)])) return line;
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return line;
  std::string_view rest = line.substr(blank + 1);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  return rest;
}

// The first `n` characters (Unicode scalar values) of UTF-8 text, then "…"; the text itself
// when it is not longer.
std::string cut_chars(std::string_view text, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // continuation byte
    if (chars == n) return std::string(text.substr(0, i)) + "\u2026";
    ++chars;
  }
  return std::string(text);
}

// The port just opened: a socket of another account (or one whose process cannot be found)
// is not the gateway we started, whatever it answers.
asio::awaitable<VoidResult> port_opened_by_us(std::uint16_t port) {
  auto check = [port]() -> VoidResult {
    const PortState state = local_port_state(port);
    if (state.holder != PortHolder::other_account && state.holder != PortHolder::unseen_program) return {};
    return fail(CoreError::internal(port_refusal_text(port, state).value_or("")));
  };
  co_return co_await async::spawn_blocking(std::move(check));
}

// The text of a log line as a reason: without its timestamp, trimmed, cut to 300 characters.
std::string reason_of(std::string_view line) { return cut_chars(trim(without_timestamp(line)), kReasonChars); }

// Calls `take` with each line of `text` that is not blank (trimmed, without its "\r"), last
// first, until it answers.
template <typename Take>
std::optional<std::string> from_last_line(std::string_view text, Take take) {
  std::size_t end = text.size();
  for (;;) {
    const std::size_t start = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
    const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
    std::string_view line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (!line.empty()) {
      if (auto taken = take(line)) return taken;
    }
    if (start == std::string_view::npos) return std::nullopt;
    end = start;
  }
}

}  // namespace

std::string probe_request(std::uint16_t port) {
  return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
}

std::optional<std::string> scan_log_for_failure(std::string_view text) {
  return from_last_line(text, [](std::string_view line) -> std::optional<std::string> {
    for (std::string_view pattern : kGatewayFailurePatterns)
      if (line.find(pattern) != std::string_view::npos) return reason_of(line);
    return std::nullopt;
  });
}

std::optional<std::string> last_log_line(std::string_view text) {
  return from_last_line(text, [](std::string_view line) { return std::optional<std::string>(reason_of(line)); });
}

std::optional<std::string> gateway_start_failure_reason() {
  if (auto reason = scan_log_for_failure(gateway_log_tail(kLogScanBytes))) return reason;
  return scan_log_for_failure(gateway_err_log_tail(kLogScanBytes));
}

std::optional<std::string> gateway_exit_reason() {
  if (auto reason = gateway_start_failure_reason()) return reason;
  return last_log_line(gateway_log_tail(kLogScanBytes));
}

namespace {

// "日志中的原因：…", or the pointer to the logs when there is no reason.
std::string reason_text(const std::optional<std::string>& reason) {
  if (reason) return "日志中的原因：" + *reason;
  return "日志中没有可识别的失败原因，请在设置里查看网关日志。";
}

}  // namespace

std::string port_not_open_text(std::uint16_t port, const std::optional<std::string>& reason) {
  return "网关未能启动（端口 " + std::to_string(port) + " 在 120 秒内未打开）。" + reason_text(reason);
}

std::string gateway_ended_text(std::uint16_t port, const std::optional<std::string>& reason) {
  return "网关未能启动（进程在端口 " + std::to_string(port) + " 打开之前就退出了）。" + reason_text(reason);
}

asio::awaitable<bool> http_probe(std::uint16_t port, std::chrono::milliseconds step_limit) {
  const auto executor = co_await asio::this_coro::executor;
  tcp::socket socket(executor);
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  const auto connect = [&]() -> asio::awaitable<boost::system::error_code> {
    auto [ec] = co_await socket.async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
    co_return ec;
  };
  const std::string request = probe_request(port);
  const auto send = [&]() -> asio::awaitable<boost::system::error_code> {
    auto [ec, n] = co_await asio::async_write(socket, asio::buffer(request), asio::as_tuple(asio::use_awaitable));
    co_return ec;
  };
  std::array<char, 16> buf{};
  const auto receive = [&]() -> asio::awaitable<std::size_t> {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
    co_return ec ? 0 : n;
  };
  bool healthy = false;
  if (auto c = co_await async::with_timeout(connect(), step_limit); c && !*c) {
    if (auto w = co_await async::with_timeout(send(), step_limit); w && !*w) {
      auto r = co_await async::with_timeout(receive(), step_limit);
      healthy = r && *r > 0;
    }
  }
  boost::system::error_code ignored;
  socket.close(ignored);
  co_return healthy;
}

asio::awaitable<void> wait_port_closed(std::uint16_t port, HealthTimings timings) {
  const auto deadline = std::chrono::steady_clock::now() + timings.close_wait;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    if (!co_await tcp_port_open(port)) co_return;
    timer.expires_after(timings.poll);
    co_await timer.async_wait(asio::use_awaitable);
    if (std::chrono::steady_clock::now() >= deadline) co_return;
  }
}

asio::awaitable<VoidResult> wait_port_open(std::uint16_t port, HealthTimings timings,
                                           std::optional<GatewayPidRecord> started) {
  const auto deadline = std::chrono::steady_clock::now() + timings.open_wait;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    if (co_await tcp_port_open(port)) co_return co_await port_opened_by_us(port);
    // Ended without listening (a configuration it refused, say): its output says why, and no
    // later look at the port would change that. The port is looked at once more first, in
    // case it listened and ended just now.
    if (started && !gateway_process_alive(*started) && !co_await tcp_port_open(port))
      co_return fail(CoreError::internal(gateway_ended_text(port, gateway_exit_reason())));
    timer.expires_after(timings.poll);
    co_await timer.async_wait(asio::use_awaitable);
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  co_return fail(CoreError::internal(port_not_open_text(port, gateway_start_failure_reason())));
}

bool RespawnCooldown::try_begin(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (last_ && std::chrono::duration_cast<std::chrono::seconds>(now - *last_) < kRespawnCooldown) return false;
  last_ = now;
  return true;
}

RespawnCooldown& respawn_cooldown() {
  static RespawnCooldown cooldown;
  return cooldown;
}

}  // namespace vel::gateway
