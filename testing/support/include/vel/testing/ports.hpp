#pragma once

// Loopback ports for tests that need a peer to be absent.

#include <cstdint>

namespace vel::testing {

// A port on 127.0.0.1 that nothing listens on: the system hands out a free one, which is bound
// once and released again, so a connect to it is refused.
std::uint16_t closed_port();

}  // namespace vel::testing
