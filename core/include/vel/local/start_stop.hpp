#pragma once

// Starting, stopping, restarting and taking out of service the local gateway from the page,
// each through the core's LocalGatewayRuntime and followed by what the connection needs: a new
// connect after a start, none after a stop.
//
//   if (auto started = co_await local::start_gateway(client); !started) ...

#include <boost/asio/awaitable.hpp>

#include "vel/client/error.hpp"
#include "vel/core_client/core_client.hpp"

namespace vel::local {

// Starts (or finds running) the local gateway as the user asks, then connects again; the
// reconnect's outcome is left to the next call that needs the gateway.
boost::asio::awaitable<VoidResult> start_gateway(CoreClient client);

// Restarts it as the user asks (refused, with the gateway left running, when it could not be
// started again), then connects again as above.
boost::asio::awaitable<VoidResult> restart_gateway(CoreClient client);

// Stops it and keeps it stopped until the user starts or restarts it: connecting no longer
// starts it. The connection is closed.
boost::asio::awaitable<VoidResult> stop_gateway(CoreClient client);

// Stops it as above, then takes it out of service (its service, launch-at-login entry and
// launch files), keeping openclaw.json and the user's data. Only the stop can fail.
boost::asio::awaitable<VoidResult> uninstall_gateway(CoreClient client);

struct GatewayStatus {
  bool installed = false;  // the command line answers its version
  bool running = false;    // something accepts connections on the local port
};
boost::asio::awaitable<GatewayStatus> gateway_status(CoreClient client);

}  // namespace vel::local
