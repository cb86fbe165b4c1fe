#pragma once

// Whether the local gateway answers, and the waits around starting and stopping it: the HTTP
// probe, the port waits, the reason a start failed (read from the gateway's logs) and the
// cool-down that keeps a gateway that listens but never answers from being respawned in a loop.

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "vel/client/error.hpp"
#include "vel/gateway/process/gateway_process.hpp"

namespace vel::gateway {

// A log line holding any of these (case-sensitive) tells why the gateway did not start.
inline constexpr std::array<std::string_view, 19> kGatewayFailurePatterns = {
    "Gateway start blocked", "start blocked",  "Invalid config",       "invalid config",
    "escapes package directory", "clobbered config", "MODULE_NOT_FOUND", "Cannot find module",
    "EADDRINUSE",           "address already in use", "FATAL", "Fatal error", "UnhandledPromiseRejection",
    "SyntaxError",          "TypeError",      "ReferenceError",       "is required (current:",
    "Failed to start",      "failed to start",
};

inline constexpr std::string_view kRespawnCoolingDownText =
    "gateway unresponsive; automatic respawn is cooling down (a respawn just ran \u2014 retry shortly or restart it "
    "from Settings)";
inline constexpr std::chrono::seconds kRespawnCooldown{60};

// The bytes of the probe: a plain GET of "/" that asks the gateway to close afterwards.
std::string probe_request(std::uint16_t port);

// The last line of `text` that names a failure, without its leading timestamp, trimmed and cut
// to 300 characters (then "…"); none when no line does.
std::optional<std::string> scan_log_for_failure(std::string_view text);

// From the end of gateway.log, else of logs/gateway.err.log (64 KiB of each).
std::optional<std::string> gateway_start_failure_reason();

// The last line of `text` that is not blank, as scan_log_for_failure gives a line; none when
// every line is blank.
std::optional<std::string> last_log_line(std::string_view text);

// Why a gateway that ended before it listened did: gateway_start_failure_reason, else the
// last line it wrote to gateway.log.
std::optional<std::string> gateway_exit_reason();

// The error text when the port did not open in time, with the reason when there is one.
std::string port_not_open_text(std::uint16_t port, const std::optional<std::string>& reason);
// The error text when the started gateway ended before its port opened, with its reason.
std::string gateway_ended_text(std::uint16_t port, const std::optional<std::string>& reason);

struct HealthTimings {
  std::chrono::milliseconds probe_step{2000};  // the probe's connect, write and read, each
  std::chrono::milliseconds poll{300};         // between two looks at the port
  std::chrono::milliseconds close_wait{8000};  // how long wait_port_closed looks
  std::chrono::milliseconds open_wait{120000}; // how long wait_port_open looks
};

// True when something on 127.0.0.1:<port> accepts the probe and answers at least one byte,
// each step within `step_limit`. What it answers is not read.
boost::asio::awaitable<bool> http_probe(std::uint16_t port, std::chrono::milliseconds step_limit);

// Until the port is closed, for at most timings.close_wait; never fails.
boost::asio::awaitable<void> wait_port_closed(std::uint16_t port, HealthTimings timings = {});

// Until the port is open, for at most timings.open_wait; then Internal port_not_open_text. A
// port that opens held by another account, or by a process that cannot be found, is the
// Internal port_refusal_text (port_holder.hpp), never success. Given the process that was
// started to open it, the wait ends as soon as that process has ended with the port still
// closed: Internal gateway_ended_text, with what it wrote.
boost::asio::awaitable<VoidResult> wait_port_open(std::uint16_t port, HealthTimings timings = {},
                                                  std::optional<GatewayPidRecord> started = std::nullopt);

// When the last automatic respawn of a silent gateway ran. Process-wide (respawn_cooldown()).
class RespawnCooldown {
 public:
  // True, and now recorded, when no respawn ran in the last 60 whole seconds; false otherwise.
  bool try_begin(std::chrono::steady_clock::time_point now);

 private:
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};
RespawnCooldown& respawn_cooldown();

}  // namespace vel::gateway
