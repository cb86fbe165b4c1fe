#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include "vel/core_client/core_client.hpp"
#include "vel/protocol/connect_auth.hpp"
#include "vel/protocol/handshake.hpp"

namespace vel::connection {

struct ConnectOptions {
  std::chrono::milliseconds handshake_limit{15'000};
  protocol::ConnectionOptions connection;
};

// Where one connect goes and what it offers there, settled together once: the credential was
// chosen for this URL, and the connect dials this URL whatever the URL in force has become
// meanwhile. A device token the gateway hands out is stored as that URL's.
struct GatewayTarget {
  std::string url;
  protocol::ConnectAuth auth;
};

// `url` (the URL in force, read once by the caller) with the credential gateway::gateway_auth
// gives for it, read on the blocking pool. A credential-store failure is the keychain error.
boost::asio::awaitable<Result<GatewayTarget>> gateway_target_for(std::string url);

// The address a connect to `url` dials instead of resolving the URL's host: 127.0.0.1 for the
// local gateway's URLs (its shared token must not reach whatever else listens on ::1 when
// "localhost" resolves there first), none for every other URL.
std::optional<boost::asio::ip::address> dial_address_for(std::string_view url);

// For the local gateway's URLs: fails (BackendUnreachable) while the user keeps the local
// gateway stopped and no gateway of this account holds the port all the same
// (gateway::kLocalGatewayOffText: nothing is dialled), and unless the local port
// is free or held by a gateway of this account (gateway::port_refusal_text), so that neither the
// shared token nor a device token goes to another account's program or to one that is not the
// gateway. Every other URL passes. Reads /proc on the blocking pool.
boost::asio::awaitable<VoidResult> local_port_holder_check(std::string url);

// The check of an accepted connection to the local gateway's port, made before anything is
// sent (protocol::WsOpenOptions::accepted_check): another account's program may start
// listening between local_port_holder_check and the dial, so the socket that accepted this very
// connection (/proc/net/tcp's row for it) must be this account's. None for every other URL.
protocol::WsOpenOptions::AcceptedCheck accepted_check_for(std::string_view url);
std::optional<std::string> accepting_account_refusal(const boost::asio::ip::tcp::endpoint& self,
                                                     const boost::asio::ip::tcp::endpoint& peer);

// One connect of the core client to `target` with these scopes: the device identity (created
// on first use), local_port_holder_check before each dial, the signed handshake under its
// 15 s limit, and the device token of the hello-ok kept in the credential store as the target
// URL's. A gateway that is still starting
// ("UNAVAILABLE", retryable) is tried again after the delay it asks for, within the same limit.
boost::asio::awaitable<Result<std::shared_ptr<protocol::GatewayConnection>>> connect_to(
    CoreClient client, GatewayTarget target, std::vector<std::string> scopes, ConnectOptions opts = {});

// connect_to the URL in force (read once) with a credential the caller chose.
boost::asio::awaitable<Result<std::shared_ptr<protocol::GatewayConnection>>> connect_client(
    CoreClient client, protocol::ConnectAuth auth, std::vector<std::string> scopes, ConnectOptions opts = {});

// Test seam: awaited by every connect_to after its target is settled and before it dials (none
// by default). Tests change the URL in force there. Set it while no connect runs.
using BeforeDialSeam = std::function<boost::asio::awaitable<void>(CoreClient)>;
void set_before_dial_seam(BeforeDialSeam seam);

}  // namespace vel::connection
