#pragma once

// Taking the local gateway out of service once it has been stopped: its own user service
// stopped, disabled and, when the gateway's command line wrote it, its unit file removed; our
// launch-at-login entry removed; its launch, console-log and process-id files deleted from the
// state folder. openclaw.json, the logs folder, the agents' workspaces, the command line and
// the managed Node all stay.

#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

namespace vel::gateway {

inline constexpr std::string_view kGatewayUnitName = "openclaw-gateway.service";

// Deleted from the state folder, in this order. The first two are the launchers of another
// platform and are never there on this one; removing them anyway clears a state folder that
// was copied over.
inline constexpr std::array<std::string_view, 4> kUninstalledStateFiles = {"gateway-launch.vbs", "gateway-bg.cmd",
                                                                           "gateway.log", "gateway.pid"};

// True when a unit file's text is the gateway service that `openclaw gateway install` writes:
// it sets OPENCLAW_SERVICE_MARKER=openclaw and OPENCLAW_SERVICE_KIND=gateway, each on an
// Environment= line of its own, quoted or not. A unit the user wrote by hand is left alone.
bool is_openclaw_gateway_unit(std::string_view text);

// Where a user unit of that name can lie: $XDG_CONFIG_HOME/systemd/user (when set and
// absolute), then ~/.config/systemd/user, where the command line writes it; no repeats.
std::vector<std::filesystem::path> gateway_unit_paths();

// Best effort, after the gateway was stopped; every failure is logged and skipped.
void remove_gateway_installation();

}  // namespace vel::gateway
