#include "vel/protocol/handshake.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "vel/async/chain_strand.hpp"
#include "vel/client/json.hpp"
#include "vel/client/text.hpp"
#include "vel/protocol/device_proof.hpp"
#include "vel/protocol/gateway_worker.hpp"

namespace vel::protocol {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

// One attempt, shared between the handshake and its watchdog (both on the attempt's strand).
struct Attempt {
  std::shared_ptr<WsTransport> ws;
  bool done = false;
  bool timed_out = false;
};

// The next message as a frame. `ended` names the stage for a stream that ends.
asio::awaitable<Result<Frame>> read_frame(WsTransport& ws, const char* ended) {
  WsMessage m = co_await ws.read();
  switch (m.kind) {
    case WsMessage::Kind::End:
      co_return fail(CoreError::backend_unreachable(ended));
    case WsMessage::Kind::Error:
      co_return fail(CoreError::backend_unreachable("ws read: " + m.error.message()));
    case WsMessage::Kind::Binary:
      if (!is_valid_utf8(m.data)) co_return fail(CoreError::internal("non-text frame: invalid UTF-8 in message"));
      break;
    case WsMessage::Kind::Text:
    case WsMessage::Kind::Close:  // its reason text is read like any other message
      break;
  }
  co_return parse_frame(m.data);
}

std::expected<std::optional<std::string>, std::string> optional_text(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  return std::unexpected(vel::json::invalid_type(*it, "a string").message);
}

asio::awaitable<Result<Connected>> handshake(ConnectRequest req, const DeviceSigner& signer,
                                             std::shared_ptr<Attempt> attempt) {
  auto ex = co_await asio::this_coro::executor;
  // Named, not built inside the co_await expression: g++ 12 destroys a lambda (or any
  // converted temporary) that lives across a co_await twice.
  std::function<void(std::shared_ptr<WsTransport>)> on_created = [attempt](std::shared_ptr<WsTransport> t) {
    attempt->ws = t;
    if (attempt->timed_out) t->shutdown();
  };
  const WsOpenOptions open_opts{.dial_address = req.dial_address,
                                .max_message = req.connection.max_inbound_message,
                                .accepted_check = req.accepted_check};
  auto opened = co_await open_websocket(req.url, ex, std::move(on_created), open_opts);
  if (!opened) co_return fail(opened.error());
  auto ws = std::move(*opened);

  // The challenge must be the very first message.
  auto first = co_await read_frame(*ws, "ws closed before challenge");
  if (!first) co_return fail(first.error());
  auto* ev = std::get_if<Event>(&*first);
  if (!ev || ev->event != "connect.challenge")
    co_return fail(CoreError::auth("expected connect.challenge, got " + debug_string(*first)));
  const auto challenge_nonce = ev->payload ? vel::json::string_member(*ev->payload, "nonce") : std::nullopt;
  if (!challenge_nonce) co_return fail(CoreError::auth("challenge missing nonce"));
  const std::string nonce(*challenge_nonce);

  auto device = sign_device_proof(signer, DeviceProofFields{.client = req.client,
                                                            .role = req.role,
                                                            .scopes = req.scopes,
                                                            .signed_at_ms = signed_at_now(),
                                                            .token = req.auth.signed_token(),
                                                            .nonce = nonce});
  if (!device) co_return fail(device.error());
  Json params = {
      {"auth", connect_auth_json(req.auth)},
      {"client", req.client.to_json()},
      {"device", device->to_json()},
      {"maxProtocol", 4},
      {"minProtocol", 3},
      {"role", req.role},
      {"scopes", req.scopes},
  };
  const std::string id = new_request_id();
  const Frame connect = Req{id, "connect", std::move(params)};
  if (auto w = co_await write_frame(*ws, connect); !w) co_return fail(w.error());

  // A busy gateway may already count the socket among its listeners and broadcast an event
  // (a health snapshot, a tick) ahead of the answer; those are not for a handshake.
  auto answer = co_await read_frame(*ws, "ws closed before hello-ok");
  while (answer && std::holds_alternative<Event>(*answer)) answer = co_await read_frame(*ws, "ws closed before hello-ok");
  if (!answer) co_return fail(answer.error());
  auto* res = std::get_if<Res>(&*answer);
  if (!res || res->id != id)
    co_return fail(CoreError::auth(fmt::format("expected res for {}, got {}", id, debug_string(*answer))));
  if (!res->ok) {
    if (!res->error || res->error->is_null()) co_return fail(CoreError::auth("connect rejected: no error detail"));
    co_return fail(CoreError::connect_rejected(std::move(*res->error)));
  }
  auto hello = parse_hello_ok(res->payload ? *res->payload : Json());
  if (!hello) co_return fail(CoreError::auth("bad hello-ok payload: " + hello.error()));

  auto conn = start_gateway_worker(ws, req.connection);
  co_return Connected{std::move(conn), std::move(*hello)};
}

asio::awaitable<Result<Connected>> attempt_with_limit(ConnectRequest req, const DeviceSigner& signer,
                                                      std::chrono::milliseconds limit) {
  auto ex = co_await asio::this_coro::executor;
  auto attempt = std::make_shared<Attempt>();
  auto timer = std::make_shared<asio::steady_timer>(ex, limit);
  timer->async_wait([attempt, timer](boost::system::error_code ec) {
    if (ec || attempt->done) return;
    attempt->timed_out = true;
    if (attempt->ws) attempt->ws->shutdown();
  });
  const std::string url = req.url;
  auto r = co_await handshake(std::move(req), signer, attempt);
  attempt->done = true;
  timer->cancel();
  if (attempt->timed_out)
    co_return fail(CoreError::backend_unreachable(
        fmt::format("gateway handshake timed out after {}: {}", seconds_text(limit), url_for_log(url))));
  co_return r;
}

}  // namespace

