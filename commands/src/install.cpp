// The local gateway's installation and runtime: start, stop and restart it by hand, its
// status and logs, and keeping its account models current.

#include <array>
#include <span>

#include "families.hpp"
#include "vel/async/blocking.hpp"
#include "vel/gateway/install/gateway_upgrade.hpp"
#include "vel/gateway/process/log_tail.hpp"
#include "vel/local/account_model_refresh.hpp"
#include "vel/local/start_stop.hpp"
#include "vel/local/provision.hpp"
#include "vel/local/safe_repair.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;

// The options are the defaults, since the page has no say in them. opts is a local of the
// coroutine, so it outlives the awaited call even if that call takes it by reference.
asio::awaitable<CommandResult> refresh_account_models(CommandContext ctx, nlohmann::json /*args*/) {
  const local::AccountModelRefreshOptions opts;
  auto rewritten = co_await local::refresh_account_models(ctx.client, opts);
  if (!rewritten) co_return std::unexpected(CommandError(std::move(rewritten.error())));
  co_return nlohmann::ordered_json(*rewritten);
}

asio::awaitable<CommandResult> gateway_start(CommandContext ctx, nlohmann::json /*args*/) {
  co_return null_or_error(co_await local::start_gateway(ctx.client));
}

asio::awaitable<CommandResult> gateway_stop(CommandContext ctx, nlohmann::json /*args*/) {
  co_return null_or_error(co_await local::stop_gateway(ctx.client));
}

asio::awaitable<CommandResult> uninstall_local_gateway(CommandContext ctx, nlohmann::json /*args*/) {
  co_return null_or_error(co_await local::uninstall_gateway(ctx.client));
}

// On success the page gets the repair's own report as JSON, unlike start, stop and restart, which
// pass their result through null_or_error.
asio::awaitable<CommandResult> safe_repair_gateway(CommandContext ctx, nlohmann::json /*args*/) {
  auto repaired = co_await local::safe_repair_gateway(ctx.client);
  if (!repaired) co_return failed(std::move(repaired.error()));
  co_return local::to_json(*repaired);
}

asio::awaitable<CommandResult> gateway_restart(CommandContext ctx, nlohmann::json /*args*/) {
  co_return null_or_error(co_await local::restart_gateway(ctx.client));
}

// Whether the command line is installed, then whether anything listens on the local port.
asio::awaitable<CommandResult> gateway_runtime_status(CommandContext ctx, nlohmann::json /*args*/) {
  // Both answers come from one status call, so installed and running belong to the same look at
  // the gateway.
  const auto found = co_await local::gateway_status(ctx.client);
  nlohmann::ordered_json status;
  status["installed"] = found.installed;
  status["running"] = found.running;
  co_return status;
}

// Asked of each log separately, so it is a limit per file: two full tails make 32768 bytes before
// the headings are added.
constexpr std::size_t kLogsViewBytes = 16384;

// Puts the error log first, so that it is seen before the ordinary one. With "E" and "O" the text
// is the gateway.err.log heading, E, a blank line, the gateway.log heading, O. The ordinary log
// alone comes back without a heading, and two empty logs give an empty text.
std::string logs_view(const std::string& err, const std::string& out) {
  if (err.empty()) return out;
  // The heading stays even when this is the only log, since a text without one is the ordinary
  // log.
  if (out.empty()) return "=== gateway.err.log ===\n" + err;
  return "=== gateway.err.log ===\n" + err + "\n\n=== gateway.log ===\n" + out;
}

// First-run setup of the local gateway; each step's start and end go to the page as
// "provision:progress" {step, status}.
asio::awaitable<CommandResult> provision_local_gateway(CommandContext ctx, nlohmann::json /*args*/) {
  // The callback below keeps its own copy of this handle, so it does not refer to ctx or to this
  // coroutine's locals.
  auto events = ctx.events;
  auto progress = [events](std::string_view step, std::string_view status) {
    // With nobody to tell, the progress is dropped and the setup itself goes on unchanged.
    if (!events) return;
    nlohmann::ordered_json payload;
    // The views are copied into strings because the payload is handed on and may not depend on the
    // caller's text.
    payload["step"] = std::string(step);
    payload["status"] = std::string(status);
    (void)events->emit("provision:progress", std::move(payload));
  };
  auto provisioned = co_await local::provision_local_gateway(ctx.client, std::move(progress));
  co_return null_or_error(provisioned);
}

asio::awaitable<CommandResult> gateway_runtime_upgrade_status(CommandContext ctx, nlohmann::json /*args*/) {
  co_return gateway::to_json(co_await local::gateway_runtime_upgrade_status(ctx.client));
}

asio::awaitable<CommandResult> upgrade_gateway_runtime(CommandContext ctx, nlohmann::json /*args*/) {
  co_return null_or_error(co_await local::upgrade_gateway_runtime(ctx.client));
}

asio::awaitable<CommandResult> gateway_logs(CommandContext, nlohmann::json /*args*/) {
  // Reading the two files can block, so it is done on the blocking pool and not on the thread that
  // runs this coroutine.
  auto read = [] {
    return Result<std::string>(logs_view(gateway::gateway_err_log_tail(kLogsViewBytes), gateway::gateway_log_tail(kLogsViewBytes)));
  };
  auto text = co_await async::spawn_blocking(std::move(read));
  // A read that fails is answered as an empty text, the same as two empty logs; the command passes
  // on no error.
  co_return nlohmann::ordered_json(text.value_or(std::string()));
}

// The order here has no effect on the final table, which is sorted by the listing in registry.cpp.
// Each name must match its line there: the listing decides whether the command is synchronous and
// which argument keys it has.
constexpr std::array kInstallCommands{
    Command{"refresh_account_models", &refresh_account_models},
    Command{"gateway_start", &gateway_start},
    Command{"gateway_stop", &gateway_stop},
    Command{"gateway_restart", &gateway_restart},
    Command{"uninstall_local_gateway", &uninstall_local_gateway},
    Command{"safe_repair_gateway", &safe_repair_gateway},
    Command{"gateway_runtime_status", &gateway_runtime_status},
    Command{"gateway_logs", &gateway_logs},
    Command{"provision_local_gateway", &provision_local_gateway},
    Command{"gateway_runtime_upgrade_status", &gateway_runtime_upgrade_status},
    Command{"upgrade_gateway_runtime", &upgrade_gateway_runtime},
};

}  // namespace

// The span points into a constexpr array of static storage, so it stays valid for the whole run.
std::span<const Command> install_commands() { return kInstallCommands; }

}  // namespace vel::commands
