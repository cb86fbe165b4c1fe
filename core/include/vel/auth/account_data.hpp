#pragma once

// The signed-in user's account data, read for the page (which interprets it) and for
// provisioning (which wants the typed profile).
//
// fetch_account_json hands the reply body over as any JSON value. It uses the stored token as
// it is: no refresh, no sign-in lock, so an expired token's refusal comes back as a Backend
// error with its status and the stored token stays.
//
// fetch_profile takes the token from valid_access_token (which may refresh it; the lock is
// held only for that) and reads the typed Profile.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/async/mutex.hpp"
#include "vel/auth/account_http.hpp"
#include "vel/auth/auth_token.hpp"
#include "vel/auth/profile.hpp"
#include "vel/client/error.hpp"

namespace vel::auth {

inline constexpr std::string_view kProfilePath = "/api/user/profile";
inline constexpr std::string_view kKeysBillingPath = "/api/user/keys-billing";

// GET base + path with the stored token as bearer. No stored token: NotAuthenticated, and no
// request is sent. 2xx: the body as one JSON value of any type (a body that is not JSON, the
// empty body included, is BackendUnreachable with the decoding text). Any other status, 401
// included: Backend with the status and the body as text (error_body_excerpt: a long one is cut).
boost::asio::awaitable<Result<nlohmann::json>> fetch_account_json(AccountService svc, std::string path);

// GET the profile with a valid token. No token (or one a refused refresh deleted):
// NotAuthenticated. 401: NotAuthenticated, the stored token kept. Other non-2xx: Backend with
// "/api/user/profile: <body>". An unreadable 2xx body: Auth "bad profile body: …".
boost::asio::awaitable<Result<Profile>> fetch_profile(AccountService svc, async::AsyncMutex& lock,
                                                      UnixClock now = unix_seconds_now);

}  // namespace vel::auth
