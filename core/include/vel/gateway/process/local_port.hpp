#pragma once

// Where the local gateway (the one on this machine) listens, and the one rule for which
// gateway URLs mean it.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <boost/asio/awaitable.hpp>

namespace vel::gateway {

// The local gateway's port on 127.0.0.1.
inline constexpr std::uint16_t kLocalGatewayPort = 18789;

namespace detail {

// "ws://<host>:<kLocalGatewayPort>", built at compile time and NUL-terminated.
struct LocalUrl {
  std::array<char, 32> chars{};
  std::size_t size = 0;
  constexpr std::string_view view() const { return {chars.data(), size}; }
};

consteval LocalUrl local_url(std::string_view host) {
  LocalUrl u;
  auto put = [&u](char c) { u.chars[u.size++] = c; };
  for (char c : std::string_view("ws://")) put(c);
  for (char c : host) put(c);
  put(':');
  std::array<char, 5> digits{};
  std::size_t n = 0;
  for (unsigned p = kLocalGatewayPort; p != 0; p /= 10) digits[n++] = static_cast<char>('0' + p % 10);
  while (n != 0) put(digits[--n]);
  return u;
}

inline constexpr LocalUrl kByAddress = local_url("127.0.0.1");
inline constexpr LocalUrl kByName = local_url("localhost");

}  // namespace detail

// The local gateway's WebSocket URLs. Only these count as the local gateway.
inline constexpr std::string_view kLocalGatewayUrl = detail::kByAddress.view();      // ws://127.0.0.1:18789
inline constexpr std::string_view kLocalGatewayUrlByName = detail::kByName.view();   // ws://localhost:18789

// True exactly for the local gateway's URLs (no trailing slash, no other spelling, no other
// case). Every "is this the local gateway" decision is this one.
bool is_local_gateway_url(std::string_view url);

// How long tcp_port_open waits for the connect. On loopback an open port answers at once; a
// connect that hangs (a listener whose queue is full, a firewall that drops) counts as closed.
inline constexpr std::chrono::milliseconds kPortConnectLimit{1500};

// Something accepts TCP connections on 127.0.0.1 at `port`: a connection is opened and
// closed again at once. Any failure, and no answer within `connect_limit`, counts as closed.
boost::asio::awaitable<bool> tcp_port_open(std::uint16_t port, std::chrono::milliseconds connect_limit = kPortConnectLimit);

}  // namespace vel::gateway
