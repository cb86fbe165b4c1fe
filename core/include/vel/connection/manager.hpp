#pragma once

// The core client's one gateway connection: when it is reused, replaced, raised to admin
// scope or torn down, and the request operation every other part of the program uses.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/core_client/core_client.hpp"
#include "vel/protocol/gateway_connection.hpp"

namespace vel::connection {

using protocol::GatewayConnection;

// The gateway URL in force: the override when set, else the start-up URL.
boost::asio::awaitable<std::string> resolved_gateway_url(CoreClient client);
// True when the URL in force is the local gateway's (gateway::is_local_gateway_url).
boost::asio::awaitable<bool> is_local_gateway(CoreClient client);
// True when the slot holds a live connection.
boost::asio::awaitable<bool> is_connected(CoreClient client);

// A live connection: the one in the slot, or a new one with the ordinary scopes. A new
// connect reads the URL in force once and offers only the credential chosen for that URL
// (see connect.hpp). To the local gateway it first brings the gateway into shape, and fails at
// once with gateway::gateway_installing_error() while its command line is being installed or
// upgraded.
boost::asio::awaitable<Result<std::shared_ptr<GatewayConnection>>> ensure_ready(CoreClient client);
// A live connection with the admin scopes (see connect_admin for the local re-pairing).
boost::asio::awaitable<Result<std::shared_ptr<GatewayConnection>>> admin_connection(CoreClient client);
boost::asio::awaitable<Result<std::shared_ptr<GatewayConnection>>> connect_admin(CoreClient client);

// One gateway call over the right connection (admin methods over the admin one).
boost::asio::awaitable<Result<nlohmann::json>> client_request(CoreClient client, std::string_view method,
                                                              nlohmann::json params);

bool needs_admin_scope(std::string_view method);
// A gateway refusal that is about this device's pairing or its scopes: NOT_PAIRED, details
// PAIRING_REQUIRED or AUTH_SCOPE_MISMATCH (in the code or the detail code), a scope upgrade
// waiting for approval, or a request refused with "missing scope: …".
bool needs_pairing_or_scope(const CoreError& e);

// Stops the sync worker, drops the connection: disconnected. Both slots are taken together
// (the sync-worker slot first, as start_sync_worker does), so a late worker start for the
// dropped connection cannot slip in between.
boost::asio::awaitable<void> teardown_connection(CoreClient client);
// teardown_connection with `step` run before the slots are let go, so no request connects
// between the two; answers the step's result. The step must not take the connection slot.
boost::asio::awaitable<VoidResult> teardown_connection_then(CoreClient client,
                                                            std::function<boost::asio::awaitable<VoidResult>()> step);
// teardown_connection, then ensure_ready.
boost::asio::awaitable<Result<std::shared_ptr<GatewayConnection>>> reconnect(CoreClient client);
// Makes a new URL the one in force: disconnects, forgets the device token, saves the settings,
// with no connection made in between.
boost::asio::awaitable<VoidResult> apply_gateway_url(CoreClient client, std::string url);

}  // namespace vel::connection
