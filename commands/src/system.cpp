// The system commands (terminal, file manager, links, gateway repair, restart, autostart) and
// the small state and file commands (platform tag, pairing state, dropped and inlined chat
// files). All of them are synchronous: each does a few file operations or starts a program and
// returns without waiting for it. Those that may wait on another program (the file manager,
// the credential store) or on openclaw.json (the repair) are answered from a worker; the others
// run inline on the shell's main thread.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "families.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/client/files.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/commands/args.hpp"
#include "vel/gateway/config/openclaw_config.hpp"
#include "vel/gateway/config/plugin_load_paths.hpp"
#include "vel/gateway/config/state_dir.hpp"
#include "vel/platform/autostart.hpp"
#include "vel/platform/desktop_open.hpp"
#include "vel/platform/gateway_repair.hpp"
#include "vel/platform/path_guard.hpp"
#include "vel/platform/process.hpp"
#include "vel/platform/relaunch.hpp"
#include "vel/platform/terminal.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kTarget = "vel_core_commands::commands";

CommandResult internal(std::string text) { return std::unexpected(CommandError(CoreError::internal(std::move(text)))); }
CommandResult null_answer() { return ordered_json(nullptr); }

// The message repeats the path as it came, blanks included.
std::optional<CommandResult> refuse_unc_path(std::string_view path) {
  if (platform::is_network_path(path)) return internal(fmt::format("refusing to open network (UNC) path: {}", path));
  return std::nullopt;
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_regular_file(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

asio::awaitable<CommandResult> open_terminal(CommandContext ctx, Json payload) {
  auto path = ctx.args(payload).text("path");
  if (!path) co_return std::unexpected(path.error());
  if (auto refused = refuse_unc_path(*path)) co_return std::move(*refused);
  if (!is_directory(*path))
    co_return internal(fmt::format("workspace path not found on this machine (remote gateway?): {}", *path));
  auto started = platform::open_terminal_in(*path);
  if (!started) co_return internal("open terminal: " + started.error());
  co_return null_answer();
}

// A folder is shown; a file is shown selected in its folder. The file itself is never opened
// with its own handler: the path comes from the gateway, and that handler might run it.
asio::awaitable<CommandResult> open_path(CommandContext ctx, Json payload) {
  auto path = ctx.args(payload).text("path");
  if (!path) co_return std::unexpected(path.error());
  if (auto refused = refuse_unc_path(*path)) co_return std::move(*refused);
  std::expected<void, std::string> shown;
  if (is_directory(*path)) {
    shown = platform::show_folder(*path);
  } else if (is_regular_file(*path)) {
    shown = platform::reveal_file(*path);
  } else {
    co_return internal(fmt::format("path not found on this machine (remote gateway?): {}", *path));
  }
  if (!shown) co_return internal("open path: " + shown.error());
  co_return null_answer();
}

asio::awaitable<CommandResult> open_url(CommandContext ctx, Json payload) {
  auto url = ctx.args(payload).text("url");
  if (!url) co_return std::unexpected(url.error());
  if (!platform::is_openable_web_url(*url)) co_return internal("refusing to open non-http(s) URL: " + *url);
  auto opened = platform::open_web_url(*url);
  if (!opened) co_return internal("open url: " + opened.error());
  co_return null_answer();
}

// The first phase of the repair: an openclaw.json that starts with a UTF-8 byte-order mark
// and is otherwise JSON is written back without the mark. Nothing here fails the command:
// a missing file or path is skipped quietly (an unreadable one too), a failed rewrite is logged.
void strip_config_bom() {
  auto path = gateway::openclaw_config_path();
  if (!path) return;
  // Most files have no mark: those, and files that cannot be read, are left without a rewrite.
  auto first = gateway::read_openclaw_config_bytes(*path);
  if (!first || !*first || !(*first)->starts_with(kUtf8Bom)) return;
  bool stripped = false;
  auto edit = [&stripped](const std::optional<std::string>& bytes) -> Result<std::optional<std::string>> {
    stripped = false;
    if (!bytes || !bytes->starts_with(kUtf8Bom)) return std::optional<std::string>();
    const std::string_view rest = std::string_view(*bytes).substr(kUtf8Bom.size());
    if (!Json::accept(rest)) return std::optional<std::string>();  // not JSON: the file keeps its mark untouched
    if (!is_valid_utf8(rest)) return fail(CoreError::internal("openclaw.json is not utf-8: invalid UTF-8 sequence"));
    stripped = true;
    return std::optional<std::string>(rest);
  };
  auto rewritten = gateway::rewrite_openclaw_config_bytes(*path, edit);
  auto log = log::get(kTarget);
  if (!rewritten) {
    log->warn("repair: local config check failed: {}", rewritten.error().display());
    return;
  }
  if (stripped) log->info("repair: stripped a UTF-8 BOM from openclaw.json");
}

asio::awaitable<CommandResult> repair_gateway(CommandContext, Json /*args*/) {
  strip_config_bom();
  // Channel plugin folders that are gone would keep the configuration invalid for the script's
  // check and for the gateway it starts; its last good copy names them too.
  gateway::keep_plugin_load_paths_true();
  auto launched = platform::launch_gateway_repair();
  if (!launched) co_return failed(std::move(launched.error()));
  co_return null_answer();
}

// Answers only when the restart could not be set going; otherwise this process ends here.
asio::awaitable<CommandResult> restart_app(CommandContext, Json /*args*/) {
  co_return failed(platform::restart_this_program());
}

asio::awaitable<CommandResult> gateway_autostart_enabled(CommandContext, Json /*args*/) {
  co_return ordered_json(platform::autostart_enabled());
}

asio::awaitable<CommandResult> set_gateway_autostart(CommandContext ctx, Json payload) {
  auto enabled = ctx.args(payload).boolean("enabled");
  if (!enabled) co_return std::unexpected(enabled.error());
  if (*enabled) {
    auto exe = platform::current_exe();
    if (!exe) co_return failed(std::move(exe.error()));
    if (auto written = platform::enable_autostart(*exe); !written) co_return failed(std::move(written.error()));
  } else if (auto removed = platform::disable_autostart(); !removed) {
    co_return failed(std::move(removed.error()));
  }
  co_return null_answer();
}

asio::awaitable<CommandResult> platform_tag(CommandContext, Json /*args*/) { co_return ordered_json("linux"); }

asio::awaitable<CommandResult> is_gateway_paired(CommandContext, Json /*args*/) {
  auto token = auth::load_gateway_device_token();
  co_return ordered_json(token && token->has_value());  // a failed read counts as not paired
}

constexpr std::array kSystemCommands{
    Command{"open_terminal", &open_terminal},
    // Waits for the file manager's answer over D-Bus.
    Command{.name = "open_path", .run = &open_path, .may_block = true},
    Command{"open_url", &open_url},
    // Rewrites openclaw.json and starts a terminal: off the window's thread.
    Command{.name = "repair_gateway", .run = &repair_gateway, .may_block = true},
    Command{"restart_app", &restart_app},
    Command{"gateway_autostart_enabled", &gateway_autostart_enabled},
    Command{"set_gateway_autostart", &set_gateway_autostart},
    Command{"platform_tag", &platform_tag},
    Command{.name = "is_gateway_paired", .run = &is_gateway_paired, .may_block = true},
};

}  // namespace

std::span<const Command> system_commands() { return kSystemCommands; }

}  // namespace vel::commands
