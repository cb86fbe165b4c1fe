#pragma once

#include "vel/client/core_client.hpp"

namespace velmora {

// Start-up up to the core: logging, configuration from the environment, the "starting
// Velmora" event, the core client. A core that cannot be built ends the process: the fatal
// message goes to standard error and the process aborts.
vel::CoreClient start_core();

}  // namespace velmora
