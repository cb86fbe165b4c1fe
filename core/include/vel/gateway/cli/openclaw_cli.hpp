#pragma once

// The gateway's command line (`openclaw`), and `node` and `npm` beside it, run the way the
// local gateway's runtime runs them: the managed runtime's bin folder first on the child's PATH
// when it is installed, so that the CLI installed there is the one found, with the Node it
// needs (the managed one beside it, or the system's when the CLI was installed for that).
//
//   auto out = co_await run_openclaw({"gateway", "restart", "--help"});
//   if (co_await openclaw_installed()) ...

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "vel/client/error.hpp"
#include "vel/platform/program_runner.hpp"

namespace vel::gateway {

// The child's PATH: `node_bin` (the managed runtime's bin folder), ':' and the parent's PATH,
// or `node_bin` alone when the parent's is empty (an empty element would mean the current
// folder); none (PATH inherited as it is) when there is no managed runtime.
std::optional<std::string> openclaw_child_path(const std::optional<std::filesystem::path>& node_bin,
                                               const std::string& parent_path);

// The managed runtime's bin folder (<state>/node/bin) when it holds a `node` or an `openclaw`
// program: a packaged Node with its npm and CLI, or only the CLI that npm installed there for
// the system's Node. None otherwise, also when the state folder cannot be found.
std::optional<std::filesystem::path> managed_node_bin();

// `program` (openclaw, node, npm) with its arguments, set to run with the managed runtime first.
platform::ProgramCall openclaw_tool_call(std::string program, std::vector<std::string> args);
// The same with `node_bin` first on the child's PATH, whatever it holds.
platform::ProgramCall openclaw_tool_call_in(const std::filesystem::path& node_bin, std::string program,
                                            std::vector<std::string> args);

// How long a run of the command line may take before it is killed (with what it started in
// its process group): a query of the CLI itself (--version); a step that talks to the gateway
// or edits its files, with what decides on it (safe restart and its help text, the upgrade's
// config validate, plugins list, enable and disable, pairing); a plugin install, which downloads
// and unpacks a package as npm does.
inline constexpr std::chrono::milliseconds kCliQueryLimit{10'000};
inline constexpr std::chrono::milliseconds kCliStepLimit{60'000};
inline constexpr std::chrono::milliseconds kCliPluginInstallLimit{180'000};

// The variable that makes the command line and the gateway leave out their bundled plugins.
inline constexpr std::string_view kDisableBundledPluginsEnv = "OPENCLAW_DISABLE_BUNDLED_PLUGINS";

// Variables set (a value) or removed (none) for one run of the command line.
using CliEnv = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs `openclaw <args>` to its end (on the program pool), killing it at `time_limit`, with
// `env` over our environment; a run that carries kDisableBundledPluginsEnv gets the private temp
// folder as its TMPDIR (private_temp_dir, gateway/config/state_dir.hpp), or is not run. A
// program that cannot be started fails with Internal "spawn `openclaw <args joined by
// blanks>`: <system error text>", one past its limit with Internal "`openclaw <args>` did not
// finish within <limit>"; a non-zero exit is the caller's to judge.
boost::asio::awaitable<Result<platform::ProgramOutput>> run_openclaw(
    std::vector<std::string> args, std::chrono::milliseconds time_limit = kCliQueryLimit, CliEnv env = {});

// The same for a run in which the CLI rewrites openclaw.json itself (plugins enable, pairing
// approve). A read-modify-write of ours that is under way when it is asked for finishes first
// (openclaw_config_mutex() is taken and released again before the CLI starts), so that the CLI
// reads the file with our edit in it; the lock is not held while the CLI runs: our writes in
// the meantime notice a change the CLI made and are made again on top of it
// (rewrite_openclaw_config), and the CLI in turn refuses to write over a file that changed
// since it read it.
boost::asio::awaitable<Result<platform::ProgramOutput>> run_openclaw_writing_config(
    std::vector<std::string> args, std::chrono::milliseconds time_limit = kCliStepLimit);

// The version the CLI prints: stdout of `openclaw --version` trimmed, when it exits 0 and
// prints something; none otherwise (not installed, no usable Node, a failure).
std::optional<std::string> version_of(const Result<platform::ProgramOutput>& run);
boost::asio::awaitable<std::optional<std::string>> openclaw_version();
boost::asio::awaitable<bool> openclaw_installed();

}  // namespace vel::gateway
