// Carrying out a scheduled-job proposal made by chatting, on the exact word it asks for.

#include <array>
#include <span>

#include "families.hpp"
#include "vel/ccron/confirm.hpp"
#include "vel/commands/args.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;

asio::awaitable<CommandResult> confirm_conversational_cron(CommandContext ctx, nlohmann::json payload) {
  auto input = ctx.args(payload).record("input", ccron::read_confirm_conversational_cron_input);
  if (!input) co_return std::unexpected(input.error());
  // Named, not built inside the co_await expression: g++ 12 destroys such temporaries twice.
  auto confirming = ccron::conversational_cron_confirm(cron::cron_context(ctx.client), std::move(*input));
  auto confirmed = co_await std::move(confirming);
  if (!confirmed) co_return failed(std::move(confirmed.error()));
  co_return ccron::to_json(*confirmed);
}

constexpr std::array kConversationalCronConfirmCommands{
    Command{"confirm_conversational_cron", &confirm_conversational_cron},
};

}  // namespace

std::span<const Command> conversational_cron_confirm_commands() { return kConversationalCronConfirmCommands; }

}  // namespace vel::commands
