/*
 * Opens a WebSocket client connection from a URL and hands it back behind the WsTransport
 * interface, over plain TCP for ws and over TLS for wss. Control runs in one coroutine: parse the
 * URL, collect endpoints, build the transport, connect, let the caller judge the peer, do the TLS
 * handshake when there is one, then the WebSocket handshake. A failed step ends the coroutine with
 * a backend_unreachable error that carries the URL in its log form. The caller gets the transport
 * through `created` before connecting starts, so it can shut down an attempt that is still
 * waiting.
 */
#include "vel/protocol/ws_transport.hpp"

#include <charconv>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>

#include "vel/client/text.hpp"

namespace vel::protocol {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Next is the layer under the WebSocket framing, a TCP stream or a TLS stream over one. The
// methods serve both because get_lowest_layer reaches the TCP stream in either case.
template <class Next>
class BeastTransport final : public WsTransport {
 public:
  template <class... Args>
  explicit BeastTransport(Args&&... args) : ws_(std::forward<Args>(args)...) {}

  websocket::stream<Next>& stream() { return ws_; }

  // Beast's get_executor is not const, hence the cast; the call changes nothing in the stream.
  asio::any_io_executor executor() const override { return const_cast<BeastTransport*>(this)->ws_.get_executor(); }

  // Waits for one complete message and folds each outcome into a WsMessage instead of throwing. A
  // close frame gives Close with the peer's reason, a connection that ends without one gives End,
  // and other failures give Error with the code. Beast allows one read at a time.
  asio::awaitable<WsMessage> read() override {
    auto [ec, n] = co_await ws_.async_read(buffer_, asio::as_tuple(asio::use_awaitable));
    WsMessage m;
    if (!ec) {
      m.kind = ws_.got_text() ? WsMessage::Kind::Text : WsMessage::Kind::Binary;
      m.data = beast::buffers_to_string(buffer_.data());
      // Emptying the buffer keeps this message's bytes from showing up at the front of the next
      // one.
      buffer_.consume(n);
    } else if (ec == websocket::error::closed) {
      m.kind = WsMessage::Kind::Close;
      m.data = std::string(ws_.reason().reason.data(), ws_.reason().reason.size());
    } else if (ec == asio::error::eof || ec == ssl::error::stream_truncated) {
      m.kind = WsMessage::Kind::End;
    } else {
      m.kind = WsMessage::Kind::Error;
      m.error = ec;
    }
    co_return m;
  }

  // The text is taken by value so that it lives in the coroutine frame until the write completes;
  // asio::buffer only points at it. Beast wants one write finished before the next starts.
  asio::awaitable<error_code> write_text(std::string text) override {
    ws_.text(true);
    auto [ec, n] = co_await ws_.async_write(asio::buffer(text), asio::as_tuple(asio::use_awaitable));
    (void)n;
    co_return ec;
  }

  asio::awaitable<error_code> ping() override {
    auto [ec] = co_await ws_.async_ping({}, asio::as_tuple(asio::use_awaitable));
    co_return ec;
  }

  // Beast runs the control callback from inside a read, so `f` is called only while a read() is in
  // progress. A later call replaces the earlier callback.
  void on_pong(std::function<void()> f) override {
    ws_.control_callback([f = std::move(f)](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) f();
    });
  }

  // Drops the TCP connection at once, with no close frame and no TLS goodbye. Operations still
  // waiting complete with an error, and errors from the two socket calls are ignored, so a socket
  // that is not connected yet can be closed too.
  void shutdown() override {
    error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

 private:
  websocket::stream<Next> ws_;
  beast::flat_buffer buffer_;
};

using PlainTransport = BeastTransport<beast::tcp_stream>;
using TlsTransport = BeastTransport<beast::ssl_stream<beast::tcp_stream>>;

// Only the headers the opening handshake needs: Beast would add a User-Agent.
template <class Stream>
void configure(websocket::stream<Stream>& ws, std::size_t max_message) {
  ws.read_message_max(max_message);
  ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
    req.erase(beast::http::field::user_agent);
  }));
  // Our worker pings and times out by itself.
  websocket::stream_base::timeout t{};
  t.handshake_timeout = websocket::stream_base::none();
  t.idle_timeout = websocket::stream_base::none();
  t.keep_alive_pings = false;
  ws.set_option(t);
}

// Built once on first use and shared by the TLS connections opened here. It accepts TLS 1.2 and
// newer and checks certificates against the system's default store; the host name is checked per
// connection in open_websocket.
ssl::context& tls_context() {
  static ssl::context ctx = [] {
    ssl::context c(ssl::context::tls_client);
    c.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                  ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    SSL_CTX_set_min_proto_version(c.native_handle(), TLS1_2_VERSION);
    c.set_default_verify_paths();
    c.set_verify_mode(ssl::verify_peer);
    return c;
  }();
  return ctx;
}

