#pragma once

#include <boost/asio/awaitable.hpp>

#include "vel/client/core_client.hpp"

namespace vel::connection {

// Starts the sync worker for a new connection, then signals the previous one to stop: the
// new worker always starts before the old is told to go.
boost::asio::awaitable<void> start_sync_worker(CoreClient client, std::shared_ptr<protocol::GatewayConnection> conn);
// Signals the running sync worker to stop and empties the slot.
boost::asio::awaitable<void> stop_sync_worker(CoreClient client);

}  // namespace vel::connection