std::expected<HelloOk, std::string> parse_hello_ok(const Json& payload) {
  if (!payload.is_object()) return std::unexpected(vel::json::invalid_type(payload, "struct HelloOk").message);
  HelloOk out;
  auto protocol = payload.find("protocol");
  if (protocol == payload.end()) return std::unexpected(std::string("missing field `protocol`"));
  if (!protocol->is_number_integer()) return std::unexpected(vel::json::invalid_type(*protocol, "u16").message);
  if (protocol->is_number_unsigned() ? protocol->get<std::uint64_t>() > 65535
                                     : (protocol->get<std::int64_t>() < 0 || protocol->get<std::int64_t>() > 65535))
    return std::unexpected(fmt::format("invalid value: {}, expected u16", vel::json::describe(*protocol)));
  out.protocol = static_cast<std::uint16_t>(protocol->get<std::int64_t>());
  if (auto it = payload.find("server"); it != payload.end()) out.server = *it;
  if (auto it = payload.find("policy"); it != payload.end()) out.policy = *it;
  if (auto it = payload.find("auth"); it != payload.end()) {
    if (!it->is_object()) return std::unexpected(vel::json::invalid_type(*it, "struct HelloAuth").message);
    auto token = optional_text(*it, "deviceToken");
    if (!token) return std::unexpected(token.error());
    auto device = optional_text(*it, "deviceId");
    if (!device) return std::unexpected(device.error());
    out.auth = HelloAuth{std::move(*token), std::move(*device)};
  }
  return out;
}

Json connect_auth_json(const ConnectAuth& auth) {
  return std::visit(
      [](const auto& form) -> Json {
        using F = std::decay_t<decltype(form)>;
        if constexpr (std::is_same_v<F, ConnectAuth::None>) return Json::object();
        if constexpr (std::is_same_v<F, ConnectAuth::Token>) return {{"token", form.token}};
        if constexpr (std::is_same_v<F, ConnectAuth::DeviceToken>) return {{"deviceToken", form.token}};
        if constexpr (std::is_same_v<F, ConnectAuth::BootstrapToken>) return {{"bootstrapToken", form.token}};
      },
      auth.variant());
}

asio::awaitable<Result<Connected>> gateway_connect(ConnectRequest req, const DeviceSigner& signer) {
  return connect_with_timeout(std::move(req), signer, std::chrono::hours(24 * 365));
}

asio::awaitable<Result<Connected>> connect_with_timeout(ConnectRequest req, const DeviceSigner& signer,
                                                        std::chrono::milliseconds limit) {
  // The attempt and its transport (and later the connection's worker and its chat runs) live on
  // a strand of their own: over the io_context's own executor when that is what we run on, so
  // that resuming on it copies no reference-counted wrapper, and with_timeout races on it rather
  // than on a strand of its own. That strand hands work from one of them to the next on the
  // thread it runs on (async/chain_strand.hpp): an event read off the socket goes on to the
  // page without a wake-up of another thread at each hand-over.
  const asio::any_io_executor ex = co_await asio::this_coro::executor;
  asio::any_io_executor strand;
  if (const auto* io = ex.target<asio::io_context::executor_type>())
    strand = async::make_chain_strand(*io);
  else
    strand = asio::make_strand(ex);
  co_return co_await asio::co_spawn(strand, attempt_with_limit(std::move(req), signer, limit), asio::use_awaitable);
}

}  // namespace vel::protocol
