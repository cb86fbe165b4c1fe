#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vel/client/error.hpp"

// Where the local gateway keeps its state: the state folder, its openclaw.json and the files
// the gateway and this program leave there. Every function reads the environment afresh and
// holds no state; the folders need not exist.
//
// The state folder is, by the first rule that applies:
//   OPENCLAW_STATE_DIR (trimmed, tilde-expanded);
//   the parent folder of OPENCLAW_CONFIG_PATH (trimmed, tilde-expanded), when it has a
//     non-empty one;
//   OPENCLAW_HOME (trimmed, tilde-expanded), else HOME, joined with ".openclaw".
// HOME is read first in every case: without it every path here fails, even when an override
// is set, so that the program never mixes a configured folder with a guessed home.
namespace vel::gateway {

inline constexpr std::string_view kStateDirEnv = "OPENCLAW_STATE_DIR";
inline constexpr std::string_view kConfigPathEnv = "OPENCLAW_CONFIG_PATH";
inline constexpr std::string_view kOpenclawHomeEnv = "OPENCLAW_HOME";
inline constexpr std::string_view kHomeEnv = "HOME";

inline constexpr std::string_view kStateDirName = ".openclaw";
inline constexpr std::string_view kConfigFileName = "openclaw.json";
inline constexpr std::string_view kGatewayLogName = "gateway.log";
inline constexpr std::string_view kGatewayPidName = "gateway.pid";
inline constexpr std::string_view kLogsDirName = "logs";
inline constexpr std::string_view kGatewayErrLogName = "gateway.err.log";
inline constexpr std::string_view kNodeDirName = "node";
inline constexpr std::string_view kTempDirName = "tmp";
inline constexpr std::string_view kWorkspaceDirName = "workspace";
inline constexpr std::string_view kMainAgentId = "main";
inline constexpr std::string_view kLegacyMainWorkspaceName = "workspace-main";

// HOME exactly as set (not trimmed; an empty value is accepted). Unset or not UTF-8 gives
// Internal "HOME is not set".
Result<std::filesystem::path> home_dir();

// "~" gives `home`; "~/rest" and "~\rest" give home joined with rest; anything else,
// "~user/…" included, is returned unchanged.
std::filesystem::path expand_home(std::string_view text, const std::filesystem::path& home);

// The variable's value trimmed of white space; none when unset, not UTF-8 or blank.
std::optional<std::string> env_nonempty(std::string_view name);

Result<std::filesystem::path> openclaw_state_dir();

// OPENCLAW_CONFIG_PATH (trimmed, tilde-expanded) when it is set and not blank, else
// openclaw.json in the state folder. Fails only as home_dir does.
Result<std::filesystem::path> openclaw_config_path();

// Files and folders inside the state folder; a state-folder failure is passed on.
Result<std::filesystem::path> gateway_log_path();     // gateway.log: the spawned gateway's console output
Result<std::filesystem::path> gateway_pid_path();     // gateway.pid: the spawned process id as text
Result<std::filesystem::path> gateway_err_log_path(); // logs/gateway.err.log: the gateway's error log
Result<std::filesystem::path> managed_node_dir();     // node: the managed Node runtime

// Makes `dir` and whichever of the folders above it are missing, each new one 0700 whatever the
// umask: the state folder holds the gateway's token and keys. Folders that are there keep their
// mode (the state folder may be the user's home). Error: Internal "mkdir <dir>: <error>".
VoidResult create_private_dirs(const std::filesystem::path& dir);

// The state folder, made as create_private_dirs makes it when it is missing.
Result<std::filesystem::path> ensure_state_dir();

// The temporary folder of every gateway and command-line run the program starts (their
// TMPDIR): <state>/tmp, made as create_private_dirs makes it, then checked to be a folder of
// this account's own (not a link) and narrowed to 0700 when it is wider. The system's shared
// temp folder will not do: with its bundled plugins off the gateway loads whatever it finds in
// <temp>/openclaw-empty-bundled-plugins, which any other account could have made there first.
// Errors (Internal): the state folder's, create_private_dirs', and "the gateway's temp folder
// <dir> is not private: <why>". Blocking.
Result<std::filesystem::path> private_temp_dir();

// The main agent's default workspace (workspace/main) and the folder older gateways used
// for it (workspace-main), inside a given state folder.
std::filesystem::path main_workspace_dir(const std::filesystem::path& state_dir);
std::filesystem::path legacy_main_workspace_dir(const std::filesystem::path& state_dir);

}  // namespace vel::gateway
