#pragma once

// One gateway request as the layers above the connection hand it to the code that needs the
// gateway without knowing which connection carries it (the sync queue, the managed-cron flows):
// the reply's payload, or the request's failure as connection_request reports it.
// BackendUnreachable and Cancelled leave the outcome open (the connection went away, or the
// wait was given up); every other error is the gateway's definite answer. The call owns its
// arguments, so the returned awaitable may outlive the caller's strings.

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "vel/client/error.hpp"

namespace vel {

using GatewayCall =
    std::function<boost::asio::awaitable<Result<nlohmann::json>>(std::string method, nlohmann::json params)>;

// True for a failure that leaves open whether the gateway did what was asked.
inline bool gateway_outcome_open(const CoreError& e) {
  return e.is<CoreError::BackendUnreachable>() || e.is<CoreError::Cancelled>();
}

}  // namespace vel
