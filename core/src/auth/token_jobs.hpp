#pragma once

// The token store's blocking calls as awaitables that run on the blocking pool. Plain
// functions, not coroutines, so that a coroutine can co_await them directly (see the g++ 12
// note in blocking_call.hpp).

#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "blocking_call.hpp"
#include "vel/auth/auth_token.hpp"

namespace vel::auth::detail {

inline boost::asio::awaitable<Result<std::optional<AuthToken>>> load_token_off_thread() {
  return blocking_call([] { return load_auth_token(); });
}

inline boost::asio::awaitable<VoidResult> save_token_off_thread(AuthToken token) {
  return blocking_call([token = std::move(token)] { return save_auth_token(token); });
}

inline boost::asio::awaitable<VoidResult> delete_token_off_thread() {
  return blocking_call([] { return delete_auth_token(); });
}

}  // namespace vel::auth::detail
