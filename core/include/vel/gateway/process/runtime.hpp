#pragma once

// What the program needs of the local gateway's runtime: is its command line installed,
// restart it, make sure it answers, stop it, and its safe restart. The program's own runtime
// (default_local_gateway_runtime) does each through gateway/process/lifecycle.hpp and the
// command line; tests put a scripted one in its place.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "vel/client/error.hpp"
#include "vel/gateway/cli/safe_restart.hpp"
#include "vel/gateway/process/local_port.hpp"

namespace vel::gateway {

// Who asks for a start of the local gateway. The user (start, restart, provisioning, the
// launch at login) brings back a gateway the user stopped; the program's own upkeep (the start
// before a connect) leaves such a gateway stopped.
enum class LaunchBy { user, upkeep };

// What a start of the local gateway process is told. The caller reads it at the moment of the
// start: the core's choice (CoreClientState::agent_memory, see gateway_launch in
// core_client.hpp), or agent memory off where there is no core (the headless launch).
struct GatewayLaunch {
  bool agent_memory = false;
  LaunchBy by = LaunchBy::user;
  // Set by the connect path, which holds the connection slot meanwhile: the start or restart
  // never queues behind an install or upgrade of the command line (it fails at once with
  // gateway_installing_error(), lifecycle.hpp), and waits for other starts and stops only so long
  // (GatewayControlOptions::connect_lock_wait). The commands leave it unset and wait their turn.
  bool connecting = false;
};

class LocalGatewayRuntime {
 public:
  virtual ~LocalGatewayRuntime() = default;
  // True when the `openclaw` command line reports a version; never fails.
  virtual boost::asio::awaitable<bool> openclaw_installed() = 0;
  // What `openclaw --version` printed, trimmed; none when it cannot be run or printed nothing.
  virtual boost::asio::awaitable<std::optional<std::string>> openclaw_version() = 0;
  // The command line (with a Node for it) installed at `version` unless one already answers.
  virtual boost::asio::awaitable<VoidResult> install_openclaw(std::string version) = 0;
  // Stops the gateway, installs `version` of the command line and starts the gateway again.
  virtual boost::asio::awaitable<VoidResult> reinstall_openclaw(std::string version, GatewayLaunch launch) = 0;
  // Refused before anything is stopped when the command line cannot be run, since the gateway
  // could then not be started again (kRestartWaitsForUserText, gateway/process/lifecycle.hpp).
  virtual boost::asio::awaitable<VoidResult> restart_local_gateway(GatewayLaunch launch) = 0;
  virtual boost::asio::awaitable<VoidResult> ensure_local_gateway_running(GatewayLaunch launch) = 0;
  // Stops the gateway and keeps it stopped: the upkeep's starts leave it alone until the user
  // starts or restarts it.
  virtual boost::asio::awaitable<VoidResult> stop() = 0;
  // The command line's restart help (empty when it cannot be run).
  virtual boost::asio::awaitable<std::string> safe_restart_help_text() = 0;
  // The gateway's reply to a safe restart; none when the command line could not be run or
  // printed no reply, and, without running it, when the local port is not held by a gateway of
  // ours (the command line sends the shared token to whatever answers there).
  virtual boost::asio::awaitable<std::optional<SafeRestartResponse>> request_safe_restart() = 0;
};

// The gateway on this machine at `port`, run through its command line
// (gateway/process/lifecycle.hpp).
std::shared_ptr<LocalGatewayRuntime> default_local_gateway_runtime(std::uint16_t port = kLocalGatewayPort);

}  // namespace vel::gateway
