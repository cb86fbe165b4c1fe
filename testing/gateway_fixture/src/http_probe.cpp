/*
 * Sends single HTTP requests to a loopback port and tells whether loopback ports are free, all as
 * blocking calls. A probe runs one coroutine on an io_context of its own, so the caller needs no
 * event loop. The port checks bind a short-lived acceptor and look at the error; picking a port is
 * built on the same check.
 */
#include "vel/testing/http_probe.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "vel/client/text.hpp"

namespace vel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Transport errors come back as a backend_unreachable result whose text starts with the failed
// step; an HTTP error status is still a successful reply.
asio::awaitable<Result<HttpProbeReply>> exchange(std::uint16_t port, HttpProbeRequest req) {
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  // Set once and not renewed, so connecting, writing and reading share this one time budget.
  stream.expires_after(req.timeout);
  const tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
  auto [cec] = co_await stream.async_connect(ep, asio::as_tuple(asio::use_awaitable));
  if (cec) co_return fail(CoreError::backend_unreachable("connect: " + cec.message()));

  http::request<http::string_body> msg{http::string_to_verb(req.method), req.target, 11};
  msg.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  // Runs after the Host default is set, so a caller's own Host header replaces it.
  for (const auto& [k, v] : req.headers) msg.set(k, v);
  msg.body() = std::move(req.body);
  // Needs the final body, because it derives Content-Length from it.
  msg.prepare_payload();
  auto [wec, wn] = co_await http::async_write(stream, msg, asio::as_tuple(asio::use_awaitable));
  if (wec) co_return fail(CoreError::backend_unreachable("write: " + wec.message()));

  beast::flat_buffer buf;
  // A parser is used instead of a plain response because only the parser lets the body limit be
  // raised, here to 64 MiB.
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  auto [rec, rn] = co_await http::async_read(stream, buf, parser, asio::as_tuple(asio::use_awaitable));
  if (rec) co_return fail(CoreError::backend_unreachable("read: " + rec.message()));

  HttpProbeReply reply;
  auto& res = parser.get();
  reply.status = res.result_int();
  // Names are lowercased, so look-ups must use lowercase keys; when a header repeats, the last
  // value wins.
  for (const auto& f : res) reply.headers[vel::ascii_lower(f.name_string())] = std::string(f.value());
  reply.body = std::move(res.body());
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  co_return reply;
}

// With port 0 the system chooses a port, which is handed back through bound when that is not null.
// The acceptor closes on return, so the answer holds only for that moment and reserves nothing.
bool can_bind(const asio::ip::address& addr, std::uint16_t port, std::uint16_t* bound) {
  asio::io_context io;
  tcp::acceptor acc(io);
  boost::system::error_code ec;
  const tcp::endpoint ep(addr, port);
  acc.open(ep.protocol(), ec);
  if (ec) return false;
  if (addr.is_v6()) acc.set_option(asio::ip::v6_only(true), ec);
  // As the gateway's own listener does, so that connections in TIME_WAIT do not count.
  acc.set_option(tcp::acceptor::reuse_address(true), ec);
  acc.bind(ep, ec);
  if (ec) return false;
  if (bound) *bound = acc.local_endpoint().port();
  return true;
}

bool ipv6_loopback_available() {
  // Worked out once per process. Asking for port 0 means that a failure points at the address and
  // not at a port already in use.
  static const bool available = [] {
    std::uint16_t p = 0;
    return can_bind(asio::ip::make_address("::1"), 0, &p);
  }();
  return available;
}

}  // namespace

Result<HttpProbeReply> http_probe(std::uint16_t port, const HttpProbeRequest& req) {
  asio::io_context io;
  std::optional<Result<HttpProbeReply>> out;
  // The handler fills out before run() returns, so capturing it by reference is sound; an
  // exception in the coroutine becomes an internal error here.
  asio::co_spawn(io, exchange(port, req), [&out](std::exception_ptr ep, Result<HttpProbeReply> r) {
    if (ep) {
      out = fail(CoreError::internal("http probe failed with an exception"));
    } else {
      out = std::move(r);
    }
  });
  io.run();
  if (!out) return fail(CoreError::internal("http probe did not finish"));
  return std::move(*out);
}

bool loopback_port_free(std::uint16_t port) {
  if (!can_bind(asio::ip::make_address("127.0.0.1"), port, nullptr)) return false;
  // On a host without ::1 the IPv4 answer decides alone; otherwise both families must be free.
  return !ipv6_loopback_available() || can_bind(asio::ip::make_address("::1"), port, nullptr);
}

Result<std::uint16_t> pick_free_loopback_port() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::uint16_t port = 0;
    // The system only vouches for the port on IPv4. If ::1 has it in use, the next round asks for
    // another, up to 50 times; a failed IPv4 bind ends the search at once.
    if (!can_bind(asio::ip::make_address("127.0.0.1"), 0, &port)) break;
    if (loopback_port_free(port)) return port;
  }
  return fail(CoreError::internal("no free loopback port"));
}

}  // namespace vel::testing
