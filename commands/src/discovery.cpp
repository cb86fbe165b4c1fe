// The discovery command: gateways announced on the local network.

#include <span>

#include "families.hpp"

namespace vel::commands {

std::span<const Command> discovery_commands() { return {}; }

}  // namespace vel::commands
