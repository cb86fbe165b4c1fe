/*
 * Finds the installed openclaw package and, inside it, the bundled plugin that serves a channel.
 * The package root is reached by looking the program up on the PATH and climbing from its real
 * file to a package.json with the right name. The plugin search then reads the manifests under
 * that root. Both answer none when nothing fits.
 */
#include "vel/gateway/cli/channel_plugins.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "vel/gateway/cli/openclaw_cli.hpp"
#include "vel/platform/program_runner.hpp"

namespace vel::gateway {
namespace {

namespace fs = std::filesystem;

// How far above its real file the program's package may be (openclaw.mjs is at its top).
constexpr int kPackageDepth = 4;

// A missing, unreadable or malformed file and one whose top level is not an object all give none.
// The parser runs with exceptions off and reports bad text as a discarded value.
std::optional<nlohmann::json> json_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  auto doc = nlohmann::json::parse(text.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  return doc;
}

bool lists_channel(const nlohmann::json& manifest, std::string_view channel) {
  const auto channels = manifest.find("channels");
  if (channels == manifest.end() || !channels->is_array()) return false;
  return std::ranges::any_of(*channels, [&](const nlohmann::json& c) { return c.is_string() && c.get<std::string>() == channel; });
}

}  // namespace

std::optional<fs::path> openclaw_package_root() {
  const char* parent = std::getenv("PATH");
  // The managed bin folder, if there is one, goes before our own PATH. Without it the result is
  // none and the lookup below falls back to PATH alone.
  const auto path = openclaw_child_path(managed_node_bin(), parent ? parent : "");
  const auto program = platform::find_program("openclaw", path.value_or(parent ? parent : ""));
  if (!program) return std::nullopt;
  std::error_code ec;
  // Links are followed, so the climb starts beside the real script and not in the folder that
  // holds the link.
  fs::path dir = fs::canonical(*program, ec).parent_path();
  if (ec) return std::nullopt;
  // Looks at four folders at most, the file's own first: for /a/b/c/d/x.mjs these are /a/b/c/d,
  // /a/b/c, /a/b and /a. A package of another name does not stop the climb.
  for (int i = 0; i < kPackageDepth && !dir.empty(); ++i, dir = dir.parent_path()) {
    const auto package = json_file(dir / "package.json");
    if (package && package->value("name", nlohmann::json()).is_string() && (*package)["name"] == "openclaw") return dir;
    // The root is its own parent, so going on would read the same folder again.
    if (dir == dir.root_path()) break;
  }
  return std::nullopt;
}

std::optional<BundledChannelPlugin> bundled_channel_plugin(const fs::path& package_root, std::string_view channel) {
  if (channel.empty()) return std::nullopt;
  std::error_code ec;
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(package_root / "dist" / "extensions", ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory(ec)) folders.push_back(it->path());
  // Directory order is unspecified; sorting lets the same folder win each time when two list the
  // channel.
  std::ranges::sort(folders);
  for (const fs::path& folder : folders) {
    const auto manifest = json_file(folder / "openclaw.plugin.json");
    if (!manifest || !lists_channel(*manifest, channel)) continue;
    const auto id = manifest->find("id");
    // A plugin without a usable id is passed over and the search goes on.
    if (id == manifest->end() || !id->is_string() || id->get<std::string>().empty()) continue;
    return BundledChannelPlugin{id->get<std::string>(), folder};
  }
  return std::nullopt;
}

}  // namespace vel::gateway
