/*
 * Recognises the two exact spellings of the local gateway's URL, and tests whether a port on IPv4
 * loopback accepts a TCP connection.
 */
#include "vel/gateway/local_port.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vel::gateway {

namespace asio = boost::asio;
using asio::ip::tcp;

bool is_local_gateway_url(std::string_view url) { return url == kLocalGatewayUrl || url == kLocalGatewayUrlByName; }

asio::awaitable<bool> tcp_port_open(std::uint16_t port) {
  const auto executor = co_await asio::this_coro::executor;
  tcp::socket socket(executor);
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  // as_tuple hands the error back as a value, so a refused connection becomes false instead of an
  // exception.
  auto [ec] = co_await socket.async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
  boost::system::error_code ignored;
  socket.close(ignored);
  co_return !ec;
}

}  // namespace vel::gateway
