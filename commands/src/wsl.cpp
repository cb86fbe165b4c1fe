// Readiness of a gateway run inside the Windows Subsystem for Linux, and one automatic start
// attempt. Neither command fails: every problem is a state of the answer.

#include <array>
#include <span>

#include "families.hpp"
#include "vel/async/blocking.hpp"
#include "vel/gateway/cli/wsl.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;

asio::awaitable<CommandResult> wsl_answer(bool autofix) {
  auto state = co_await async::spawn_blocking(
      [autofix] { return Result<gateway::WslState>(gateway::wsl_state_on_this_system(autofix)); },
      async::program_pool());
  if (!state) co_return failed(std::move(state.error()));
  co_return gateway::to_json(*state);
}

asio::awaitable<CommandResult> wsl_state(CommandContext /*ctx*/, nlohmann::json /*args*/) {
  co_return co_await wsl_answer(false);
}

asio::awaitable<CommandResult> wsl_state_autofix(CommandContext /*ctx*/, nlohmann::json /*args*/) {
  co_return co_await wsl_answer(true);
}

constexpr std::array kWslCommands{
    Command{"wsl_state", &wsl_state},
    Command{"wsl_state_autofix", &wsl_state_autofix},
};

}  // namespace

std::span<const Command> wsl_commands() { return kWslCommands; }

}  // namespace vel::commands
