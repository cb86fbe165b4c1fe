#pragma once

#include <string_view>

#include "app/main_window.hpp"
#include "vel/core_client/core_client.hpp"

namespace velmora {

// The process-wide logger: filter from VEL_LOG, colour unless NO_COLOR.
void install_logging();

// --gateway-only: make sure the local gateway runs, log the outcome, exit code 0. Builds no
// core and reads no settings, so a gateway it starts runs with agent memory off.
int run_gateway_only();

// Start-up up to the core: configuration from the environment, the "starting Velmora" event,
// the core client. A core that cannot be built ends the process: the fatal message goes to
// standard error and the process aborts.
vel::CoreClient start_core();

// The embedded page's file for a path of velmora://localhost/.
AssetAnswer embedded_asset(std::string_view path);

}  // namespace velmora