std::string message_of(const error_code& ec) {
  if (ec == asio::error::operation_aborted) return "connection attempt abandoned";
  return ec.message();
}

}  // namespace

// The parameters are taken by value because the parsed URL views into `url` and the lambdas refer
// to `opts` across suspensions. No deadline is set here: a caller that wants one calls shutdown()
// on the pointer it got from `created`.
asio::awaitable<Result<std::shared_ptr<WsTransport>>> open_websocket(
    std::string url, asio::any_io_executor ex, std::function<void(std::shared_ptr<WsTransport>)> created,
    WsOpenOptions opts) {
  auto failed = [&](std::string why) {
    return fail(CoreError::backend_unreachable(fmt::format("ws connect {}: {}", url_for_log(url), why)));
  };

  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed) co_return failed(parsed.error().message());
  const std::string scheme = parsed->scheme();
  if (scheme != "ws" && scheme != "wss") co_return failed("URL scheme is not ws or wss");
  if (!parsed->has_authority() || parsed->encoded_host().empty()) co_return failed("URL has no host");
  const bool tls = scheme == "wss";
  // A bracketed IPv6 literal is resolved without its brackets.
  std::string host = parsed->host_type() == boost::urls::host_type::ipv6 ? parsed->host_ipv6_address().to_string()
                                                                         : std::string(parsed->host());
  std::string port = parsed->has_port() ? std::string(parsed->port()) : (tls ? "443" : "80");
  std::string authority(parsed->encoded_host_and_port());
  std::string target = parsed->encoded_path().empty() ? "/" : std::string(parsed->encoded_path());
  if (parsed->has_query()) target += "?" + std::string(parsed->encoded_query());

  std::vector<tcp::endpoint> endpoints;
  // A fixed dial address skips name resolution, but the URL's host is still used for the Host
  // header and the certificate check.
  if (opts.dial_address) {
    std::uint16_t number = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    // The whole port must be a number that fits 16 bits: "80x", an empty port and "70000" all fail
    // here.
    if (ec != std::errc() || end != port.data() + port.size()) co_return failed("invalid port");
    endpoints.emplace_back(*opts.dial_address, number);
  } else {
    tcp::resolver resolver(ex);
    auto [rec, resolved] = co_await resolver.async_resolve(host, port, asio::as_tuple(asio::use_awaitable));
    if (rec) co_return failed(message_of(rec));
    for (const auto& entry : resolved) endpoints.push_back(entry.endpoint());
  }

  // What holds the far end, asked before anything is sent.
  auto refused = [&](const tcp::socket& socket, const tcp::endpoint& peer) -> std::optional<std::string> {
    if (!opts.accepted_check) return std::nullopt;
    boost::system::error_code ec;
    const tcp::endpoint self = socket.local_endpoint(ec);
    if (ec) return "cannot read the connection's own address: " + ec.message();
    return opts.accepted_check(self, peer);
  };

  if (!tls) {
    auto t = std::make_shared<PlainTransport>(ex);
    if (created) created(t);
    auto& ws = t->stream();
    auto [cec, ep] = co_await beast::get_lowest_layer(ws).async_connect(endpoints, asio::as_tuple(asio::use_awaitable));
    if (cec) co_return failed(message_of(cec));
    if (auto why = refused(beast::get_lowest_layer(ws).socket(), ep)) co_return failed(std::move(*why));
    configure(ws, opts.max_message);
    auto [hec] = co_await ws.async_handshake(authority, target, asio::as_tuple(asio::use_awaitable));
    if (hec) co_return failed(message_of(hec));
    co_return std::shared_ptr<WsTransport>(std::move(t));
  }

  auto t = std::make_shared<TlsTransport>(ex, tls_context());
  if (created) created(t);
  auto& ws = t->stream();
  auto [cec, ep] = co_await beast::get_lowest_layer(ws).async_connect(endpoints, asio::as_tuple(asio::use_awaitable));
  if (cec) co_return failed(message_of(cec));
  if (auto why = refused(beast::get_lowest_layer(ws).socket(), ep)) co_return failed(std::move(*why));
  auto& stream = ws.next_layer();
  boost::system::error_code addr_ec;
  // The server name extension carries DNS names only, so it is set just when the host does not
  // parse as an IP address.
  asio::ip::make_address(host, addr_ec);
  if (addr_ec && !SSL_set_tlsext_host_name(stream.native_handle(), host.c_str()))
    co_return failed("cannot set the TLS server name");
  stream.set_verify_callback(ssl::host_name_verification(host));
  auto [tec] = co_await stream.async_handshake(ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
  if (tec) co_return failed(message_of(tec));
  configure(ws, opts.max_message);
  auto [hec] = co_await ws.async_handshake(authority, target, asio::as_tuple(asio::use_awaitable));
  if (hec) co_return failed(message_of(hec));
  co_return std::shared_ptr<WsTransport>(std::move(t));
}

}  // namespace vel::protocol
