#include "vel/commands/run.hpp"

#include <fmt/format.h>

#include <exception>
#include <optional>
#include <utility>

#include "vel/client/json.hpp"
#include "vel/client/log.hpp"

namespace vel::commands {
namespace {

std::shared_ptr<spdlog::logger> logger() { return log::get("velmora_lib::commands"); }

// A bytes payload holds no keys: the first key the command reads fails; a command that reads
// none runs as with an empty object.
std::optional<CommandError> bytes_refusal(std::string_view name) {
  const ListedCommand* listed = find_listed(name);
  if (!listed) return std::nullopt;
  const auto keys = arg_keys(*listed);
  if (keys.empty()) return std::nullopt;
  const std::string_view key = keys.front().name;
  return invalid_args(
      key, name, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", name, key));
}

}  // namespace

std::string unknown_command_text(std::string_view name) { return fmt::format("Command {} not found", name); }

ArgResult<nlohmann::json> read_call_json(std::string_view name, std::string_view args_json) {
  auto args = json::parse_strict(args_json);
  if (!args)
    return std::unexpected(
        CommandError::layer(fmt::format("invalid JSON args for command `{}`: {}", name, args.error().message)));
  return std::move(*args);
}

boost::asio::awaitable<CommandResult> run_command(std::string name, Payload payload, CommandContext ctx) {
  const Command* c = find_command(name);
  if (!c) {
    logger()->debug("command not found name={}", name);
    co_return std::unexpected(CommandError::layer(unknown_command_text(name)));
  }
  ctx.command = c->name;
  nlohmann::json args = nlohmann::json::object();
  if (auto* j = std::get_if<nlohmann::json>(&payload)) {
    args = std::move(*j);
  } else if (auto refused = bytes_refusal(c->name)) {
    co_return std::unexpected(std::move(*refused));
  }
  // Commands answer failures as values; an exception out of one is a bug. The call still gets
  // an answer so the caller does not wait forever.
  std::string thrown;
  try {
    CommandResult result = co_await c->run(std::move(ctx), std::move(args));
    logger()->debug("command end name={} ok={}", c->name, result.has_value());
    co_return result;
  } catch (...) {
    thrown = exception_text(std::current_exception());
  }
  logger()->error("command threw name={} error={}", c->name, thrown);
  co_return std::unexpected(CommandError(CoreError::internal("command threw: " + thrown)));
}

}  // namespace vel::commands
