// The provider commands.

#include <span>

#include "families.hpp"

namespace vel::commands {

std::span<const Command> provider_commands() { return {}; }

}  // namespace vel::commands
