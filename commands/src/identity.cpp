// The device identity's two synchronous commands: the machine id, and the id of the stored
// device key (null when there is none; never creates one).

#include <array>

#include "families.hpp"
#include "vel/protocol/device_identity.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;

asio::awaitable<CommandResult> device_id(CommandContext, nlohmann::json /*args*/) {
  co_return nlohmann::ordered_json(protocol::device_id_command());
}

asio::awaitable<CommandResult> pairing_device_id(CommandContext, nlohmann::json /*args*/) {
  auto id = protocol::pairing_device_id_command();
  if (!id) co_return std::unexpected(CommandError(std::move(id.error())));
  co_return nlohmann::ordered_json(std::move(*id));
}

constexpr std::array kIdentityCommands{
    Command{"device_id", &device_id},
    // Reads the device key from the credential store.
    Command{.name = "pairing_device_id", .run = &pairing_device_id, .may_block = true},
};

}  // namespace

std::span<const Command> identity_commands() { return kIdentityCommands; }

}  // namespace vel::commands
