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
  // Named: g++ 12 destroys a coroutine's by-value arguments twice when the call stands inside
  // the co_await expression.
  const cron::CronContext cron_ctx = cron::cron_context(ctx.client);
  auto turn = ccron::conversational_cron_propose(cron_ctx, std::move(*input), ccron::ProposeOptions{});
  auto reply = co_await std::move(turn);
  if (!reply) co_return failed(std::move(reply.error()));
  co_return ccron::to_json(*reply);
}

asio::awaitable<CommandResult> cancel_conversational_cron(CommandContext ctx, nlohmann::json payload) {
  auto id = ctx.args(payload).text("sourceConversationId");
  if (!id) co_return std::unexpected(id.error());
  auto cancel = ccron::conversational_cron_cancel(ctx.client, std::move(*id));
  auto reply = co_await std::move(cancel);
  co_return ccron::to_json(reply);
}

constexpr std::array kConversationalCronCommands{
    Command{"propose_conversational_cron", &propose_conversational_cron},
    Command{"cancel_conversational_cron", &cancel_conversational_cron},
};

}  // namespace

std::span<const Command> conversational_cron_commands() { return kConversationalCronCommands; }

}  // namespace vel::commands
