/*
 * Runs the `openclaw plugins` subcommands and turns their output into plugin records or errors. A
 * listing goes through one CliReadings object shared by the process, which is handed the paths the
 * list depends on and a callback that runs the command; the output then passes through
 * plugins_list_answer, parse_plugins_list and read_plugin. Enabling and installing validate the id
 * first, run a command that writes the config, and then make the shared readings forget, so that a
 * later listing does not rest on the state before the change.
 */
#include "vel/gateway/cli/plugins.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "vel/client/text.hpp"
#include "vel/gateway/cli/cli_readings.hpp"
#include "vel/gateway/cli/openclaw_cli.hpp"
#include "vel/gateway/config/state_dir.hpp"

namespace vel::gateway {
namespace {

constexpr std::string_view kParsePrefix = "parse plugins list: ";
constexpr std::size_t kMaxIdBytes = 200;

using cli_fields::Read;

CliReadings<std::vector<PluginRecord>>& plugin_readings() {
  static CliReadings<std::vector<PluginRecord>> readings;
  return readings;
}

bool plugin_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == ':' || c == '@' || c == '_';
}

// `id` is required; `enabled` and `channelIds` may be absent or null and then stay unset. A value
// of the wrong type fails the whole record. The error is bare text here, and parse_plugins_list
// adds the prefix and the index.
Read<PluginRecord> read_plugin(const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(vel::json::invalid_type(v, "a plugin record").message);
  PluginRecord plugin;
  auto id = cli_fields::required_text(v, "id");
  if (!id) return std::unexpected(id.error());
  plugin.id = std::move(*id);
  for (auto [key, field] : {std::pair{"name", &plugin.name}, std::pair{"version", &plugin.version},
                            std::pair{"source", &plugin.source}, std::pair{"origin", &plugin.origin},
                            std::pair{"status", &plugin.status}}) {
    auto text = cli_fields::optional_text(v, key);
    if (!text) return std::unexpected(text.error());
    *field = std::move(*text);
  }
  if (auto it = v.find("enabled"); it != v.end() && !it->is_null()) {
    if (!it->is_boolean())
      return std::unexpected(vel::json::invalid_type(*it, "a boolean").message + " in field `enabled`");
    plugin.enabled = it->get<bool>();
  }
  if (auto it = v.find("channelIds"); it != v.end() && !it->is_null()) {
    if (!it->is_array())
      return std::unexpected(vel::json::invalid_type(*it, "a list of strings").message + " in field `channelIds`");
    // Filled aside and moved in once the entries have proved to be strings. An empty array gives a
    // present but empty list, which to_json writes as [] and not as null.
    std::vector<std::string> ids;
    for (const auto& channel : *it) {
      if (!channel.is_string())
        return std::unexpected(vel::json::invalid_type(channel, "a string").message + " in field `channelIds`");
      ids.push_back(channel.get<std::string>());
    }
    plugin.channel_ids = std::move(ids);
  }
  return plugin;
}

nlohmann::ordered_json text_or_null(const std::optional<std::string>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// Unset fields are written as null rather than left out, so a reader can tell an unknown `enabled`
// from false.
nlohmann::ordered_json to_json(const PluginRecord& p) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = p.id;
  out["name"] = text_or_null(p.name);
  out["version"] = text_or_null(p.version);
  out["source"] = text_or_null(p.source);
  out["origin"] = text_or_null(p.origin);
  out["enabled"] = p.enabled ? nlohmann::ordered_json(*p.enabled) : nlohmann::ordered_json(nullptr);
  out["status"] = text_or_null(p.status);
  out["channelIds"] = p.channel_ids ? nlohmann::ordered_json(*p.channel_ids) : nlohmann::ordered_json(nullptr);
  return out;
}

Result<std::vector<PluginRecord>> parse_plugins_list(std::string_view text) {
  auto doc = json_from_first_brace(text, "openclaw plugins list did not return JSON", kParsePrefix);
  if (!doc) return fail(std::move(doc.error()));
  const auto refuse = [](std::string why) { return fail(CoreError::internal(std::string(kParsePrefix) + why)); };
  std::vector<PluginRecord> plugins;
  const auto list = doc->find("plugins");
  // A document without `plugins` counts as an empty list, but `plugins` holding null or another
  // non-array is refused.
  if (list == doc->end()) return plugins;
  if (!list->is_array()) return refuse(vel::json::invalid_type(*list, "a list of plugin records").message + " in field `plugins`");
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto plugin = read_plugin((*list)[i]);
    // One bad record discards the whole list. The index counts from 0, so an error in the third
    // record ends with `at plugins[2]`.
    if (!plugin) return refuse(fmt::format("{} at plugins[{}]", plugin.error(), i));
    plugins.push_back(std::move(*plugin));
  }
  return plugins;
}

