// The auth commands.

#include <span>

#include "families.hpp"

namespace vel::commands {

std::span<const Command> auth_commands() { return {}; }

}  // namespace vel::commands
