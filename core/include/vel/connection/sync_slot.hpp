#pragma once

#include <boost/asio/awaitable.hpp>

#include "vel/core_client/core_client.hpp"

namespace vel::connection {

// Starts a sync worker bound to a new connection and puts its handle in the slot; the previous
// worker is told to stop only after the new one is running. Nothing happens when `conn` is no
// longer the connection in the client's connection slot (another connect replaced it, or a
// teardown dropped it): its worker would sync over a connection nobody uses.
boost::asio::awaitable<void> start_sync_worker(CoreClient client, std::shared_ptr<protocol::GatewayConnection> conn);
// Tells the running sync worker to stop and empties the slot.
boost::asio::awaitable<void> stop_sync_worker(CoreClient client);

// One request on `conn`; BackendUnreachable "gateway worker closed" when it is gone (null).
boost::asio::awaitable<Result<nlohmann::json>> request_on(std::shared_ptr<protocol::GatewayConnection> conn,
                                                          std::string method, nlohmann::json params);

}  // namespace vel::connection
