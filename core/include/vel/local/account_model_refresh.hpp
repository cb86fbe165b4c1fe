#pragma once

// Brings the account's provider entry in the local gateway's openclaw.json up to date with
// what the account offers now, and makes a running local gateway read it:
//
//   auto rewritten = co_await local::refresh_account_models(client);
//
// Nothing is fetched for a configuration without the account's provider (provisioning adds
// it). The entry is rewritten only when the ids differ as sets, an entry is out of date or a
// provider's "<id>/*" default is missing; after a rewrite a gateway listening on the local
// port is restarted and the client reconnects (a failed reconnect is left to the next call
// that needs the gateway).

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "vel/client/error.hpp"
#include "vel/connection/manager.hpp"
#include "vel/core_client/core_client.hpp"
#include "vel/gateway/process/local_port.hpp"

namespace vel::local {

struct AccountModelRefreshOptions {
  // Where the local gateway listens; tests use a port of their own.
  std::uint16_t gateway_port = gateway::kLocalGatewayPort;
};

// True when the entry was rewritten. Fails only with the errors of the profile request, the
// rewrite and the restart (the entry then stays written).
boost::asio::awaitable<Result<bool>> refresh_account_models(CoreClient client, AccountModelRefreshOptions opts);

}  // namespace vel::local
