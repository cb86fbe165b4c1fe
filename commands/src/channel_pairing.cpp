// Pairing requests of the local gateway's messaging channels: list a channel's pending
// requests and approve one by its code, through the gateway's command line. Pairing this
// device with a gateway is another matter (pairing.cpp).

#include <array>
#include <span>

#include "families.hpp"
#include "vel/commands/args.hpp"
#include "vel/async/blocking.hpp"
#include "vel/connection/manager.hpp"
#include "vel/gateway/cli/channel_plugins.hpp"
#include "vel/gateway/cli/channel_pairing.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;

// The view borrows the caller's characters, so the string must outlive it. The callers here pass a
// local that stays in the coroutine frame until the awaited call has finished; a temporary would
// leave it dangling.
std::optional<std::string_view> view_of(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// All three arguments are read before the gateway is touched, and the first bad one ends the
// command.
asio::awaitable<CommandResult> pairing_list(CommandContext ctx, nlohmann::json payload) {
  const ArgReader args = ctx.args(payload);
  auto channel = args.text("channel");
  if (!channel) co_return std::unexpected(std::move(channel.error()));
  auto account = args.optional_text("accountId");
  if (!account) co_return std::unexpected(std::move(account.error()));
  auto fresh = args.optional_boolean("fresh");
  if (!fresh) co_return std::unexpected(std::move(fresh.error()));
  // A gateway that is not local is an error here and in pairing_approve, while channel_plugin
  // answers null for it.
  if (!co_await connection::is_local_gateway(ctx.client))
    co_return failed(CoreError::internal(std::string(gateway::kPairingListLocalOnly)));
  // `account` and `fresh` each hold an optional inside a result, so the first dereference gives
  // the optional. A missing `fresh` counts as false.
  auto list = co_await gateway::list_channel_pairing(*channel, view_of(*account), fresh->value_or(false));
  if (!list) co_return failed(std::move(list.error()));
  co_return gateway::to_json(*list);
}

asio::awaitable<CommandResult> pairing_approve(CommandContext ctx, nlohmann::json payload) {
  const ArgReader args = ctx.args(payload);
  auto channel = args.text("channel");
  if (!channel) co_return std::unexpected(std::move(channel.error()));
  auto code = args.text("code");
  if (!code) co_return std::unexpected(std::move(code.error()));
  auto account = args.optional_text("accountId");
  if (!account) co_return std::unexpected(std::move(account.error()));
  if (!co_await connection::is_local_gateway(ctx.client))
    co_return failed(CoreError::internal(std::string(gateway::kPairingApproveLocalOnly)));
  co_return null_or_error(co_await gateway::approve_channel_pairing(*channel, *code, view_of(*account)));
}

// The gateway package's own plugin for a channel, {"plugin", "path"}, or null: no such
// plugin, or a gateway that is not the local one.
asio::awaitable<CommandResult> channel_plugin(CommandContext ctx, nlohmann::json payload) {
  auto channel = ctx.args(payload).text("channel");
  if (!channel) co_return std::unexpected(std::move(channel.error()));
  // Checked before the gateway is looked at, so a bad channel is an error even when the gateway is
  // not local. From here on the validated id is used, not the raw text.
  auto valid = gateway::validate_pairing_channel(*channel);
  if (!valid) co_return failed(std::move(valid.error()));
  if (!co_await connection::is_local_gateway(ctx.client)) co_return nullptr;
  // The closure keeps its own copy of the id because it runs outside this coroutine. Without a
  // package root it yields an empty optional, which counts as "no plugin" rather than a failure.
  auto find = [id = *valid]() -> Result<std::optional<gateway::BundledChannelPlugin>> {
    const auto root = gateway::openclaw_package_root();
    return root ? gateway::bundled_channel_plugin(*root, id) : std::nullopt;
  };
  // Run through spawn_blocking so that the search does not hold up the thread serving this
  // coroutine.
  auto found = co_await async::spawn_blocking(std::move(find));
  if (!found) co_return failed(std::move(found.error()));
  const auto& plugin = *found;
  // The outer result was checked for failure above; this tests the optional inside it.
  if (!plugin) co_return nullptr;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["plugin"] = plugin->id;
  out["path"] = plugin->dir.string();
  co_return out;
}

constexpr std::array kChannelPairingCommands{
    Command{"pairing_list", &pairing_list},
    Command{"pairing_approve", &pairing_approve},
    Command{"channel_plugin", &channel_plugin},
};

}  // namespace

// The span points at the constexpr table, which has static storage, so it stays valid for the
// whole run.
std::span<const Command> channel_pairing_commands() { return kChannelPairingCommands; }

}  // namespace vel::commands
