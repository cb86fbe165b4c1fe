#pragma once

#include <cstdint>

#include <boost/asio/awaitable.hpp>

namespace vel::gateway {

// Something accepts TCP connections on 127.0.0.1 at `port`: a connection is opened and
// closed again at once. Any failure counts as closed; the wait is the system's own.
boost::asio::awaitable<bool> tcp_port_open(std::uint16_t port);

}  // namespace vel::gateway
