#pragma once

// Loopback ports for tests that need a peer to be absent, or present.

#include <cstdint>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace vel::testing {

// A port on 127.0.0.1 that nothing listens on: the system hands out a free one, which is bound
// once and released again, so a connect to it is refused.
std::uint16_t closed_port();

// A loopback port held for the test: bound, never listening. Connections to it are refused,
// as to a closed port, and no other process of a parallel test run can take it meanwhile.
class HeldPort {
 public:
  HeldPort() : socket_(io_, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {}
  std::uint16_t port() const { return socket_.local_endpoint().port(); }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
};

// A loopback port that accepts connections (the kernel completes them; nobody reads) for as
// long as the object lives.
class ListeningPort {
 public:
  ListeningPort() : acceptor_(io_, {boost::asio::ip::address_v4::loopback(), 0}) {}
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
};

}  // namespace vel::testing
