#pragma once

// One open WebSocket to a gateway, over TCP or TLS, behind a small interface so that the
// handshake and the connection worker do not care which. Every call must be made from the
// transport's own executor (a strand); the worker and the handshake run there.

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace vel::protocol {

// What one read gave.
struct WsMessage {
  enum class Kind {
    Text,    // a text message
    Binary,  // a binary message: `data` is its payload
    Close,   // a Close message: `data` is its reason text (empty when none)
    End,     // the stream ended without a Close message
    Error,   // the read failed: `error`
  };
  Kind kind = Kind::End;
  std::string data;
  boost::system::error_code error;
};

class WsTransport {
 public:
  virtual ~WsTransport() = default;

  virtual boost::asio::any_io_executor executor() const = 0;

  // The next message. Once a read is started it is never cancelled: the stream would not
  // survive that. It ends when a message arrives or the socket is shut down.
  virtual boost::asio::awaitable<WsMessage> read() = 0;
  // One text message, sent and flushed.
  virtual boost::asio::awaitable<boost::system::error_code> write_text(std::string text) = 0;
  // A Ping with an empty payload.
  virtual boost::asio::awaitable<boost::system::error_code> ping() = 0;
  // Called (on the executor) for every Pong that arrives while a read is in progress.
  virtual void on_pong(std::function<void()> f) = 0;
  // Closes the TCP connection at once, without a WebSocket closing handshake. Idempotent.
  virtual void shutdown() = 0;
};

}  // namespace vel::protocol

#include <cstddef>
#include <optional>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "vel/client/error.hpp"

namespace vel::protocol {

// The largest message a transport accepts unless told otherwise (see
// ConnectionOptions::max_inbound_message).
inline constexpr std::size_t kMaxInboundMessage = 64 * 1024 * 1024;

struct WsOpenOptions {
  // The address the TCP connection goes to instead of what the URL's host resolves to; the
  // opening handshake still names the URL's host. The local gateway is dialled this way at
  // 127.0.0.1, so that "localhost" resolving to ::1 first cannot hand its connect (and the
  // credential that comes with it) to another listener there.
  std::optional<boost::asio::ip::address> dial_address;
  // A longer message ends the stream with a read error.
  std::size_t max_message = kMaxInboundMessage;
  // Asked once the TCP connection stands and before a byte goes over it, with this end and the
  // far end: a text refuses the connection (it is closed unused, and the text is the reason).
  using AcceptedCheck = std::function<std::optional<std::string>(const boost::asio::ip::tcp::endpoint& self,
                                                                 const boost::asio::ip::tcp::endpoint& peer)>;
  AcceptedCheck accepted_check;
};

// Opens a WebSocket to a "ws" or "wss" URL: the host resolved and connected to directly (no
// proxy), TLS 1.2+ checked against the system's public roots and the host name for "wss",
// then the opening handshake with only the headers the protocol needs. Every failure is
// BackendUnreachable "ws connect {url}: {error}", the URL without its user information, query
// and fragment (url_for_log). The transport lives on `ex` (use a strand). `created`, when
// given, receives the transport as soon as it exists (before the TCP connect), so that a
// watchdog can shut it down to abandon the attempt.
boost::asio::awaitable<Result<std::shared_ptr<WsTransport>>> open_websocket(
    std::string url, boost::asio::any_io_executor ex,
    std::function<void(std::shared_ptr<WsTransport>)> created = {}, WsOpenOptions opts = {});

}  // namespace vel::protocol
