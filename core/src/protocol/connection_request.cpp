/*
 * Sends one request over a gateway connection and waits for the reply to it. connection_request
 * stores the sending half of a one-shot slot in the connection's pending map under a fresh random
 * id, queues the frame, then waits on the receiving half. A closed queue, a dropped slot and a
 * timeout each end as an error instead of a reply. write_frame turns a frame into text and writes
 * that to the socket.
 */
#include <array>

#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <openssl/rand.h>

#include "vel/client/json.hpp"
#include "vel/protocol/gateway_connection.hpp"

namespace vel::protocol {

namespace asio = boost::asio;

std::string new_request_id() {
  std::array<unsigned char, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) throw std::runtime_error("no random bytes");
  // Only the top four bits change: 0xAB becomes 0x4B, so the third group of the text starts with
  // 4.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                     b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                     b[15]);
}

// 30000 gives "30s", but 1500 gives "1500ms", so nothing is rounded away.
std::string seconds_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{}s", d.count() / 1000);
  return fmt::format("{}ms", d.count());
}

asio::awaitable<VoidResult> write_frame(WsTransport& ws, const Frame& frame) {
  auto text = to_text(frame);
  if (!text) co_return fail(text.error());
  auto ec = co_await ws.write_text(std::move(*text));
  if (ec) co_return fail(CoreError::backend_unreachable("ws write: " + ec.message()));
  co_return VoidResult();
}

asio::awaitable<Reply> connection_request(std::shared_ptr<GatewayConnection> conn, std::string_view method_name,
                                          nlohmann::json params) {
  const std::string method(method_name);  // before the first suspension: the view is the caller's
  auto id = new_request_id();
  auto [slot, reply] = async::make_oneshot<Reply>();
  // Registered before the frame can reach the gateway, so no answer can outrun its entry.
  (co_await conn->pending_->lock())->emplace(id, std::move(slot));

  // For the paths that give up here: without it the map would keep a slot that nobody waits on.
  auto forget = [&]() -> asio::awaitable<void> { (co_await conn->pending_->lock())->erase(id); };

  // Waits for room while the queue is full; no limit on that wait.
  Frame frame = Req{id, method, std::move(params)};
  auto queued = co_await conn->out_tx_.send(std::move(frame));
  if (!queued) {
    co_await forget();
    co_return fail(CoreError::backend_unreachable("gateway worker closed"));
  }
  // The limit starts once the frame is queued, so time spent waiting for room does not count.
  auto r = co_await reply.recv_for(conn->opts_.request_timeout);
  if (r) co_return std::move(*r);
  if (r.error() == async::OneshotError::dropped) co_return fail(CoreError::cancelled());
  co_await forget();
  co_return fail(CoreError::backend_unreachable(fmt::format("{} timed out after {}", method,
                                                            seconds_text(conn->opts_.request_timeout))));
}

}  // namespace vel::protocol
