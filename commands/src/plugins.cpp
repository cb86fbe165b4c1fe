// The local gateway's plugins: list them, switch one on or off, install one, each through the
// gateway's command line. Offered only while the gateway in force is the local one.

#include <array>
#include <span>

#include "families.hpp"
#include "vel/commands/args.hpp"
#include "vel/connection/manager.hpp"
#include "vel/gateway/cli/plugins.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;

// The shared refusal of the three commands below: an error and not an empty list, so the page can
// tell "not offered here" from "no plugins".
CommandResult plugins_local_only() { return failed(CoreError::internal(std::string(gateway::kPluginsLocalOnly))); }

// Arguments are read first, then the gateway is checked, and only then is the command line used.
// The check is made on each call because set_gateway_url can change the gateway in between.
asio::awaitable<CommandResult> list_gateway_plugins(CommandContext ctx, nlohmann::json payload) {
  auto fresh = ctx.args(payload).optional_boolean("fresh");
  if (!fresh) co_return std::unexpected(std::move(fresh.error()));
  if (!co_await connection::is_local_gateway(ctx.client)) co_return plugins_local_only();
  // An absent fresh counts as false.
  auto plugins = co_await gateway::list_gateway_plugins(fresh->value_or(false));
  if (!plugins) co_return failed(std::move(plugins.error()));
  // An explicit array, so that a gateway without plugins answers [] and not null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const gateway::PluginRecord& p : *plugins) out.push_back(gateway::to_json(p));
  co_return out;
}

asio::awaitable<CommandResult> set_gateway_plugin_enabled(CommandContext ctx, nlohmann::json payload) {
  // The reader may refer to payload across the awaits below, because payload is a by-value
  // parameter kept in the coroutine's frame.
  const ArgReader args = ctx.args(payload);
  auto id = args.text("id");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto enabled = args.boolean("enabled");
  if (!enabled) co_return std::unexpected(std::move(enabled.error()));
  // Reached only with both arguments valid; if both are bad, the error for id is the one returned.
  if (!co_await connection::is_local_gateway(ctx.client)) co_return plugins_local_only();
  co_return null_or_error(co_await gateway::set_gateway_plugin_enabled(*id, *enabled));
}

asio::awaitable<CommandResult> install_gateway_plugin(CommandContext ctx, nlohmann::json payload) {
  auto spec = ctx.args(payload).text("spec");
  if (!spec) co_return std::unexpected(std::move(spec.error()));
  if (!co_await connection::is_local_gateway(ctx.client)) co_return plugins_local_only();
  co_return null_or_error(co_await gateway::install_gateway_plugin(*spec));
}

constexpr std::array kPluginCommands{
    Command{"list_gateway_plugins", &list_gateway_plugins},
    Command{"set_gateway_plugin_enabled", &set_gateway_plugin_enabled},
    Command{"install_gateway_plugin", &install_gateway_plugin},
};

}  // namespace

std::span<const Command> plugin_commands() { return kPluginCommands; }

}  // namespace vel::commands
