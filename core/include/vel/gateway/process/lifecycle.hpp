#pragma once

// The local gateway kept running: make sure it answers (starting it, or respawning a silent
// one at most once a minute), restart it, stop it. One process-wide lock serialises every run
// of these, and whatever else starts or stops the gateway (install, upgrade, provisioning), so
// two callers never end up with two gateways racing for the port; <state>/gateway.lock, taken
// inside it, does the same against the gateway-repair script. Lock order: the connection slot
// first, then this lock, then gateway.lock; never reconnect or call ensure_ready while holding it.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "vel/async/mutex.hpp"
#include "vel/client/error.hpp"
#include "vel/gateway/install/node_install.hpp"
#include "vel/gateway/process/health.hpp"
#include "vel/gateway/process/local_port.hpp"
#include "vel/gateway/process/runtime.hpp"

namespace vel::gateway {

async::AsyncMutex& gateway_control_lock();

inline constexpr std::string_view kGatewayInstallingText =
    "the local gateway is being installed or upgraded; try again when it finishes";
inline constexpr std::string_view kGatewayControlBusyText =
    "the local gateway is being started or stopped and that is taking long; try again shortly";

// True while an install or upgrade of the local gateway's command line runs or waits for the
// gateway-control lock.
bool local_gateway_install_running();
// Internal kGatewayInstallingText: what a connect gets meanwhile.
CoreError gateway_installing_error();

// The upkeep's start of a gateway the user stopped (LaunchBy::upkeep), refused.
inline constexpr std::string_view kLocalGatewayOffText =
    "the local gateway was stopped by the user; it starts again when the user starts it";
// A restart refused before anything was stopped: the gateway's command line cannot be run
// (not in the managed runtime, not on PATH), so a stopped gateway could not be started again.
inline constexpr std::string_view kRestartWaitsForUserText =
    "the gateway was not restarted: its command line (openclaw) cannot be run from here, so it could not be "
    "started again; nothing was stopped, and the change takes effect when you restart the gateway yourself";

// Whether the user keeps the local gateway stopped (the mark a stop sets, below). Blocking.
bool local_gateway_kept_off();

struct GatewayControlOptions {
  std::uint16_t port = kLocalGatewayPort;
  HealthTimings timings;
  RespawnCooldown* cooldown = &respawn_cooldown();
  // How long a start, stop, restart or install waits for <state>/gateway.lock (gateway_lock.hpp)
  // while another program (the gateway-repair script) holds it.
  std::chrono::milliseconds file_lock_wait{120'000};
  // How long a start from the connect path (GatewayLaunch::connecting) waits for the lock
  // behind another start, stop or restart, which may wait for the port that long itself;
  // then Internal kGatewayControlBusyText.
  std::chrono::milliseconds connect_lock_wait{150'000};
};

// Each takes the gateway-control lock for its whole run (the connect path's starts: see
// GatewayLaunch::connecting), and inside it <state>/gateway.lock (gateway_lock.hpp), waiting up
// to options.file_lock_wait for it.
//
// A stop switches the local gateway off until the user starts it again: a mark in the state
// folder (so that it holds for the launch at login and for the program's next run too, and
// goes with the gateway of that folder), set before the stop. A start the upkeep asks for
// (LaunchBy::upkeep) is then refused with kLocalGatewayOffText; one the user asks for lifts the
// mark. The mark is read and written under the locks, so no upkeep start slips in after a stop.
//
// A restart first checks that the command line answers its version: when it does not, nothing
// is stopped and it fails with kRestartWaitsForUserText.
boost::asio::awaitable<VoidResult> ensure_local_gateway_running(GatewayLaunch launch, GatewayControlOptions options = {});
boost::asio::awaitable<VoidResult> restart_local_gateway(GatewayLaunch launch, GatewayControlOptions options = {});
boost::asio::awaitable<VoidResult> stop_local_gateway(GatewayControlOptions options = {});

// The gateway's command line (with a Node for it) installed at `version` unless one already
// answers, whatever its version. This and the reinstall count as an install for
// local_gateway_install_running() from the moment they ask for the lock. Takes both locks as the
// calls above, with the default wait.
boost::asio::awaitable<VoidResult> install_openclaw_unless_present(std::string version,
                                                                  NodeInstallOptions options = {});
// Stops the local gateway, installs `version` of the command line and starts the gateway again,
// waiting until it listens. An install that fails leaves the gateway stopped. A start of the
// user's, as above.
boost::asio::awaitable<VoidResult> reinstall_local_gateway(std::string version, GatewayLaunch launch,
                                                          GatewayControlOptions options = {});

}  // namespace vel::gateway
