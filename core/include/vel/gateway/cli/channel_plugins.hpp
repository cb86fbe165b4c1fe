#pragma once

// The gateway package's own plugin for a chat channel. The local gateway runs with the
// package's bundled plugins off while agent memory is off, and on this gateway the chat channels
// are bundled plugins too; a channel the user set up runs all the same when openclaw.json names
// its plugin's folder among the plugin load paths and enables its entry (what the Channels page
// writes, and says it writes). The gateway ignores such a path while its bundled plugins are on.
//
//   if (auto root = openclaw_package_root())
//     if (auto plugin = bundled_channel_plugin(*root, "telegram")) ... plugin->dir ...

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vel::gateway {

// The folder of the openclaw package whose `openclaw` the program runs (the one found first on
// the command line's PATH, the managed runtime's first): the nearest folder above the
// program's real file with a package.json named "openclaw". None when there is no such program
// or folder.
std::optional<std::filesystem::path> openclaw_package_root();

struct BundledChannelPlugin {
  std::string id;             // the plugin's id, as its manifest gives it
  std::filesystem::path dir;  // <package>/dist/extensions/<folder>
  bool operator==(const BundledChannelPlugin&) const = default;
};

// The plugin among <package_root>/dist/extensions/*/ whose manifest (openclaw.plugin.json)
// lists `channel` among its "channels"; the first by folder name when several do. None when
// no bundled plugin carries it (a channel from a plugin the user installed loads anyway).
std::optional<BundledChannelPlugin> bundled_channel_plugin(const std::filesystem::path& package_root,
                                                           std::string_view channel);

}  // namespace vel::gateway
