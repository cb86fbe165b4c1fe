#include "vel/connection/probe.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "vel/async/blocking.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/client/log.hpp"
#include "vel/connection/manager.hpp"
#include "vel/gateway/gateway_auth.hpp"
#include "vel/gateway/openclaw_config.hpp"
#include "vel/protocol/device_identity.hpp"
#include "vel/protocol/handshake.hpp"

namespace vel::connection {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using nlohmann::ordered_json;
using protocol::ConnectAuth;

auto log() { return log::get("vel_core::connection::probe"); }

// The handshake's own limit; the probe's is shorter, so the probe's always fires first.
constexpr std::chrono::milliseconds kHandshakeLimit{15'000};
constexpr std::string_view kHandshakeTimeoutPrefix = "gateway handshake timed out after ";

GatewayProbe unreachable(std::string url, std::string error) {
  return GatewayProbe{.state = GatewayProbe::State::Unreachable, .url = std::move(url), .error = std::move(error)};
}

// What the stored credentials give before we connect.
struct ProbeCredentials {
  ConnectAuth auth;
  bool had_device_token = false;
  protocol::DeviceSigner signer;
};

// Steps before the network: the stored device token, the device identity, and the credential
// they give. Runs on the blocking pool. The error is the probe's "unreachable" text.
std::expected<ProbeCredentials, std::string> load_credentials(bool local) {
  auto token = auth::load_gateway_device_token();
  if (!token) return std::unexpected("keychain read failed: " + token.error().display());
  auto signer = protocol::load_or_create_device_identity(protocol::machine_id());
  if (!signer) return std::unexpected("keychain read failed: " + signer.error().display());
  ProbeCredentials out{.auth = ConnectAuth::none(), .had_device_token = token->has_value(), .signer = std::move(*signer)};
  if (*token) {
    out.auth = ConnectAuth::device_token(std::move(**token));
  } else if (local) {
    // The shared token belongs to the gateway on this machine and goes nowhere else.
    if (auto shared = gateway::config_gateway_token()) out.auth = ConnectAuth::token(std::move(*shared));
  }
  return out;
}

}  // namespace

std::optional<std::string> probe_server_name(const json& server) {
  if (!server.is_object()) return std::nullopt;
  if (auto name = server.find("name"); name != server.end()) {
    if (name->is_string()) return name->get<std::string>();
    return std::nullopt;
  }
  if (auto version = server.find("version"); version != server.end() && version->is_string())
    return version->get<std::string>();
  return std::nullopt;
}

ordered_json GatewayProbe::to_json() const {
  switch (state) {
    case State::Connected:
      return {{"state", "connected"},
              {"url", url},
              {"paired", paired},
              {"server_name", server_name ? ordered_json(*server_name) : ordered_json(nullptr)},
              {"protocol", protocol}};
    case State::ReachableNeedsPairing:
      return {{"state", "reachable_needs_pairing"}, {"url", url}, {"error", error}};
    case State::Unreachable:
      break;
  }
  return {{"state", "unreachable"}, {"url", url}, {"error", error}};
}

std::ostream& operator<<(std::ostream& os, const GatewayProbe& p) { return os << p.to_json().dump(); }

asio::awaitable<GatewayProbe> probe_gateway_url(CoreClient client, ProbeOptions opts) {
  const std::string url = co_await resolved_gateway_url(client);
  const bool local = gateway::is_local_gateway_url(url);

  auto load = [local]() -> Result<std::expected<ProbeCredentials, std::string>> { return load_credentials(local); };
  auto loaded = co_await async::spawn_blocking(std::move(load));
  if (!loaded) co_return unreachable(url, "keychain read failed: " + loaded.error().display());
  if (!*loaded) co_return unreachable(url, std::move(loaded->error()));
  ProbeCredentials creds = std::move(**loaded);

  const auto limit = std::min(opts.limit, kHandshakeLimit);
  protocol::ConnectRequest req{.url = url,
                               .client = protocol::client_info(),
                               .scopes = protocol::kOperatorScopes,
                               .auth = std::move(creds.auth)};
  log()->debug("probe start url={} auth={}", url, req.auth.kind_name());
  auto connected = co_await protocol::connect_with_timeout(std::move(req), creds.signer, limit);

  if (!connected) {
    const CoreError& e = connected.error();
    if (const auto* refused = e.get<CoreError::Auth>()) {
      log()->info("probe refused url={} error={}", url, refused->text);
      co_return GatewayProbe{.state = GatewayProbe::State::ReachableNeedsPairing, .url = url, .error = refused->text};
    }
    const auto* down = e.get<CoreError::BackendUnreachable>();
    if (down && limit < kHandshakeLimit && down->text.starts_with(kHandshakeTimeoutPrefix)) {
      log()->info("probe timed out url={}", url);
      co_return unreachable(url, fmt::format("probe timed out after {}", protocol::seconds_text(limit)));
    }
    log()->info("probe unreachable url={} error={}", url, e.display());
    co_return unreachable(url, e.display());
  }

  const protocol::HelloOk& hello = connected->hello;
  if (hello.auth.device_token) {
    auto save = [token = *hello.auth.device_token] { return auth::save_gateway_device_token(token); };
    if (auto saved = co_await async::spawn_blocking(std::move(save)); !saved)
      log()->warn("probe: failed to persist rotated device_token error={}", saved.error().display());
  }
  GatewayProbe out{.state = GatewayProbe::State::Connected,
                   .url = url,
                   .paired = creds.had_device_token || hello.auth.device_token.has_value(),
                   .server_name = probe_server_name(hello.server),
                   .protocol = hello.protocol};
  connected->connection.reset();  // ours alone: its worker ends and the socket closes
  log()->info("probe connected url={} protocol={} paired={}", url, out.protocol, out.paired);
  co_return out;
}

}  // namespace vel::connection
