// The gateway commands: which gateway URL we talk to and whether agent memory is on (both kept
// in user_settings.json), probing the gateway, the page's allow-listed gateway requests, and
// switching a session's model.

#include <array>
#include <span>

#include "families.hpp"
#include "vel/async/blocking.hpp"
#include "vel/commands/args.hpp"
#include "vel/connection/gateway_request.hpp"
#include "vel/connection/manager.hpp"
#include "vel/chat/model_switch.hpp"
#include "vel/connection/probe.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using nlohmann::ordered_json;

asio::awaitable<CommandResult> gateway_url(CommandContext ctx, Json /*args*/) {
  co_return ordered_json(co_await connection::resolved_gateway_url(std::move(ctx.client)));
}

asio::awaitable<CommandResult> set_gateway_url(CommandContext ctx, Json args) {
  auto in = ctx.args(args);
  auto url = in.text("url");
  if (!url) co_return std::unexpected(url.error());
  // Taken as given: the page checks the form; an empty text is a URL like any other.
  co_return null_or_error(co_await connection::apply_gateway_url(std::move(ctx.client), std::move(*url)));
}

asio::awaitable<CommandResult> agent_memory(CommandContext ctx, Json /*args*/) {
  co_return ordered_json(ctx.client->agent_memory.load(std::memory_order_relaxed));
}

asio::awaitable<CommandResult> set_agent_memory(CommandContext ctx, Json args) {
  auto in = ctx.args(args);
  auto enabled = in.boolean("enabled");
  if (!enabled) co_return std::unexpected(enabled.error());
  // The flag changes at once and keeps its new value even when the file cannot be written; a
  // running local gateway sees it only at its next start.
  ctx.client->agent_memory.store(*enabled, std::memory_order_relaxed);
  auto save = [client = ctx.client, on = *enabled] {
    return client.update_user_settings([on](UserSettings& s) { s.agent_memory = on; });
  };
  co_return null_or_error(co_await async::spawn_blocking(std::move(save)));
}

asio::awaitable<CommandResult> probe_gateway_url(CommandContext ctx, Json /*args*/) {
  auto probe = co_await connection::probe_gateway_url(std::move(ctx.client));
  co_return probe.to_json();
}

asio::awaitable<CommandResult> gateway_request(CommandContext ctx, Json args) {
  auto in = ctx.args(args);
  auto method = in.text("method");
  if (!method) co_return std::unexpected(method.error());
  // Any JSON value, null included; only an absent key is refused.
  auto params = in.record("params", [](const Json& v) -> std::expected<Json, vel::json::JsonError> { return v; });
  if (!params) co_return std::unexpected(params.error());
  auto reply = co_await connection::gateway_request(std::move(ctx.client), std::move(*method), std::move(*params));
  if (!reply) co_return std::unexpected(CommandError(std::move(reply.error())));
  co_return ordered_json(std::move(*reply));
}

asio::awaitable<CommandResult> switch_session_model(CommandContext ctx, Json args) {
  auto in = ctx.args(args);
  auto session_key = in.text("sessionKey");
  if (!session_key) co_return std::unexpected(session_key.error());
  auto model_ref = in.text("modelRef");
  if (!model_ref) co_return std::unexpected(model_ref.error());
  co_return null_or_error(
      co_await chat::switch_session_model(std::move(ctx.client), std::move(*session_key), std::move(*model_ref)));
}

constexpr std::array kGatewayCommands{
    Command{"gateway_url", &gateway_url},
    Command{"set_gateway_url", &set_gateway_url},
    Command{"agent_memory", &agent_memory},
    Command{"set_agent_memory", &set_agent_memory},
    Command{"probe_gateway_url", &probe_gateway_url},
    Command{"gateway_request", &gateway_request},
    Command{"switch_session_model", &switch_session_model},
};

}  // namespace

std::span<const Command> gateway_commands() { return kGatewayCommands; }

}  // namespace vel::commands
