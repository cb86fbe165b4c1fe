// General commands of the program itself.

#include <array>

#include "families.hpp"
#include "vel/client/build_settings.hpp"

namespace vel::commands {
namespace {

// The program's version, from the one place the build sets it.
boost::asio::awaitable<CommandResult> core_version(CommandContext, nlohmann::json) {
  co_return nlohmann::ordered_json(std::string(build::app_version));
}

constexpr std::array kGeneralCommands{
    Command{"core_version", &core_version},
};

}  // namespace

std::span<const Command> general_commands() { return kGeneralCommands; }

}  // namespace vel::commands
