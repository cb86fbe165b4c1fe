#pragma once

// The local gateway's plugins, through its command line: list them, switch one on or off,
// install one, each through `openclaw plugins …`; the list is kept while what it is made of
// stays as it was. Whether the client's gateway is the local one is the caller's check, made first.
//
//   auto plugins = co_await list_gateway_plugins();   // in the CLI's order; the kept list, if still good
//   co_await set_gateway_plugin_enabled(" active-memory ", true);   // `plugins enable -- active-memory`

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"
#include "vel/gateway/cli/cli_answer.hpp"
#include "vel/platform/program_runner.hpp"

namespace vel::gateway {

// One plugin as the CLI reports it; the values are passed through, given no meaning here.
struct PluginRecord {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> source;
  std::optional<std::string> origin;
  std::optional<bool> enabled;
  std::optional<std::string> status;
  std::optional<std::vector<std::string>> channel_ids;
  bool operator==(const PluginRecord&) const = default;
};

// All eight keys, in the record's order (id, name, version, source, origin, enabled, status,
// channelIds); an absent value as null.
nlohmann::ordered_json to_json(const PluginRecord& plugin);

inline constexpr std::string_view kPluginsLocalOnly = "plugin management is only available for the local managed gateway";

// The `plugins` list of the object that starts at the first "{" of `text`: Internal "openclaw
// plugins list did not return JSON" without a "{", "parse plugins list: <error>" when it is
// not read (malformed, wrong types, a missing `id`, a key twice, text after the object).
Result<std::vector<PluginRecord>> parse_plugins_list(std::string_view text);

// A plugin id or install spec as the CLI gets it: trimmed, 1 to 200 bytes of ASCII letters,
// digits and - . / : @ _ . Internal "plugin id is empty or too long" or "plugin id contains
// unsupported characters: <trimmed>".
Result<std::string> validate_plugin_id(std::string_view id);

// The command lines. Ids and specs come after "--", so one that starts with "-" stays a
// plugin's name and never becomes an option of the CLI.
std::vector<std::string> plugin_switch_args(const std::string& id, bool enabled);
std::vector<std::string> plugin_install_args(const std::string& spec);

// The answer of `plugins list --json` from its run: the list read from the output (standard
// output first, then both streams), also when the exit code is not 0; otherwise the reading
// error for exit code 0, or "openclaw plugins list failed: <combined output, trimmed>".
Result<std::vector<PluginRecord>> plugins_list_answer(const platform::ProgramOutput& run);
// null-or-error of an enable, disable or install run: exit code 0 is success, whatever it printed;
// otherwise Internal "<what> failed: <combined output, trimmed>".
VoidResult cli_step_answer(const platform::ProgramOutput& run, std::string_view what);

// The three operations, each one CLI run. The list is served from the last one while
// openclaw.json, <state>/extensions and the command line are as they were and it is younger
// than `kPluginReadingLimit`, unless `fresh` asks for a run; callers at the same time share one
// run. Enabling, disabling and installing rewrite openclaw.json, so they hold the config lock
// while the CLI runs, and the next list runs again.
inline constexpr std::chrono::minutes kPluginReadingLimit{10};
boost::asio::awaitable<Result<std::vector<PluginRecord>>> list_gateway_plugins(bool fresh = false);
boost::asio::awaitable<VoidResult> set_gateway_plugin_enabled(std::string_view id, bool enabled);
boost::asio::awaitable<VoidResult> install_gateway_plugin(std::string_view spec);

}  // namespace vel::gateway
