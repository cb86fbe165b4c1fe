// The pairing commands: pair this device with the gateway the user has set, using what the
// user pasted (a setup code or a bare bootstrap token), and forget that pairing again.

#include <array>
#include <span>

#include "families.hpp"
#include "vel/commands/args.hpp"
#include "vel/connection/pairing.hpp"
#include "vel/connection/setup_code.hpp"
#include "vel/connection/status.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;

asio::awaitable<CommandResult> pair_gateway(CommandContext ctx, nlohmann::json args) {
  auto pasted = ctx.args(args).text("bootstrapToken");
  if (!pasted) co_return std::unexpected(std::move(pasted.error()));
  // A setup code's own URL is not used: the pairing goes to the gateway in force.
  auto paired = co_await connection::pair_gateway(ctx.client, connection::bootstrap_token_from_paste(*pasted));
  if (!paired) co_return std::unexpected(CommandError(std::move(paired.error())));
  co_return connection::gateway_status_json(true);
}

asio::awaitable<CommandResult> unpair_gateway(CommandContext ctx, nlohmann::json /*args*/) {
  auto forgotten = co_await connection::unpair_gateway(ctx.client);
  if (!forgotten) co_return std::unexpected(CommandError(std::move(forgotten.error())));
  co_return nlohmann::ordered_json(nullptr);
}

constexpr std::array kPairingCommands{
    Command{"pair_gateway", &pair_gateway},
    Command{"unpair_gateway", &unpair_gateway},
};

}  // namespace

std::span<const Command> pairing_commands() { return kPairingCommands; }

}  // namespace vel::commands
