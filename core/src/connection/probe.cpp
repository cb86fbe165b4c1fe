#include "vel/connection/probe.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "vel/async/blocking.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/connection/connect.hpp"
#include "vel/connection/manager.hpp"
#include "vel/gateway/config/gateway_auth.hpp"
#include "vel/protocol/device_identity.hpp"
#include "vel/protocol/handshake.hpp"

namespace vel::connection {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using nlohmann::ordered_json;
using protocol::ConnectAuth;

auto probe_log() { return log::get("vel_core::connection::probe"); }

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

// Steps before the network: the credential for `url` (the device token it issued, or the
// local shared token, as for an ordinary connect) and the device identity. Runs on the
// blocking pool. The error is the probe's "unreachable" text.
std::expected<ProbeCredentials, std::string> load_credentials(const std::string& url) {
  auto auth = gateway::gateway_auth(url);
  if (!auth) return std::unexpected("keychain read failed: " + auth.error().display());
  auto signer = protocol::load_or_create_device_identity(protocol::machine_id());
  if (!signer) return std::unexpected("keychain read failed: " + signer.error().display());
  const bool had_device_token = auth->is<ConnectAuth::DeviceToken>();
  return ProbeCredentials{.auth = std::move(*auth), .had_device_token = had_device_token, .signer = std::move(*signer)};
}

}  // namespace

std::optional<std::string> probe_server_name(const Json& server) {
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
  const std::string shown = url_for_log(url);

  auto load = [url]() -> Result<std::expected<ProbeCredentials, std::string>> { return load_credentials(url); };
  auto loaded = co_await async::spawn_blocking(std::move(load));
  if (!loaded) co_return unreachable(url, "keychain read failed: " + loaded.error().display());
  if (!*loaded) co_return unreachable(url, std::move(loaded->error()));
  ProbeCredentials creds = std::move(**loaded);

  if (auto ours = co_await local_port_holder_check(url); !ours) {
    probe_log()->info("probe refused to dial url={} error={}", shown, ours.error().display());
    co_return unreachable(url, ours.error().display());
  }

  const auto limit = std::min(opts.limit, kHandshakeLimit);
  protocol::ConnectRequest req{.url = url,
                               .client = protocol::client_info(),
                               .scopes = protocol::kOperatorScopes,
                               .auth = std::move(creds.auth),
                               .dial_address = dial_address_for(url),
                               .accepted_check = accepted_check_for(url)};
  probe_log()->debug("probe start url={} auth={}", shown, req.auth.kind_name());
  auto connected = co_await protocol::connect_with_timeout(std::move(req), creds.signer, limit);

  if (connected && connected->hello.auth.device_token) {
    // Kept as an ordinary connect keeps it; a token that cannot be kept fails the probe as it
    // fails that connect, since the next connect would fail on it.
    auto save = [url, token = *connected->hello.auth.device_token] {
      return auth::save_gateway_device_token_for(url, token);
    };
    if (auto saved = co_await async::spawn_blocking(std::move(save)); !saved) {
      probe_log()->warn("probe: failed to persist rotated device_token error={}", saved.error().display());
      connected = fail(std::move(saved.error()));  // the connection goes with it
    }
  }

  if (!connected) {
    const CoreError& e = connected.error();
    // The gateway refused the connect (whatever its code), or answered it in a way we cannot use.
    std::optional<std::string> refused;
    if (const auto* gateway = e.connect_refusal()) refused = gateway->text();
    if (const auto* auth = e.get<CoreError::Auth>()) refused = auth->text;
    if (refused) {
      probe_log()->info("probe refused url={} error={}", shown, *refused);
      co_return GatewayProbe{.state = GatewayProbe::State::ReachableNeedsPairing, .url = url, .error = std::move(*refused)};
    }
    const auto* down = e.get<CoreError::BackendUnreachable>();
    if (down && limit < kHandshakeLimit && down->text.starts_with(kHandshakeTimeoutPrefix)) {
      probe_log()->info("probe timed out url={}", shown);
      co_return unreachable(url, fmt::format("probe timed out after {}", protocol::seconds_text(limit)));
    }
    probe_log()->info("probe unreachable url={} error={}", shown, e.display());
    co_return unreachable(url, e.display());
  }

  const protocol::HelloOk& hello = connected->hello;
  GatewayProbe out{.state = GatewayProbe::State::Connected,
                   .url = url,
                   .paired = creds.had_device_token || hello.auth.device_token.has_value(),
                   .server_name = probe_server_name(hello.server),
                   .protocol = hello.protocol};
  connected->connection.reset();  // ours alone: its worker ends and the socket closes
  probe_log()->info("probe connected url={} protocol={} paired={}", shown, out.protocol, out.paired);
  co_return out;
}

}  // namespace vel::connection
