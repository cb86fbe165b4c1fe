#pragma once

// Starting and stopping the local gateway process. A start runs `openclaw gateway --port <port>`
// detached, with its console output in gateway.log and its process id in gateway.pid; a stop
// ends the recorded process, a gateway still listening on the port and the gateway's own user
// service. Only the gateway is ever killed: a process that is not one (a reused pid, another
// program on the port) is logged and left alone. Both block briefly (files, a fork, systemctl):
// call them on the blocking pool, and under the gateway-control lock (local_runtime.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include "vel/client/error.hpp"
#include "vel/gateway/local_port.hpp"

namespace vel::gateway {

// True when the user chose where the gateway listens (gateway.bind other than "loopback");
// then the gateway is left to bind as it is told and any listener on the port counts as it.
bool gateway_bind_chosen(const std::optional<nlohmann::json>& config);

// The CLI's arguments after `openclaw`: gateway --port <port>, and --bind loopback unless the
// user chose the bind (without it the gateway may listen on every address, or only on those).
std::vector<std::string> gateway_arguments(std::uint16_t port, const std::optional<nlohmann::json>& config);

struct GatewaySpawn {
  std::uint16_t port = kLocalGatewayPort;
  bool agent_memory = false;  // off: every bundled plugin is switched off for this run
};

// Starts the gateway and records its pid; does not wait for the port. Errors (Internal): the
// state folder's, "create <log path>: <error>", "spawn gateway: <error>".
VoidResult spawn_local_gateway(const GatewaySpawn& spawn);

// The gateway process behind the port, when it is one: what a stop would end. A listener that
// is not the gateway is the error "port <port> is taken by another program (pid <n>, <exe>)".
Result<std::optional<pid_t>> gateway_listener(std::uint16_t port = kLocalGatewayPort);

// Best effort; fails only when the state folder cannot be found.
VoidResult stop_local_gateway_processes(std::uint16_t port = kLocalGatewayPort);

// Stops and disables the gateway's own user service (openclaw-gateway.service), should the user
// have installed it: the program runs the local gateway itself. Nothing to do is fine.
void remove_gateway_user_service();

}  // namespace vel::gateway
