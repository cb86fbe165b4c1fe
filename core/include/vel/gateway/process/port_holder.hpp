#pragma once

// Who holds the local gateway's port: whatever answers a connection to 127.0.0.1:<port> is
// what the program would send the gateway's shared token (openclaw.json) or its device token
// to, so only a gateway process of this account may. Another account's program on the port
// (another user's gateway, say) gets neither, and is never started beside nor stopped.
//
//   if (auto refused = local_port_refusal(kLocalGatewayPort)) ...   // blocking: reads /proc

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "vel/platform/process_table.hpp"

namespace vel::gateway {

enum class PortHolder {
  free,            // nothing answers 127.0.0.1:<port>
  our_gateway,     // a gateway process of this account
  our_program,     // a process of this account that is not the gateway
  unseen_program,  // a socket of this account whose process cannot be found
  other_account,   // a socket or a process of another account
};

struct PortState {
  PortHolder holder = PortHolder::free;
  std::optional<pid_t> pid;  // the process behind the socket, when found
  std::uint32_t uid = 0;     // other_account: that account; otherwise the socket's
  bool operator==(const PortState&) const = default;
};
std::ostream& operator<<(std::ostream& os, const PortState& s);

// Which process answers a connection to 127.0.0.1:<port>, from the port's listening sockets
// (platform::port_listeners): the sockets on 127.0.0.1 and on every address (0.0.0.0, ::, and
// their IPv4-mapped forms) count; one on ::1 or on another address does not. Every counted
// socket must be ours (made by `self`, held by a process running as `self`) for the port to
// be ours, and every one held by a gateway process (`is_gateway`) for it to be our gateway.
// The first socket that is not decides the state.
PortState port_state(const std::vector<platform::PortListener>& listeners, uid_t self,
                     const std::function<bool(pid_t)>& is_gateway);

// port_state of the port as /proc shows it now, for this process's account; a gateway process
// is one for this port (platform::is_gateway_process). Blocking.
PortState local_port_state(std::uint16_t port);

// Why the program will not treat what holds the port as its gateway; none for a free port and
// for our gateway. Reads /proc for the program of an our_program state.
std::optional<std::string> port_refusal_text(std::uint16_t port, const PortState& state);

// port_refusal_text of local_port_state(port). Blocking.
std::optional<std::string> local_port_refusal(std::uint16_t port);

// Test seam: what counts as a gateway process for local_port_state (none: the process table's
// own test). Suites whose stand-in gateway is served by the test program itself name it here.
// Stopping a gateway never asks it. Set it while no check runs.
using GatewayProcessSeam = std::function<bool(pid_t)>;
void set_gateway_process_seam(GatewayProcessSeam seam);

}  // namespace vel::gateway
