#pragma once

#include <memory>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "vel/client/core_client.hpp"
#include "vel/protocol/connect_auth.hpp"
#include "vel/protocol/handshake.hpp"

namespace vel::connection {

struct ConnectOptions {
  std::chrono::milliseconds handshake_limit{15'000};
  protocol::ConnectionOptions connection;
};

// One connect of the core client to the URL in force with this credential and these scopes:
// the device identity (created on first use), the signed handshake under its 15 s limit, and
// the device token of the hello-ok kept in the credential store. A gateway that is still
// starting ("UNAVAILABLE", retryable) is tried again after the delay it asks for, within the
// same limit.
boost::asio::awaitable<Result<std::shared_ptr<protocol::GatewayConnection>>> connect_client(
    CoreClient client, protocol::ConnectAuth auth, std::vector<std::string> scopes, ConnectOptions opts = {});

}  // namespace vel::connection
