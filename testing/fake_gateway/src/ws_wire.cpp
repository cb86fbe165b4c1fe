/*
 * Translates between WebSocket frames and bytes for the server side of a connection. encode_frame
 * builds complete, unmasked frames, with close_payload supplying the body of a Close. read_frame
 * parses one masked client frame at a time, using fill to top up a buffer that the caller must
 * keep between calls, since it may already hold the start of the next frame. Joining fragments is
 * left to the caller.
 */
#include "ws_wire.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vel::testing::fake {

namespace asio = boost::asio;

// Sets FIN on each frame, so output is never fragmented. The mask bit stays 0, as the protocol
// requires from a server. The reserve covers the longest header, 2 + 8 bytes.
std::string encode_frame(Opcode op, std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + 10);
  out.push_back(static_cast<char>(0x80 | static_cast<std::uint8_t>(op)));
  const std::uint64_t n = payload.size();
  if (n < 126) {
    out.push_back(static_cast<char>(n));
  } else if (n <= 0xFFFF) {
    // 126 announces a 16-bit big-endian length: 300 bytes are written as 126, 0x01, 0x2C.
    out.push_back(static_cast<char>(126));
    out.push_back(static_cast<char>((n >> 8) & 0xFF));
    out.push_back(static_cast<char>(n & 0xFF));
  } else {
    // 127 announces a 64-bit length, needed from 65536 bytes on.
    out.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xFF));
  }
  out.append(payload);
  return out;
}

// Writes the code high byte first, so 1000 becomes 0x03 0xE8. The length is not checked: the
// caller keeps `reason` to 123 bytes so the frame stays within the 125 allowed.
std::string close_payload(std::uint16_t code, std::string_view reason) {
  std::string out;
  out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
  out.append(reason);
  return out;
}

namespace {

// Makes sure `buffer` holds at least `n` bytes.
asio::awaitable<boost::system::error_code> fill(asio::ip::tcp::socket& socket, boost::beast::flat_buffer& buffer,
                                                std::size_t n) {
  while (buffer.size() < n) {
    // Asks for at least 16 KiB even when a few bytes are missing, to save small reads; the surplus
    // serves later calls. prepare() may move the storage, so pointers into the buffer do not
    // survive a fill.
    const std::size_t want = std::max<std::size_t>(n - buffer.size(), 16 * 1024);
    auto [ec, got] = co_await socket.async_read_some(buffer.prepare(want), asio::as_tuple(asio::use_awaitable));
    if (ec) co_return ec;
    buffer.commit(got);
  }
  co_return boost::system::error_code{};
}

// The caller must have filled the buffer beyond `i`.
std::uint8_t byte_at(const boost::beast::flat_buffer& buffer, std::size_t i) {
  return static_cast<const std::uint8_t*>(buffer.data().data())[i];
}

// Accepts continuation, text and binary (0 to 2) and close, ping and pong (8 to 10); the values
// between and above are reserved.
bool known_opcode(std::uint8_t op) {
  return op <= 0x2 || (op >= 0x8 && op <= 0xA);
}

}  // namespace

// Check `ec` first, then `violation`; the frame is complete only when both are empty. Bytes are
// consumed only on success, so after a violation the buffer still starts at the refused frame and
// reading cannot resume.
asio::awaitable<ReadResult> read_frame(asio::ip::tcp::socket& socket, boost::beast::flat_buffer& buffer,
                                       std::size_t max_payload) {
  ReadResult r;
  auto violation = [&](std::string what, std::uint16_t code = 1002) {
    r.violation = std::move(what);
    r.violation_code = code;
    return r;
  };

  if ((r.ec = co_await fill(socket, buffer, 2))) co_return r;
  const std::uint8_t b0 = byte_at(buffer, 0);
  const std::uint8_t b1 = byte_at(buffer, 1);
  const std::uint8_t op = b0 & 0x0F;
  r.frame.fin = (b0 & 0x80) != 0;
  const bool masked = (b1 & 0x80) != 0;
  std::uint64_t len = b1 & 0x7F;

  if (b0 & 0x70) co_return violation("reserved bits set");
  if (!known_opcode(op)) co_return violation("unknown opcode " + std::to_string(op));
  if (!masked) co_return violation("client frame not masked");
  r.frame.opcode = static_cast<Opcode>(op);
  const bool control = op >= 0x8;
  // Lengths 126 and 127 are markers for extended lengths, so this also refuses control frames that
  // use them.
  if (control && (!r.frame.fin || len > 125)) co_return violation("fragmented or oversized control frame");

  std::size_t header = 2;
  if (len == 126) {
    if ((r.ec = co_await fill(socket, buffer, 4))) co_return r;
    len = (std::uint64_t{byte_at(buffer, 2)} << 8) | byte_at(buffer, 3);
    header = 4;
  } else if (len == 127) {
    if ((r.ec = co_await fill(socket, buffer, 10))) co_return r;
    len = 0;
    for (std::size_t i = 2; i < 10; ++i) len = (len << 8) | byte_at(buffer, i);
    if (len >> 63) co_return violation("length with the top bit set");
    header = 10;
  }
  // Checked before the payload is read, so an announced length cannot make the buffer grow past
  // the limit.
  if (len > max_payload) co_return violation("frame of " + std::to_string(len) + " bytes is too big", 1009);

  // The mask key follows the length field, so it starts at offset 2, 4 or 10.
  if ((r.ec = co_await fill(socket, buffer, header + 4))) co_return r;
  std::array<std::uint8_t, 4> mask{};
  for (std::size_t i = 0; i < 4; ++i) mask[i] = byte_at(buffer, header + i);
  header += 4;

  const auto total = header + static_cast<std::size_t>(len);
  if ((r.ec = co_await fill(socket, buffer, total))) co_return r;
  // Copied out before consume(), which gives up these bytes.
  r.frame.payload.assign(static_cast<const char*>(buffer.data().data()) + header, static_cast<std::size_t>(len));
  buffer.consume(total);
  // XOR with the repeating four-byte key undoes the mask: 0x21 under key byte 0x60 gives 0x41,
  // "A". The key position restarts at 0 with each frame.
  for (std::size_t i = 0; i < r.frame.payload.size(); ++i) {
    r.frame.payload[i] = static_cast<char>(static_cast<std::uint8_t>(r.frame.payload[i]) ^ mask[i % 4]);
  }
  co_return r;
}

}  // namespace vel::testing::fake
