#pragma once

// Device-flow sign-in. We register for a device code, the user confirms in a browser at the
// verification URL, and we poll until the service reports the sign-in completed (tokens
// issued) or the code expired:
//
//   auto session = co_await start_device_flow(svc, "zh-CN");          // DeviceFlowSession
//   auto outcome = co_await poll_device_flow(svc, session->device_code);  // one poll
//   auto token = co_await complete_device_flow(svc, *session);        // polls until done
//
// A completed poll saves the sign-in token in the credential store before it answers; a
// failure to save fails the call and the issued tokens are dropped. Nothing here takes the
// sign-in lock: two flows that complete together each save, the later save winning.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/auth/account_http.hpp"
#include "vel/auth/auth_token.hpp"
#include "vel/client/error.hpp"
#include "vel/client/json.hpp"

namespace vel::auth {

inline constexpr std::string_view kDeviceRegisterPath = "/api/auth/device-register";
inline constexpr std::string_view kDevicePollPath = "/api/auth/device-poll";

// What the registration returns, and what complete_device_flow waits on.
struct DeviceFlowSession {
  std::string device_code;
  std::string verification_url;  // also read under "login_url"
  std::uint64_t expires_in_seconds = 0;  // also read under "expires_in"

  // All three fields are required; a field given under both of its names is a repeated key.
  static std::expected<DeviceFlowSession, json::JsonError> from_json(const nlohmann::json& v);
  // Always under the first names, in this order.
  nlohmann::ordered_json to_json() const;
  bool operator==(const DeviceFlowSession&) const = default;
};

enum class PollStatus { pending, expired, completed };

// One poll's answer: the status, and the issued tokens with "completed".
struct PollOutcome {
  PollStatus status = PollStatus::pending;
  std::optional<IssuedTokens> tokens;

  // {"status": …} and, only with "completed", "tokens".
  nlohmann::ordered_json to_json() const;
  bool operator==(const PollOutcome&) const = default;
};

// "pending", "expired", "completed".
std::string_view poll_status_name(PollStatus s);
std::ostream& operator<<(std::ostream& os, PollStatus s);

// The registration body: {"client_id", "app_version", "language"}, in that order.
nlohmann::ordered_json device_register_body(std::string_view locale);

// Reads a successful poll reply, tagged by "status": "pending" and "expired" (other keys
// skipped), "completed" with access_token, refresh_token, expires_in and user {user_id (any
// value), nickname (text, "" when absent)}. Any other status is unreadable.
std::expected<PollOutcome, json::JsonError> read_poll_reply(const nlohmann::json& v);

// A user id of any JSON type as text: its compact JSON with every leading and trailing double
// quote removed (a string loses its quotes, 42 gives "42", an object its JSON text).
std::string user_id_text(const nlohmann::json& v);

// POST device-register. An error reply goes through server_error_to_core; an unreadable body
// is Auth "bad device-register body: <reason>".
boost::asio::awaitable<Result<DeviceFlowSession>> start_device_flow(AccountService svc, std::string locale);

// One GET device-poll?device_code=…, without saving anything. An unreadable body is Auth "bad
// device-poll body: <reason>".
boost::asio::awaitable<Result<PollOutcome>> poll_device_code(AccountService svc, std::string device_code);

// One poll; on "completed" the token is saved before the outcome is returned.
boost::asio::awaitable<Result<PollOutcome>> poll_device_flow(AccountService svc, std::string device_code,
                                                             UnixClock now = unix_seconds_now);

struct DeviceFlowWait {
  // The pause after each pending reply or transport failure before the next poll.
  std::chrono::milliseconds poll_interval{5'000};
  // The monotonic clock the deadline (start + expires_in_seconds) is read on.
  std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
  // Wall-clock seconds for the token's expiry.
  UnixClock now = unix_seconds_now;
};

// Polls at once, then after every pending reply or transport failure waits the interval and
// polls again. "completed" saves and returns the token; "expired" is Auth "device_code
// expired"; a pending reply at or past the deadline is Auth "device_code expired (client
// clock)"; a transport failure at or past the deadline is returned as it is (before it, it is
// logged at debug level and retried); any other failure is returned at once.
boost::asio::awaitable<Result<AuthToken>> complete_device_flow(AccountService svc, DeviceFlowSession session,
                                                               DeviceFlowWait wait);
// With the default wait (5 s between polls, the steady clock, the wall clock).
boost::asio::awaitable<Result<AuthToken>> complete_device_flow(AccountService svc, DeviceFlowSession session);

}  // namespace vel::auth
