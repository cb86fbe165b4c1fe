#include "vel/connection/pairing.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "vel/async/blocking.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/client/log.hpp"
#include "vel/connection/connect.hpp"
#include "vel/connection/manager.hpp"
#include "vel/connection/sync_slot.hpp"

namespace vel::connection {
namespace {

namespace asio = boost::asio;
using protocol::ConnectAuth;

constexpr std::string_view kRejected = "connect rejected: ";

auto log() { return log::get("vel_core"); }

bool pairing_pending(const nlohmann::json& err) {
  if (!err.is_object()) return false;
  if (err.value("code", "") == "NOT_PAIRED") return true;
  auto details = err.find("details");
  return details != err.end() && details->is_object() && details->value("code", "") == "PAIRING_REQUIRED";
}

}  // namespace

CoreError explain_pending_pairing(CoreError e) {
  const auto* auth = e.get<CoreError::Auth>();
  if (!auth || !auth->text.starts_with(kRejected)) return e;
  const std::string_view gateway_error = std::string_view(auth->text).substr(kRejected.size());
  auto err = nlohmann::json::parse(gateway_error, nullptr, /*allow_exceptions=*/false);
  if (!pairing_pending(err)) return e;

  std::string request;
  if (auto details = err.find("details"); details != err.end() && details->is_object()) {
    auto id = details->find("requestId");
    if (id != details->end() && id->is_string() && !id->get_ref<const std::string&>().empty())
      request = fmt::format(" (request {})", id->get_ref<const std::string&>());
  }
  return CoreError::auth(fmt::format(
      "{}pairing is waiting for approval on the gateway{}; approve this device there, then pair again: {}", kRejected,
      request, gateway_error));
}

asio::awaitable<VoidResult> pair_gateway(CoreClient client, std::string bootstrap_token) {
  co_await teardown_connection(client);
  // From here on we are disconnected until the new connection is in the slot.
  auto conn = co_await connect_client(client, ConnectAuth::bootstrap_token(std::move(bootstrap_token)),
                                      protocol::kOperatorScopes);
  if (!conn) {
    log()->info("pairing refused error={}", conn.error().display());
    co_return fail(explain_pending_pairing(std::move(conn.error())));
  }

  // The connect stored the hello-ok's device token, if it carried one; what counts is whether
  // one is stored now, from this pairing or an earlier one.
  auto read = [] { return auth::load_gateway_device_token(); };
  auto stored = co_await async::spawn_blocking(std::move(read));
  if (!stored) co_return fail(stored.error());  // the new connection is released with `conn`
  if (!stored->has_value())
    log()->warn("gateway accepted pair but issued no device_token; next launch will require re-paste");

  {
    auto slot = co_await client->connection.lock();
    slot->conn = *conn;
    slot->admin = false;
  }
  co_await start_sync_worker(client, *conn);
  log()->info("paired with gateway device_token_stored={}", stored->has_value());
  co_return VoidResult{};
}

asio::awaitable<VoidResult> unpair_gateway(CoreClient client) {
  co_await teardown_connection(client);
  auto forget = [] { return auth::delete_gateway_device_token(); };
  co_return co_await async::spawn_blocking(std::move(forget));
}

}  // namespace vel::connection
