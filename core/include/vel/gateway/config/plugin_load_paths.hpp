#pragma once

// The channel plugin folders the program names in openclaw.json's plugins.load.paths, kept
// true before the local gateway starts. The Channels page names <package>/dist/extensions/<folder>
// of the openclaw package it found (gateway/cli/channel_plugins.hpp); once that folder is gone
// (an upgrade moved or dropped it, another openclaw is found first now) the gateway refuses
// its whole configuration ("plugin path not found") and does not start at all.
//
//   keep_plugin_load_paths_true();   // blocking: before each start of the local gateway

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

namespace vel::gateway {

// `config` with each of its plugin load paths that leads into an openclaw package's
// dist/extensions/<folder> (a package whose package.json is named "openclaw", or one that is
// gone from a folder named "openclaw") made to lead into `current_package`:
//   - a folder of `current_package` that is there is kept;
//   - any other is pointed at `current_package`'s dist/extensions/<the same folder> when that
//     holds a plugin (its openclaw.plugin.json), and dropped otherwise.
// Every other entry (the user's own paths, anything that is not a path) stays as it is, in its
// place; a path met twice is kept once. None when nothing changes.
std::optional<nlohmann::json> mended_plugin_load_paths(const nlohmann::json& config,
                                                       const std::filesystem::path& current_package);

// mended_plugin_load_paths applied to openclaw.json, with the package of the `openclaw` the
// program runs (openclaw_package_root), under the configuration lock. Nothing is done without
// such a package (the gateway could not start anyway), nor to a file with comments (it is never
// rewritten); a failure is logged, never fatal: the start goes on and its error tells the rest.
void keep_plugin_load_paths_true();

}  // namespace vel::gateway
