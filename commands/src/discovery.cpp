// The discovery command: gateways announced on the local network.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "families.hpp"
#include "vel/client/json.hpp"
#include "vel/commands/args.hpp"
#include "vel/discovery/discover.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;

asio::awaitable<CommandResult> discover_lan_gateways(CommandContext ctx, nlohmann::json args) {
  // A timeoutMs that as_u32 refuses ends the command here, before any search is started.
  auto timeout_ms = ctx.args(args)
                        .optional_record("timeoutMs", [](const nlohmann::json& v) { return json::as_u32(v); });
  if (!timeout_ms) co_return std::unexpected(std::move(timeout_ms.error()));
  // When the page gives no timeoutMs the optional goes on empty, so how long the search lasts is
  // then settled by the callee and not here.
  const std::optional<std::uint32_t> window = *timeout_ms;
  auto found = co_await discovery::discover_lan_gateways(window);
  if (!found) co_return std::unexpected(CommandError(std::move(found.error())));
  // Made an array explicitly: with no gateway found the page gets [], where a default-constructed
  // value would be null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const discovery::GatewayCandidate& c : *found) list.push_back(c.to_json());
  co_return list;
}

constexpr std::array kDiscoveryCommands{
    Command{"discover_lan_gateways", &discover_lan_gateways},
};

}  // namespace

std::span<const Command> discovery_commands() { return kDiscoveryCommands; }

}  // namespace vel::commands
