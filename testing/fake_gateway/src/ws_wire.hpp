#pragma once

// WebSocket framing of the fake gateway after the upgrade (RFC 6455, no extensions).
//
// We do the framing ourselves instead of keeping Beast's websocket::stream for the whole
// connection: Beast answers every ping inside its read operation and offers no switch to stop
// that, and a pending Beast read cannot be cancelled without tearing the stream down. With our
// own reader a ping is just another frame, so the fake can keep reading requests and answering
// them while it withholds pongs. Beast still does the HTTP upgrade.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/system/error_code.hpp>

namespace vel::testing::fake {

enum class Opcode : std::uint8_t {
  continuation = 0x0,
  text = 0x1,
  binary = 0x2,
  close = 0x8,
  ping = 0x9,
  pong = 0xA,
};

// One final, unmasked frame as a server sends it.
std::string encode_frame(Opcode op, std::string_view payload);

// The payload of a Close frame: the code in network order, then the reason.
std::string close_payload(std::uint16_t code, std::string_view reason);

struct WireFrame {
  bool fin = true;
  Opcode opcode = Opcode::text;
  std::string payload;  // unmasked
};

// What one read gave: a frame, a socket error (`ec`), or a framing violation by the client
// (`violation` non-empty, with the close code to answer it with).
struct ReadResult {
  boost::system::error_code ec;
  std::string violation;
  std::uint16_t violation_code = 1002;
  WireFrame frame;
};

// Reads one client frame. `buffer` holds bytes already read from the socket (what followed the
// HTTP upgrade request) and keeps what follows this frame.
boost::asio::awaitable<ReadResult> read_frame(boost::asio::ip::tcp::socket& socket,
                                               boost::beast::flat_buffer& buffer, std::size_t max_payload);

}  // namespace vel::testing::fake
