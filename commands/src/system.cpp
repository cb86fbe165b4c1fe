// The system commands.

#include <span>

#include "families.hpp"

namespace vel::commands {

std::span<const Command> system_commands() { return {}; }

}  // namespace vel::commands
