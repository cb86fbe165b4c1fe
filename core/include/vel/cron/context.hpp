#pragma once

// What the managed-cron flows use of the core: its store and managed-cron lock (through the
// client), the gateway, and the clock. cron_context gives the real ones; a test puts a script
// or a wrapper in place of the gateway calls, or moves the clock.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "vel/client/error.hpp"
#include "vel/client/gateway_call.hpp"
#include "vel/core_client/core_client.hpp"

namespace vel::cron {

struct CronContext {
  CoreClient client;
  // Over the connection the method needs (admin methods over the admin one); the outcome rule
  // of a failed call is GatewayCall's (client/gateway_call.hpp).
  GatewayCall request;
  // Over the admin connection, whatever the method.
  GatewayCall admin_request;
  // Unix milliseconds.
  std::function<std::int64_t()> now;
};

// The client's own connections and the system clock.
CronContext cron_context(CoreClient client);

}  // namespace vel::cron
