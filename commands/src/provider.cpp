// The provider commands: the provider entry of the maker's model service, as the providers
// page puts it into the gateway configuration.

#include <array>
#include <string>
#include <vector>

#include "families.hpp"
#include "vel/auth/provider.hpp"
#include "vel/commands/args.hpp"

namespace vel::commands {
namespace {

using Json = nlohmann::json;

// The entry for the key and models the page chose; it has no failure of its own.
boost::asio::awaitable<CommandResult> build_velmora_provider(CommandContext ctx, Json payload) {
  auto args = ctx.args(payload);
  auto api_key = args.text("apiKey");
  if (!api_key) co_return std::unexpected(api_key.error());
  auto model_ids = args.texts("modelIds");
  if (!model_ids) co_return std::unexpected(model_ids.error());
  // The entry's keys are already sorted, as openclaw.json writes them; the copy keeps that.
  co_return nlohmann::ordered_json(auth::build_velmora_provider(*api_key, *model_ids));
}

constexpr std::array kProviderCommands{
    Command{"build_velmora_provider", &build_velmora_provider},
};

}  // namespace

std::span<const Command> provider_commands() { return kProviderCommands; }

}  // namespace vel::commands
