#pragma once

// Pairing this device with the gateway in force, and forgetting that pairing. The device key
// is kept by both, so the device id stays the same across pairings.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "vel/core_client/core_client.hpp"
#include "vel/client/error.hpp"

namespace vel::connection {

// Tears the connection down, connects with `bootstrap_token` (used as given) and the ordinary
// scopes, and on success makes the new connection the client's one (admin off) with a fresh
// sync worker. The device token of the hello-ok is stored by the connect; a gateway that
// issues none is no failure, only a warning when no token from an earlier pairing is left.
// On failure the client stays disconnected and the connect's error comes back, a pairing
// that waits for approval on the gateway worded as explain_pending_pairing says.
boost::asio::awaitable<VoidResult> pair_gateway(CoreClient client, std::string bootstrap_token);

// Tears the connection down and forgets the stored device token (none stored is fine).
boost::asio::awaitable<VoidResult> unpair_gateway(CoreClient client);

// A refusal that says the gateway holds this device's pairing request until someone approves
// it (NOT_PAIRED, or details PAIRING_REQUIRED) stays the same gateway refusal, but says so in
// words (its note) before the gateway's error object:
//   connect rejected: pairing is waiting for approval on the gateway (request <id>); approve
//   this device there, then pair again: {"code":"NOT_PAIRED",…}
// Every other error comes back unchanged.
CoreError explain_pending_pairing(CoreError e);

}  // namespace vel::connection
