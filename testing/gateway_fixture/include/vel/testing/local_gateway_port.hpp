#pragma once

// The gateway a test has the program start on the local port (18789) outlives the program and
// the test's folders: it has to be ended by the test, and the port be free again before the
// next suite that needs it starts.

#include <chrono>
#include <cstdint>

namespace vel::testing {

inline constexpr std::uint16_t kLocalGatewayPort = 18789;

// True when something accepts connections on 127.0.0.1:`port`.
bool local_port_open(std::uint16_t port = kLocalGatewayPort);

// Ends the gateway listening on the loopback `port` (nothing else: the listener must be a
// gateway process) with its process tree, then waits until the port is free, up to `limit`.
// True when the port is free.
bool end_local_gateway(std::uint16_t port = kLocalGatewayPort,
                       std::chrono::milliseconds limit = std::chrono::seconds(15));

}  // namespace vel::testing
