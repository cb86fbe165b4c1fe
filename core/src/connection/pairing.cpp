#include "vel/connection/pairing.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vel/async/blocking.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/client/log.hpp"
#include "vel/connection/connect.hpp"
#include "vel/connection/manager.hpp"
#include "vel/connection/sync_slot.hpp"
#include "vel/protocol/refusal_codes.hpp"

namespace vel::connection {
namespace {

namespace asio = boost::asio;
using protocol::ConnectAuth;


bool pairing_pending(const CoreError::Gateway& refused) {
  return refused.code() == protocol::refusal::kNotPaired || refused.detail_code() == protocol::refusal::kPairingRequired;
}

}  // namespace

CoreError explain_pending_pairing(CoreError e) {
  const auto* refused = e.connect_refusal();
  if (!refused || !pairing_pending(*refused)) return e;

  std::string request;
  if (auto id = refused->detail("requestId"); !id.empty()) request = fmt::format(" (request {})", id);
  CoreError::Gateway explained = *refused;
  explained.note =
      fmt::format("pairing is waiting for approval on the gateway{}; approve this device there, then pair again", request);
  return explained;
}

asio::awaitable<VoidResult> pair_gateway(CoreClient client, std::string bootstrap_token) {
  co_await teardown_connection(client);
  // From here on we are disconnected until the new connection is in the slot.
  std::string url = co_await resolved_gateway_url(client);
  // Named, not built inside the co_await expression: g++ 12 destroys such temporaries twice.
  GatewayTarget target{url, ConnectAuth::bootstrap_token(std::move(bootstrap_token))};
  auto conn = co_await connect_to(client, std::move(target), protocol::kOperatorScopes);
  if (!conn) {
    log::core()->info("pairing refused error={}", conn.error().display());
    co_return fail(explain_pending_pairing(std::move(conn.error())));
  }

  // The connect stored the hello-ok's device token, if it carried one; what counts is whether
  // one is stored for this gateway now, from this pairing or an earlier one.
  auto read = [url] { return auth::load_gateway_device_token_for(url); };
  auto stored = co_await async::spawn_blocking(std::move(read));
  if (!stored) co_return fail(stored.error());  // the new connection is released with `conn`
  if (!stored->has_value())
    log::core()->warn("gateway accepted pair but issued no device_token; next launch will require re-paste");

  {
    auto slot = co_await client->connection.lock();
    slot->conn = *conn;
    slot->admin = false;
  }
  co_await start_sync_worker(client, *conn);
  log::core()->info("paired with gateway device_token_stored={}", stored->has_value());
  co_return VoidResult{};
}

asio::awaitable<VoidResult> unpair_gateway(CoreClient client) {
  // Forgotten before the connection slot is let go: a connection made in between would stay up
  // on a pairing this device no longer holds.
  auto forget = []() -> asio::awaitable<VoidResult> {
    auto remove = [] { return auth::delete_gateway_device_token(); };
    co_return co_await async::spawn_blocking(std::move(remove));
  };
  co_return co_await teardown_connection_then(std::move(client), std::move(forget));
}

}  // namespace vel::connection
