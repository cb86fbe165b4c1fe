#include "vel/gateway/config/plugin_load_paths.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "vel/client/log.hpp"
#include "vel/gateway/cli/channel_plugins.hpp"
#include "vel/gateway/config/openclaw_config.hpp"
#include "vel/gateway/config/state_dir.hpp"

namespace vel::gateway {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kPackageName = "openclaw";

// The "name" of the package.json in `dir`; none when there is none to read.
std::optional<std::string> package_name(const fs::path& dir) {
  std::ifstream in(dir / "package.json", std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  const Json doc = Json::parse(text.str(), nullptr, false);
  if (!doc.is_object() || !doc.contains("name") || !doc["name"].is_string()) return std::string();
  return doc["name"].get<std::string>();
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

// A plugin folder of an openclaw package: its package and the folder's name.
struct PackageFolder {
  fs::path package;
  fs::path folder;
};

// The path as <package>/dist/extensions/<folder> of an openclaw package: one whose package.json
// says so, or, when it is gone along with the folder, one in a folder named "openclaw" (as npm
// names it). None for every other path: those are the user's.
std::optional<PackageFolder> openclaw_package_folder(std::string_view text) {
  fs::path p = fs::path(text).lexically_normal();
  if (p.has_filename() == false) p = p.parent_path();  // "…/telegram/"
  const fs::path extensions = p.parent_path();
  const fs::path dist = extensions.parent_path();
  if (!p.is_absolute() || extensions.filename() != "extensions" || dist.filename() != "dist") return std::nullopt;
  PackageFolder found{dist.parent_path(), p.filename()};
  const auto name = package_name(found.package);
  if (name) return *name == kPackageName ? std::optional(found) : std::nullopt;
  if (found.package.filename() == kPackageName && !present(p)) return found;
  return std::nullopt;
}

}  // namespace

std::optional<Json> mended_plugin_load_paths(const Json& config, const fs::path& current_package) {
  if (!config.is_object() || !config.contains("plugins") || !config["plugins"].is_object()) return std::nullopt;
  const Json& plugins = config["plugins"];
  if (!plugins.contains("load") || !plugins["load"].is_object()) return std::nullopt;
  const Json& load = plugins["load"];
  if (!load.contains("paths") || !load["paths"].is_array()) return std::nullopt;

  // What each entry becomes: itself, the same plugin's folder in the current package, or nothing.
  struct Mend {
    const Json* entry;
    std::optional<std::string> moved_to;
    bool dropped = false;
  };
  std::vector<Mend> mends;
  std::vector<std::string> untouched;  // the paths kept as they are, for the duplicate check
  for (const Json& entry : load["paths"]) {
    const auto folder = entry.is_string() ? openclaw_package_folder(entry.get_ref<const std::string&>()) : std::nullopt;
    if (!folder || (same_folder(folder->package, current_package) && present(entry.get<std::string>()))) {
      mends.push_back({&entry});
      if (entry.is_string()) untouched.push_back(entry.get<std::string>());
      continue;
    }
    const fs::path now = current_package / "dist" / "extensions" / folder->folder;
    if (present(now / "openclaw.plugin.json")) mends.push_back({&entry, now.string()});
    else mends.push_back({&entry, std::nullopt, true});
  }
  Json kept = Json::array();
  bool changed = false;
  for (const Mend& m : mends) {
    changed = changed || m.moved_to || m.dropped;
    if (m.dropped) continue;
    if (!m.moved_to) {
      kept.push_back(*m.entry);
      continue;
    }
    // A folder the list names already (as it is, or moved there by an earlier entry) is not
    // named twice.
    if (std::ranges::find(untouched, *m.moved_to) != untouched.end()) continue;
    untouched.push_back(*m.moved_to);
    kept.push_back(*m.moved_to);
  }
  if (!changed) return std::nullopt;
  Json out = config;
  out["plugins"]["load"]["paths"] = std::move(kept);
  return out;
}

void keep_plugin_load_paths_true() {
  const auto package = openclaw_package_root();
  auto path = openclaw_config_path();
  if (!package || !path) return;
  std::optional<Json> paths;  // the list written, when one was
  auto mend = [&package, &paths](const OpenclawConfigFile& file) -> Result<std::optional<Json>> {
    paths.reset();
    if (!file.doc || file.has_comments) return std::optional<Json>();
    auto mended = mended_plugin_load_paths(*file.doc, *package);
    if (mended) paths = (*mended)["plugins"]["load"]["paths"];
    return mended;
  };
  auto log = log::get("vel_core::install::native");
  if (auto mended = rewrite_openclaw_config(*path, mend); !mended)
    log->warn("plugin load paths not checked error={}", mended.error().display());
  else if (paths)
    log->info("plugin load paths moved to the gateway package in use package={} paths={}", package->string(), paths->dump());
}

}  // namespace vel::gateway
