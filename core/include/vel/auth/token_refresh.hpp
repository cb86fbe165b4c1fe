#pragma once

// Keeping the sign-in token usable. valid_access_token hands out the stored token and, when it
// expires within the margin, first trades its refresh token for a new one; a refused refresh
// token signs the user out (the stored token is deleted).
//
//   auto token = co_await valid_access_token(svc, client->auth_lock);
//   if (!token) co_return fail(token.error());          // store unreadable, or a delete failed
//   if (!*token) co_return fail(CoreError::not_authenticated());
//
// The sign-in lock serialises every check-and-refresh, the refresh request included, so ten
// callers on a due token make one request: those that waited load the token the first one
// saved. A caller that is cancelled (waiting for the lock or in the middle of the request)
// gives the lock back at once. The lock must outlive the calls that use it (it lives in the
// core client's state).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/async/mutex.hpp"
#include "vel/auth/account_http.hpp"
#include "vel/auth/auth_token.hpp"
#include "vel/client/error.hpp"
#include "vel/client/json.hpp"

namespace vel::auth {

inline constexpr std::string_view kRefreshPath = "/api/auth/refresh";
// A token expiring within this many seconds is refreshed before it is handed out.
inline constexpr std::int64_t kRefreshMarginSeconds = 300;

// The refresh reply: all three keys required, others skipped.
struct RefreshResponse {
  std::string access_token;
  std::string refresh_token;  // may be empty
  std::uint64_t expires_in = 0;  // 0: no expiry

  bool operator==(const RefreshResponse&) const = default;
};

// The body as a RefreshResponse; the error is the reader's message.
std::expected<RefreshResponse, json::JsonError> read_refresh_reply(std::string_view body);

// True when the token has an expiry at or before now + the margin (signed comparison).
bool refresh_due(const AuthToken& token, std::int64_t now);

// POST the refresh, then build, save and return the new token. It keeps the display name of
// the token stored at that moment (empty when none is stored or it cannot be read); nothing
// else carries over. Errors: transport (BackendUnreachable), error replies through
// server_error_to_core ("invalid_refresh_token" is NotAuthenticated), Auth "bad refresh body:
// …", and a failure to save (the store keeps its value). The caller holds the sign-in lock.
boost::asio::awaitable<Result<AuthToken>> refresh_tokens(AccountService svc, std::string refresh_token,
                                                         UnixClock now = unix_seconds_now);

// Under the sign-in lock: the stored token (none when nothing is stored), refreshed first when
// due. A due token without refresh token, or whose refresh token the service refuses, is
// deleted and none returned. Any other refresh failure is swallowed and the old token returned
// as it is, even when expired. Failures: reading the store, or a delete.
boost::asio::awaitable<Result<std::optional<AuthToken>>> valid_access_token(AccountService svc,
                                                                            async::AsyncMutex& lock,
                                                                            UnixClock now = unix_seconds_now);

// An explicit refresh with the given refresh token, under the sign-in lock.
boost::asio::awaitable<Result<AuthToken>> refresh_access_token(AccountService svc, async::AsyncMutex& lock,
                                                               std::string refresh_token,
                                                               UnixClock now = unix_seconds_now);

}  // namespace vel::auth
