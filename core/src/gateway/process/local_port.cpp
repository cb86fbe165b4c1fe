/*
 * Recognises the local gateway's URL and probes whether a loopback port accepts TCP connections.
 * The probe opens a socket, waits for the connect under the caller's limit and closes it again
 * without sending a byte.
 */
#include "vel/gateway/process/local_port.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "vel/async/timeout.hpp"

namespace vel::gateway {

namespace asio = boost::asio;
using asio::ip::tcp;

// Both spellings are compared as exact text: an added slash or a different case does not match.
bool is_local_gateway_url(std::string_view url) { return url == kLocalGatewayUrl || url == kLocalGatewayUrlByName; }

namespace {

// as_tuple makes a refused connect an ordinary returned error code instead of a thrown exception.
asio::awaitable<boost::system::error_code> port_connect(tcp::socket& socket, tcp::endpoint endpoint) {
  auto [ec] = co_await socket.async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
  co_return ec;
}

}  // namespace

asio::awaitable<bool> tcp_port_open(std::uint16_t port, std::chrono::milliseconds connect_limit) {
  const auto executor = co_await asio::this_coro::executor;
  tcp::socket socket(executor);
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
  auto attempt = port_connect(socket, endpoint);
  const auto connected = co_await async::with_timeout(std::move(attempt), connect_limit);
  boost::system::error_code ignored;
  socket.close(ignored);
  // An empty result means the limit ran out; a set error code means the connect failed.
  co_return connected && !*connected;
}

}  // namespace vel::gateway
