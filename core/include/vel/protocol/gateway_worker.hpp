#pragma once

// The connection worker: started on a greeted transport, it alone reads and writes the socket
// from then on (see gateway_worker.cpp for how it is built).

#include <memory>

#include "vel/protocol/gateway_connection.hpp"
#include "vel/protocol/ws_transport.hpp"

namespace vel::protocol {

// Starts the worker of an open, greeted transport and returns the connection handle. Must be
// called on the transport's executor.
std::shared_ptr<GatewayConnection> start_gateway_worker(std::shared_ptr<WsTransport> transport,
                                                        ConnectionOptions opts = {});

}  // namespace vel::protocol
