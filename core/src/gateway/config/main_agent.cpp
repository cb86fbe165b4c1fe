/*
 * Looks after the agent whose id is "main" in the config and on disk. ensure_main_agent fills in
 * that entry's `default` flag and `workspace` in the document and reports whether it set either.
 * migrate_agent_workspaces then reads the workspace from the config and copies the memory files
 * from the legacy folder to it. The copy leaves the sources in place and existing targets
 * untouched, so it can be repeated.
 */
#include "vel/gateway/config/main_agent.hpp"

#include <string>

#include "json_members.hpp"
#include "vel/client/text.hpp"
#include "vel/gateway/config/state_dir.hpp"

namespace vel::gateway {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kMemoryFile = "MEMORY.md";
constexpr std::string_view kMemoryDir = "memory";

// The first object of `list` whose id is "main".
template <class J>
J* find_main(J& list) {
  for (auto& entry : list)
    if (entry.is_object() && detail::is_string(detail::member(entry, "id"), kMainAgentId)) return &entry;
  return nullptr;
}

// The agents.list array, when there is one.
const Json* agent_list(const Json& config) {
  const Json* agents = detail::object_member(config, "agents");
  const Json* list = agents ? detail::member(*agents, "list") : nullptr;
  return list && list->is_array() ? list : nullptr;
}

}  // namespace

bool ensure_main_agent(Json& config, const fs::path& state_dir) {
  if (!config.is_object()) return false;
  auto agents = config.find("agents");
  if (agents == config.end()) agents = config.emplace("agents", Json::object()).first;
  if (!agents->is_object()) return false;
  auto list_it = agents->find("list");
  if (list_it == agents->end()) list_it = agents->emplace("list", Json::array()).first;
  if (!list_it->is_array()) return false;
  Json& list = *list_it;

  Json* main_entry = find_main(list);
  if (!main_entry) return false;

  bool changed = false;
  bool has_default = false;
  // Looks at the whole list, because another agent may already be the default and must stay it.
  // Only a boolean true counts, not the text "true".
  for (const auto& entry : list) {
    const Json* is_default = detail::member(entry, "default");
    if (is_default && is_default->is_boolean() && is_default->get<bool>()) has_default = true;
  }
  if (!has_default) {
    (*main_entry)["default"] = true;
    changed = true;
  }
  const Json* workspace = detail::member(*main_entry, "workspace");
  // A workspace that is missing, not a string or blank is replaced; any other text is kept as the
  // user's choice.
  if (!workspace || !workspace->is_string() || trim(workspace->get_ref<const std::string&>()).empty()) {
    (*main_entry)["workspace"] = main_workspace_dir(state_dir).string();
    changed = true;
  }
  return changed;
}

void migrate_agent_workspaces(const Json& config, const fs::path& state_dir) {
  const Json* list = agent_list(config);
  const Json* main_entry = list ? find_main(*list) : nullptr;
  if (!main_entry) return;

  fs::path target = main_workspace_dir(state_dir);
  const Json* workspace = detail::member(*main_entry, "workspace");
  if (workspace && workspace->is_string()) {
    auto trimmed = trim(workspace->get_ref<const std::string&>());
    // A blank workspace would point at the current folder: keep the default then.
    if (!trimmed.empty()) target = fs::path(trimmed);
  }
  fs::path legacy = legacy_main_workspace_dir(state_dir);
  // Both paths are normalized as text, so `a/./b` equals `a/b`. When they match, there is nothing
  // to move.
  if (target.lexically_normal() == legacy.lexically_normal()) return;

  copy_file_if_missing(legacy / kMemoryFile, target / kMemoryFile);

  std::error_code ec;
  fs::directory_iterator it(legacy / kMemoryDir, ec);
  // Leaves before the target folder is made, so a legacy workspace without a memory folder does
  // not create an empty one.
  if (ec) return;
  fs::create_directories(target / kMemoryDir, ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (name.ends_with(".md")) copy_file_if_missing(it->path(), target / kMemoryDir / name);
  }
}

bool copy_file_if_missing(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link at the target counts as present
  // and is not written through.
  if (fs::exists(fs::symlink_status(target, ec))) return false;
  auto status = fs::symlink_status(source, ec);
  // Also taken without following links: a source that is a symlink or a folder is not copied.
  if (ec || !fs::is_regular_file(status)) return false;
  // An error here is not checked, because copy_file then fails by itself and the function returns
  // false.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  // Without overwrite: a file that appeared meanwhile is kept.
  return fs::copy_file(source, target, fs::copy_options::none, ec) && !ec;
}

}  // namespace vel::gateway
