#pragma once

// Installing the gateway's command line (`openclaw`) together with a Node it runs on.
//
// With a supported Node on the search path, the CLI is installed by name from the npm registry
// (`npm i -g openclaw@<version>`). Otherwise the Node runtime packaged with the program is
// unpacked into the state folder's `node` folder (the managed runtime: bin/node, and npm in
// lib/node_modules/npm with bin/npm, bin/npx links) and the CLI package packaged beside it is
// installed with that npm. Either way npm runs with its global prefix set to the managed
// runtime folder, so nothing is written outside the user's state folder (no root needed) and
// the CLI lands in <state>/node/bin, which openclaw_tool_call puts first on PATH.
//
// The packaged runtime (built by scripts/package-runtime) is a folder holding
//   node-v<version>-linux-x64.tar.xz (or .tar.gz)  one top folder with bin/node inside
//   openclaw-<version>.tgz                          the CLI as `npm pack` makes it
// The package's dependencies come from the npm registry when it is installed.
//
// A fresh Node is unpacked beside the managed runtime (<state>/node.staging), the CLI is
// installed into it there, and only then is it swapped in for <state>/node, so that a failed
// or offline install leaves the runtime that was there usable. A CLI installed over an existing
// runtime is left to npm, which keeps the old package when its install fails.
//
// <state>/node may be a folder of the user's (the state folder can be their home, through
// OPENCLAW_STATE_DIR or OPENCLAW_CONFIG_PATH). Every runtime this program makes carries the
// file kManagedNodeMark at its top, written before it is swapped in or npm installs into
// it; <state>/node (and node.staging, node.old beside it) is installed into, replaced or
// removed only when it is missing, carries the mark, is empty, or holds exactly what an
// earlier version of this program installed there (node_install.cpp says what that is).
// Anything else is left byte for byte, and the install fails.

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "vel/client/error.hpp"
#include "vel/gateway/install/node_version.hpp"

namespace vel::gateway {

// Folders beside the running executable that may hold the packaged runtime; the first one that
// exists is the one used, even when it holds no archive.
inline constexpr std::array<std::string_view, 3> kPackagedRuntimeFolders{
    "resources/runtime",
    "runtime",
    "resources/resources/runtime",
};
// A test setting: when set (not blank), the folder it names is the packaged runtime folder and
// the folders beside the executable are not looked at. Test programs live elsewhere than the
// application's executable.
inline constexpr std::string_view kRuntimeDirEnv = "VEL_RUNTIME_DIR";

inline constexpr std::string_view kNodeArchivePrefix = "node-";
inline constexpr std::string_view kNodeArchiveSuffix = ".tar.xz";
inline constexpr std::string_view kNodeArchiveFallbackSuffix = ".tar.gz";  // looked for when there is no .tar.xz
inline constexpr std::string_view kOpenclawPackagePrefix = "openclaw-";
inline constexpr std::string_view kOpenclawPackageSuffix = ".tgz";

// The file inside a runtime folder that says this program made it.
inline constexpr std::string_view kManagedNodeMark = ".velmora-managed";

// The entry of `dir` whose name starts with `prefix` and ends with `suffix` (both compared
// byte for byte) with the highest version in its name (parse_version_triple); names without
// a version rank below all others, and among equal ranks the one listed last wins. None when
// nothing matches or the folder cannot be listed; names that are not UTF-8 are skipped.
std::optional<std::filesystem::path> newest_packaged_file(const std::filesystem::path& dir, std::string_view prefix,
                                                          std::string_view suffix);

// The first of kPackagedRuntimeFolders under `exe_dir` that is a folder.
std::optional<std::filesystem::path> find_packaged_runtime_dir(const std::filesystem::path& exe_dir);

// VEL_RUNTIME_DIR when set (none when it is not a folder), else find_packaged_runtime_dir of
// the running executable's folder.
std::optional<std::filesystem::path> packaged_runtime_dir();

struct NodeInstallOptions {
  // Pause before each new attempt at unpacking Node (4 attempts in all).
  std::chrono::milliseconds extract_retry_pause{500};
  // How long each program may run before it is killed: `node --version`; npm installing the
  // command line (the packages come from the npm registry); tar unpacking Node.
  std::chrono::milliseconds node_version_limit{10'000};
  std::chrono::milliseconds npm_limit{600'000};
  std::chrono::milliseconds tar_limit{600'000};
};

// Makes the gateway's command line and a Node for it available, installing `version` when a
// supported Node is on the search path and the packaged CLI otherwise.
//
// The caller holds gateway_control_lock() (gateway/process/lifecycle.hpp) for the whole call, as
// provisioning and the runtime upgrade do: two installs must never overlap (each may replace
// <state>/node), and no gateway may be started from a runtime being replaced.
//
// Every program runs on the program pool with its limit from `options`; a `node --version`
// past it counts as no supported Node.
//
// Errors: NodeMissing when no supported Node is on the search path and there is no packaged
// runtime folder; otherwise Internal:
//   "spawn `npm i -g openclaw@<version>`: <error>", "`npm i -g openclaw@<version>` failed: <stderr>",
//   "`npm i -g openclaw@<version>` did not finish within <limit>"
//   "bundled node zip not found" (no node-*.tar.xz or node-*.tar.gz in the packaged folder)
//   "mkdir <folder>: <error>", "spawn tar (extract node): <error>",
//   "tar (extract node) did not finish within <limit>" (not tried again),
//   "extract bundled node failed: <stderr of the last of 4 attempts>"
//   "bundled openclaw tarball not found", "spawn `npm i -g <bundled>`: <error>",
//   "`npm i -g <bundled>` did not finish within <limit>",
//   "install bundled openclaw failed: <stderr>", "replace <state>/node: <error>"
//   "<folder> was not installed by Velmora and is left as it is: move it out of the way, then
//   install again" (the folder: <state>/node, or node.staging or node.old beside it)
// and a failure to find the state folder as it is.
boost::asio::awaitable<VoidResult> ensure_openclaw_install(std::string version, NodeInstallOptions options = {});

}  // namespace vel::gateway
