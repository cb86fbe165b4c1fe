// The gateway commands.

#include <span>

#include "families.hpp"

namespace vel::commands {

std::span<const Command> gateway_commands() { return {}; }

}  // namespace vel::commands
