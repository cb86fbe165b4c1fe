#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

// The gateway's agent "main": the default agent, with a workspace. Older gateways kept its
// memory files in the state folder's workspace-main; they are copied (never moved, never
// overwriting) to the workspace the configuration names.
namespace vel::gateway {

// Inserts agents {} and agents.list [] when they are missing; then, on the first object of
// agents.list whose id is "main": sets default = true when no entry of the list is the
// default, and sets workspace to state_dir/workspace/main when it has none (or a blank one).
// Returns whether the main entry changed; the insertions alone do not count.
bool ensure_main_agent(nlohmann::json& config, const std::filesystem::path& state_dir);

// Copies MEMORY.md and memory/*.md of the legacy workspace into the main agent's workspace,
// leaving files that are already there. Does nothing without a main entry or when both are
// the same folder. Failures are ignored: it copies what it can.
void migrate_agent_workspaces(const nlohmann::json& config, const std::filesystem::path& state_dir);

// Copies a regular file to `target` (creating its folder) unless `target` exists; a missing
// source, a folder or a symbolic link is skipped. Returns whether a file was copied.
bool copy_file_if_missing(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace vel::gateway
