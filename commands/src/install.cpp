// The local gateway's installation and runtime: keeping its account models current.

#include <array>
#include <span>

#include "families.hpp"
#include "vel/connection/account_model_refresh.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;

asio::awaitable<CommandResult> refresh_account_models(CommandContext ctx, nlohmann::json /*args*/) {
  const connection::AccountModelRefreshOptions opts;
  auto rewritten = co_await connection::refresh_account_models(ctx.client, opts);
  if (!rewritten) co_return std::unexpected(CommandError(std::move(rewritten.error())));
  co_return nlohmann::ordered_json(*rewritten);
}

constexpr std::array kInstallCommands{
    Command{"refresh_account_models", &refresh_account_models},
};

}  // namespace

std::span<const Command> install_commands() { return kInstallCommands; }

}  // namespace vel::commands