// Callers must pass on the returned text, which is trimmed, and not their input. The limit counts
// bytes after trimming: 200 pass, 201 are refused. A leading `-` is allowed, which is why the
// argument builders put `--` before the id.
Result<std::string> validate_plugin_id(std::string_view id) {
  const std::string_view trimmed = trim(id);
  if (trimmed.empty() || trimmed.size() > kMaxIdBytes)
    return fail(CoreError::internal("plugin id is empty or too long"));
  for (char c : trimmed) {
    if (!plugin_id_char(c))
      return fail(CoreError::internal(fmt::format("plugin id contains unsupported characters: {}", trimmed)));
  }
  return std::string(trimmed);
}

std::vector<std::string> plugin_switch_args(const std::string& id, bool enabled) {
  return {"plugins", enabled ? "enable" : "disable", "--", id};
}

std::vector<std::string> plugin_install_args(const std::string& spec) { return {"plugins", "install", "--", spec}; }

// The output is parsed before the exit status counts, so a readable list is accepted even after a
// non-zero exit. With status 0 a parse error is returned as it is; with another status the
// command's own output replaces it.
Result<std::vector<PluginRecord>> plugins_list_answer(const platform::ProgramOutput& run) {
  const CliText text = text_of(run);
  auto list = read_cli_answer(text, parse_plugins_list);
  if (list || run.status == 0) return list;
  return fail(CoreError::internal(fmt::format("openclaw plugins list failed: {}", trim(text.combined))));
}

VoidResult cli_step_answer(const platform::ProgramOutput& run, std::string_view what) {
  if (run.status == 0) return {};
  return fail(CoreError::internal(fmt::format("{} failed: {}", what, trim(text_of(run).combined))));
}

boost::asio::awaitable<Result<std::vector<PluginRecord>>> list_gateway_plugins(bool fresh) {
  // What the list is made of: openclaw.json (entries, installs, load paths), the plugins
  // installed into <state>/extensions, and the command line itself with its bundled plugins.
  std::vector<std::filesystem::path> watched;
  // The state directory is the key, so readings for different directories stay apart. If it cannot
  // be found, the key stays empty and no path is watched, but the list is still read.
  std::string key;
  if (auto state = openclaw_state_dir()) {
    watched = {*state / "openclaw.json", *state / "extensions"};
    if (auto bin = managed_node_bin()) watched.push_back(*bin / "openclaw");
    key = state->string();
  }
  auto run = []() -> boost::asio::awaitable<Result<std::vector<PluginRecord>>> {
    std::vector<std::string> args{"plugins", "list", "--json"};
    auto ran = co_await run_openclaw(std::move(args), kCliStepLimit);
    if (!ran) co_return fail(std::move(ran.error()));
    co_return plugins_list_answer(*ran);
  };
  auto until = [](const std::vector<PluginRecord>&) { return std::chrono::steady_clock::now() + kPluginReadingLimit; };
  co_return co_await plugin_readings().read(std::move(key), std::move(watched), fresh, run, until);
}

// `id` is a view held by a coroutine that starts only when awaited, so its text must live until
// then. After validation only the owned copy in `valid` is used.
boost::asio::awaitable<VoidResult> set_gateway_plugin_enabled(std::string_view id, bool enabled) {
  auto valid = validate_plugin_id(id);
  if (!valid) co_return fail(std::move(valid.error()));
  auto run = co_await run_openclaw_writing_config(plugin_switch_args(*valid, enabled));
  // Comes before the result is checked, because a command that ended in an error may already have
  // changed something.
  plugin_readings().forget();
  if (!run) co_return fail(std::move(run.error()));
  co_return cli_step_answer(*run, fmt::format("openclaw plugins {} {}", enabled ? "enable" : "disable", *valid));
}

boost::asio::awaitable<VoidResult> install_gateway_plugin(std::string_view spec) {
  // A spec must pass the same check as an id, so one with a space, a backslash or `~` is refused
  // before a command is started.
  auto valid = validate_plugin_id(spec);
  if (!valid) co_return fail(std::move(valid.error()));
  auto run = co_await run_openclaw_writing_config(plugin_install_args(*valid), kCliPluginInstallLimit);
  plugin_readings().forget();
  if (!run) co_return fail(std::move(run.error()));
  co_return cli_step_answer(*run, fmt::format("openclaw plugins install {}", *valid));
}

}  // namespace vel::gateway
