#pragma once

// Opening one gateway connection: the WebSocket, the gateway's challenge, our signed connect
// request, its hello-ok answer, then the connection's worker.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"
#include "vel/protocol/connect_auth.hpp"
#include "vel/protocol/device_identity.hpp"
#include "vel/protocol/gateway_connection.hpp"
#include "vel/protocol/ws_transport.hpp"

namespace vel::protocol {

struct HelloAuth {
  std::optional<std::string> device_token;  // issued or rotated for this device
  std::optional<std::string> device_id;
};

// The payload of the gateway's answer to a successful connect.
struct HelloOk {
  std::uint16_t protocol = 0;
  nlohmann::json server;
  HelloAuth auth;
  nlohmann::json policy;
};

// Reads a hello-ok payload; the error text is the reader's (for "bad hello-ok payload: …").
std::expected<HelloOk, std::string> parse_hello_ok(const nlohmann::json& payload);

// The `auth` object of a connect request for a credential form.
nlohmann::json connect_auth_json(const ConnectAuth& auth);

inline const std::vector<std::string> kOperatorScopes = {"operator.read", "operator.write"};
inline const std::vector<std::string> kAdminScopes = {"operator.read", "operator.write", "operator.admin"};

struct ConnectRequest {
  std::string url;
  ClientInfo client;
  std::vector<std::string> scopes = kOperatorScopes;
  ConnectAuth auth;
  std::string role = "operator";
  ConnectionOptions connection;  // the worker's limits
  // Where the TCP connection goes instead of the URL's host (see WsOpenOptions::dial_address).
  std::optional<boost::asio::ip::address> dial_address;
  // Asked before anything goes over the TCP connection (see WsOpenOptions::accepted_check).
  WsOpenOptions::AcceptedCheck accepted_check;
};

struct Connected {
  std::shared_ptr<GatewayConnection> connection;
  HelloOk hello;
};

// The whole handshake, without a time limit. Failures as the connection's callers expect them:
// BackendUnreachable "ws connect …", "ws closed before challenge", "ws closed before hello-ok",
// "ws read: …", "ws write: …"; Internal "non-text frame: …", "json: …"; Auth "challenge missing
// nonce", "expected connect.challenge, got …", "connect rejected: no error detail", "bad hello-ok
// payload: …", "expected res for …, got …"; the gateway's refusal as CoreError::Gateway (Connect
// stage, shown as the auth error "connect rejected: {error}").
boost::asio::awaitable<Result<Connected>> gateway_connect(ConnectRequest req, const DeviceSigner& signer);

// gateway_connect under a limit (15 s): when it passes the attempt is abandoned, its socket
// closed, and the result is BackendUnreachable "gateway handshake timed out after {}s: {url}"
// (the URL as url_for_log gives it).
boost::asio::awaitable<Result<Connected>> connect_with_timeout(
    ConnectRequest req, const DeviceSigner& signer, std::chrono::milliseconds limit = std::chrono::seconds(15));

}  // namespace vel::protocol
