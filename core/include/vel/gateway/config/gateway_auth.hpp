#pragma once

#include <string_view>

#include "vel/client/error.hpp"
#include "vel/gateway/process/local_port.hpp"
#include "vel/protocol/connect_auth.hpp"

// The credential offered to a gateway when connecting.
namespace vel::gateway {

// The credential to offer the gateway at `url` (the URL the connect dials, resolved once by
// the caller): the device token that gateway issued (auth::load_gateway_device_token_for) wins;
// without one, the shared token of openclaw.json is offered, but only when `url` is the local
// gateway's: that secret belongs to the gateway on this machine and is never sent to another
// host. Otherwise no credential. An empty token is never offered (an empty device token
// counts as none, and a blank token in openclaw.json is none). A credential-store failure is
// the keychain error; an unreadable openclaw.json counts as having no token.
Result<protocol::ConnectAuth> gateway_auth(std::string_view url);

}  // namespace vel::gateway
