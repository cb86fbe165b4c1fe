// Scheduled jobs set up by chatting: a message that asks for one goes to the gateway's cron
// request parser and comes back as a question, a choice among jobs, or a proposal waiting for
// its confirmation word; a proposal can be cancelled.

#include <array>
#include <span>

#include "families.hpp"
#include "vel/ccron/propose.hpp"
#include "vel/commands/args.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;

asio::awaitable<CommandResult> propose_conversational_cron(CommandContext ctx, nlohmann::json payload) {
  auto input = ctx.args(payload).record("input", ccron::read_prompt_input);
  if (!input) co_return std::unexpected(input.error());
  auto reply = co_await ccron::conversational_cron_propose(cron::cron_context(ctx.client), std::move(*input),
                                                           ccron::ProposeOptions{});
  if (!reply) co_return failed(std::move(reply.error()));
  co_return ccron::to_json(*reply);
}

asio::awaitable<CommandResult> cancel_conversational_cron(CommandContext ctx, nlohmann::json payload) {
  auto id = ctx.args(payload).text("sourceConversationId");
  if (!id) co_return std::unexpected(id.error());
  auto reply = co_await ccron::conversational_cron_cancel(ctx.client, std::move(*id));
  co_return ccron::to_json(reply);
}

constexpr std::array kConversationalCronCommands{
    Command{"propose_conversational_cron", &propose_conversational_cron},
    Command{"cancel_conversational_cron", &cancel_conversational_cron},
};

}  // namespace

std::span<const Command> conversational_cron_commands() { return kConversationalCronCommands; }

}  // namespace vel::commands
