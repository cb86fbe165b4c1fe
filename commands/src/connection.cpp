// The connection commands: connect, disconnect, and ask whether we are connected. Each answers
// with the connection state the page sees ({"kind":"connected"|"disconnected"}), read from the
// slot after the call; nothing is pushed to the page when a connection dies.

#include <array>

#include "families.hpp"
#include "vel/connection/manager.hpp"
#include "vel/connection/status.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;

asio::awaitable<CommandResult> current_status(CoreClient client) {
  const bool connected = co_await connection::is_connected(std::move(client));
  co_return connection::gateway_status_json(connected);
}

asio::awaitable<CommandResult> connect_gateway(CommandContext ctx, nlohmann::json /*args*/) {
  auto ready = co_await connection::ensure_ready(ctx.client);
  if (!ready) co_return std::unexpected(CommandError(std::move(ready.error())));
  ready->reset();  // the slot keeps its own reference
  co_return co_await current_status(std::move(ctx.client));
}

asio::awaitable<CommandResult> disconnect_gateway(CommandContext ctx, nlohmann::json /*args*/) {
  co_await connection::teardown_connection(ctx.client);
  co_return co_await current_status(std::move(ctx.client));
}

asio::awaitable<CommandResult> gateway_status(CommandContext ctx, nlohmann::json /*args*/) {
  co_return co_await current_status(std::move(ctx.client));
}

constexpr std::array kConnectionCommands{
    Command{"connect_gateway", &connect_gateway},
    Command{"disconnect_gateway", &disconnect_gateway},
    Command{"gateway_status", &gateway_status},
};

}  // namespace

std::span<const Command> connection_commands() { return kConnectionCommands; }

}  // namespace vel::commands
