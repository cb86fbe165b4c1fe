#include "vel/connection/connect.hpp"

#include <fmt/format.h>

#include "vel/async/blocking.hpp"
#include "vel/async/timeout.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/client/log.hpp"
#include "vel/connection/manager.hpp"
#include "vel/protocol/device_identity.hpp"

namespace vel::connection {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// The delay a refusal asks us to wait before trying again, when the gateway is only starting.
std::optional<std::chrono::milliseconds> retry_after(const CoreError& e) {
  const auto* auth = e.get<CoreError::Auth>();
  constexpr std::string_view prefix = "connect rejected: ";
  if (!auth || !auth->text.starts_with(prefix)) return std::nullopt;
  auto err = nlohmann::json::parse(auth->text.substr(prefix.size()), nullptr, false);
  if (!err.is_object() || err.value("code", "") != "UNAVAILABLE" || !err.value("retryable", false))
    return std::nullopt;
  auto ms = err.value("retryAfterMs", 500);
  return std::chrono::milliseconds(std::clamp(ms, 50, 5000));
}

}  // namespace

asio::awaitable<Result<std::shared_ptr<protocol::GatewayConnection>>> connect_client(
    CoreClient client, protocol::ConnectAuth auth, std::vector<std::string> scopes, ConnectOptions opts) {
  auto url = co_await resolved_gateway_url(client);
  auto load_identity = [] { return protocol::load_or_create_device_identity(protocol::machine_id()); };
  auto identity = co_await async::spawn_blocking(std::move(load_identity));
  if (!identity) co_return fail(identity.error());

  const auto deadline = Clock::now() + opts.handshake_limit;
  std::optional<Result<protocol::Connected>> connected;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    protocol::ConnectRequest req{.url = url,
                                 .client = protocol::client_info(),
                                 .scopes = scopes,
                                 .auth = auth,
                                 .connection = opts.connection};
    auto attempt = co_await protocol::connect_with_timeout(std::move(req), *identity, std::max(left, std::chrono::milliseconds(1)));
    if (attempt) {
      connected.emplace(std::move(attempt));
      break;
    }
    auto wait = retry_after(attempt.error());
    if (!wait || Clock::now() + *wait >= deadline) {
      // Out of time while the gateway kept saying "starting": report the limit we ran into.
      if (wait)
        co_return fail(CoreError::backend_unreachable(fmt::format(
            "gateway handshake timed out after {}: {}", protocol::seconds_text(opts.handshake_limit), url)));
      co_return fail(attempt.error());
    }
    log::get("vel_core")->debug("gateway is starting; retrying connect retry_after_ms={}", wait->count());
    co_await async::sleep_for(*wait);
  }

  auto& hello = (*connected)->hello;
  bool rotated = hello.auth.device_token.has_value();
  log::get("vel_core")->debug("hello-ok received device_token_rotated={}", rotated);
  if (rotated) {
    auto save = [token = *hello.auth.device_token] { return auth::save_gateway_device_token(token); };
    auto saved = co_await async::spawn_blocking(std::move(save));
    if (!saved) {
      log::get("vel_core")->warn("failed to persist rotated device_token error={}", saved.error().display());
      co_return fail(saved.error());  // the new connection is dropped with `connected`
    }
  }
  co_return std::move((*connected)->connection);
}

}  // namespace vel::connection
