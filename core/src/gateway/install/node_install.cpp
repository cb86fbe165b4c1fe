#include "vel/gateway/install/node_install.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "vel/async/blocking.hpp"
#include "vel/client/files.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/gateway/cli/openclaw_cli.hpp"
#include "vel/gateway/config/state_dir.hpp"
#include "vel/platform/process.hpp"
#include "vel/platform/program_runner.hpp"

namespace vel::gateway {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

auto node_install_log() { return log::get("vel_core::install::node"); }

constexpr int kExtractAttempts = 4;
// Beside <state>/node: a runtime being put together, and (where the file system cannot swap
// two folders in one step) the one it replaces while it is moved aside.
constexpr std::string_view kStagingSuffix = ".staging";
constexpr std::string_view kRetiredSuffix = ".old";

using RunOutcome = std::expected<platform::ProgramOutput, platform::RunFailure>;

fs::path sibling(const fs::path& dir, std::string_view suffix) {
  fs::path p = dir;
  p += std::string(suffix);
  return p;
}

void remove_quietly(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) node_install_log()->warn("could not remove folder path={} error={}", dir.string(), os_error_text(ec));
}

std::string stderr_text(const platform::ProgramOutput& out) { return std::string(trim(utf8_lossy(out.err))); }

// Whose <state>/node (or a folder beside it that an install uses) is: nobody's yet, this
// program's, or someone else's.
enum class Ownership { missing, ours, foreign };

// True when `dir` is a folder (not a link to one) and every entry in it is named in `allowed`.
bool holds_only(const fs::path& dir, std::span<const std::string_view> allowed) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return false;
  fs::directory_iterator it(dir, ec);
  if (ec) return false;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) return false;
  }
  return !ec;
}

bool absent(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::not_found;
}

// A runtime an earlier version of this program installed, from before runtimes carried the
// mark. It was the Node download (bin, include, lib, share and three text files at its top,
// npm in lib/node_modules) with the CLI installed into it by npm (bin/openclaw,
// lib/node_modules/openclaw), or the CLI alone where it went in by name for the search path's
// Node. A folder is taken for one only when it holds that and nothing else: top-level names from
// the download's, programs in bin and packages in lib/node_modules from the few we put there, and
// Node or the CLI among them. Whatever such a folder holds, an install puts back; anything more
// (a file of the user's, another global package, an npm settings file, a link) and the folder
// is someone else's: their own Node, perhaps, in a state folder that is their home.
bool earlier_runtime(const fs::path& dir) {
  static constexpr std::string_view kTop[] = {"bin", "include", "lib", "share", "CHANGELOG.md", "LICENSE", "README.md"};
  static constexpr std::string_view kPrograms[] = {"node", "npm", "npx", "corepack", "openclaw"};
  static constexpr std::string_view kLib[] = {"node_modules"};
  static constexpr std::string_view kPackages[] = {"npm", "corepack", "openclaw"};
  const fs::path bin = dir / "bin";
  const fs::path modules = dir / "lib" / "node_modules";
  return holds_only(dir, kTop) && (absent(bin) || holds_only(bin, kPrograms)) &&
         (absent(dir / "lib") || holds_only(dir / "lib", kLib)) && (absent(modules) || holds_only(modules, kPackages)) &&
         (!absent(bin / "node") || !absent(modules / "openclaw"));
}

Ownership ownership_of(const fs::path& dir) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(dir, ec);
  if (status.type() == fs::file_type::not_found) return Ownership::missing;
  if (ec || !fs::is_directory(status)) return Ownership::foreign;
  if (fs::is_regular_file(fs::symlink_status(dir / std::string(kManagedNodeMark), ec))) return Ownership::ours;
  if (fs::is_empty(dir, ec) && !ec) return Ownership::ours;  // nothing in it to lose
  return earlier_runtime(dir) ? Ownership::ours : Ownership::foreign;
}

// Nothing is installed into, replaced or removed at `dir` unless it is missing or ours.
VoidResult require_ours_or_missing(const fs::path& dir) {
  if (ownership_of(dir) != Ownership::foreign) return {};
  return fail(CoreError::internal(dir.string() +
                                  " was not installed by Velmora and is left as it is: move it out of the way, "
                                  "then install again"));
}

// The mark that makes `dir` a runtime of ours, from now on to be replaced as a whole.
VoidResult mark_ours(const fs::path& dir) {
  static constexpr std::string_view kMarkText =
      "Velmora installed this Node runtime for the OpenClaw gateway; it replaces the whole folder when it "
      "installs the gateway again.\n";
  return write_file_atomic(dir / std::string(kManagedNodeMark), kMarkText,
                           {.new_file_mode = 0644, .create_parent = false});
}

// A `node --version` run that shows a Node the gateway runs on.
bool shows_supported_node(const RunOutcome& run) {
  if (!run || run->status != 0) return false;
  const auto version = parse_version_triple(utf8_lossy(run->out));
  return version && node_version_supported(*version);
}

// npm installs globally into `prefix` (lib/node_modules, bin), never into the system's prefix,
// and skips its audit, funding and update notices. It trusts the certificates the system trusts
// (Node otherwise knows only its own list, and a network whose proxy has a certificate
// authority of its own would fail every download).
void set_npm_settings(platform::ProgramCall& call, const fs::path& prefix) {
  call.env.emplace_back("npm_config_prefix", prefix.string());
  call.env.emplace_back("NODE_USE_SYSTEM_CA", "1");
  call.env.emplace_back("npm_config_audit", "false");
  call.env.emplace_back("npm_config_fund", "false");
  call.env.emplace_back("npm_config_update_notifier", "false");
}

// The error of a run that gave no output: "spawn <shown>: <reason>" when it could not be
// started, "<shown> did not finish within <limit>" (or printed too much) when it was stopped.
CoreError no_output_error(std::string_view shown, const platform::RunFailure& failure) {
  if (failure.kind == platform::RunFailure::Kind::not_started)
    return CoreError::internal("spawn " + std::string(shown) + ": " + failure.text);
  return CoreError::internal(std::string(shown) + " " + failure.text);
}

// Step 1: `node` as the gateway's tools would find it.
Result<bool> search_path_node_supported(const NodeInstallOptions& options) {
  platform::ProgramCall call = openclaw_tool_call("node", {"--version"});
  call.time_limit = options.node_version_limit;
  return shows_supported_node(platform::run_program(call));
}

VoidResult install_by_name(const std::string& version, const NodeInstallOptions& options) {
  auto node_dir = managed_node_dir();
  if (!node_dir) return fail(std::move(node_dir.error()));
  // npm installs into the folder: it has to be ours, and is marked before npm writes anything.
  if (auto ours = require_ours_or_missing(*node_dir); !ours) return ours;
  if (auto made = create_private_dirs(node_dir->parent_path()); !made) return made;
  std::error_code ec;
  fs::create_directory(*node_dir, ec);
  if (ec) return fail(CoreError::internal("mkdir " + node_dir->string() + ": " + os_error_text(ec)));
  if (auto marked = mark_ours(*node_dir); !marked) return marked;
  const std::string package = "openclaw@" + version;
  platform::ProgramCall call = openclaw_tool_call("npm", {"i", "-g", package});
  call.time_limit = options.npm_limit;
  set_npm_settings(call, *node_dir);
  node_install_log()->info("installing the gateway command line route=npm package={} prefix={}", package,
                           node_dir->string());
  const RunOutcome run = platform::run_program(call);
  if (!run) return fail(no_output_error("`npm i -g " + package + "`", run.error()));
  if (run->status != 0) return fail(CoreError::internal("`npm i -g " + package + "` failed: " + stderr_text(*run)));
  return {};
}

// The packaged route: where the packaged runtime is, where it goes, and whether Node has to be
// unpacked (no supported Node in the managed runtime yet).
struct PackagedPlan {
  fs::path runtime_dir;
  fs::path node_dir;
  bool extract = true;
};

Result<PackagedPlan> plan_packaged_install(const NodeInstallOptions& options) {
  auto runtime_dir = packaged_runtime_dir();
  if (!runtime_dir) return fail(CoreError::node_missing());
  auto node_dir = managed_node_dir();
  if (!node_dir) return fail(std::move(node_dir.error()));
  // Before anything in it is run: a Node of someone else's is not ours to use either.
  if (auto ours = require_ours_or_missing(*node_dir); !ours) return fail(std::move(ours.error()));
  PackagedPlan plan{.runtime_dir = *runtime_dir, .node_dir = *node_dir};
  const fs::path node = *node_dir / "bin" / "node";
  std::error_code ec;
  if (fs::is_regular_file(node, ec)) {
    platform::ProgramCall call{.argv = {node.string(), "--version"}, .time_limit = options.node_version_limit};
    plan.extract = !shows_supported_node(platform::run_program(call));
  }
  return plan;
}

Result<fs::path> node_archive(const fs::path& runtime_dir) {
  for (std::string_view suffix : {kNodeArchiveSuffix, kNodeArchiveFallbackSuffix}) {
    if (auto archive = newest_packaged_file(runtime_dir, kNodeArchivePrefix, suffix)) return *archive;
  }
  return fail(CoreError::internal("bundled node zip not found"));
}

// One attempt at unpacking into a fresh `into`: none when tar succeeded, else its error output.
// Failures that another attempt cannot mend are errors. `into` is marked from the start, so
// that what an interrupted install leaves is known for ours.
Result<std::optional<std::string>> extract_once(const fs::path& archive, const fs::path& into,
                                                std::chrono::milliseconds limit) {
  std::error_code ec;
  fs::remove_all(into, ec);
  ec.clear();
  (void)create_private_dirs(into.parent_path());  // the state folder; a failure shows just below
  fs::create_directories(into, ec);
  if (ec) return fail(CoreError::internal("mkdir " + into.string() + ": " + os_error_text(ec)));
  if (auto marked = mark_ours(into); !marked) return fail(std::move(marked.error()));
  platform::ProgramCall call{.argv = {"tar", "-xf", archive.string(), "--strip-components=1", "-C", into.string()},
                             .time_limit = limit};
  const RunOutcome run = platform::run_program(call);
  if (!run) return fail(no_output_error("tar (extract node)", run.error()));
  if (run->status == 0) return std::optional<std::string>();
  return std::optional<std::string>(stderr_text(*run));
}

asio::awaitable<VoidResult> extract_node(fs::path runtime_dir, fs::path into, NodeInstallOptions options) {
  auto find = [runtime_dir] { return node_archive(runtime_dir); };
  const auto archive = co_await async::spawn_blocking(std::move(find));
  if (!archive) co_return fail(archive.error());
  node_install_log()->info("unpacking node archive={} into={}", archive->string(), into.string());
  std::string last_error;
  for (int attempt = 1; attempt <= kExtractAttempts; ++attempt) {
    if (attempt > 1) {
      asio::steady_timer pause(co_await asio::this_coro::executor, options.extract_retry_pause);
      co_await pause.async_wait(asio::use_awaitable);
    }
    auto once = [archive = *archive, into, limit = options.tar_limit] { return extract_once(archive, into, limit); };
    const auto outcome = co_await async::spawn_blocking(std::move(once), async::program_pool());
    if (!outcome) co_return fail(outcome.error());
    if (!*outcome) co_return VoidResult();
    last_error = **outcome;
    node_install_log()->warn("unpacking node failed attempt={} error={}", attempt, last_error);
  }
  co_return fail(CoreError::internal("extract bundled node failed: " + last_error));
}

// Puts the runtime put together in `staged` in place of `node_dir`, in one step where the file
// system allows it; the runtime that was there is removed afterwards. Only a runtime of ours is
// ever replaced (looked at again here: the install took a while).
VoidResult swap_in(const fs::path& staged, const fs::path& node_dir) {
  if (auto ours = require_ours_or_missing(node_dir); !ours) return ours;
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, node_dir.c_str(), RENAME_EXCHANGE) == 0) {
    remove_quietly(staged);  // now the former runtime
    return {};
  }
  int err = errno;
  if (err == ENOENT) {  // nothing there yet
    if (::rename(staged.c_str(), node_dir.c_str()) == 0) return {};
    err = errno;
  } else if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
    // No exchange on this file system: the former runtime is moved aside, and back on failure.
    const fs::path retired = sibling(node_dir, kRetiredSuffix);
    if (auto ours = require_ours_or_missing(retired); !ours) return ours;
    remove_quietly(retired);
    if (::rename(node_dir.c_str(), retired.c_str()) == 0) {
      if (::rename(staged.c_str(), node_dir.c_str()) == 0) {
        remove_quietly(retired);
        return {};
      }
      err = errno;
      ::rename(retired.c_str(), node_dir.c_str());
    } else {
      err = errno;
    }
  }
  return fail(CoreError::internal("replace " + node_dir.string() + ": " + os_error_text(err)));
}

// Steps 7 and 8: the packaged CLI installed with the npm of the runtime in `prefix`, which is
// then swapped in when it is a staged one.
VoidResult install_packaged(const PackagedPlan& plan, const fs::path& prefix, const NodeInstallOptions& options) {
  const bool staged = prefix != plan.node_dir;
  auto package = newest_packaged_file(plan.runtime_dir, kOpenclawPackagePrefix, kOpenclawPackageSuffix);
  if (!package) return fail(CoreError::internal("bundled openclaw tarball not found"));
  if (!staged) {
    // The CLI goes into the runtime in place (its Node is one the gateway runs on).
    if (auto marked = mark_ours(prefix); !marked) return marked;
  }
  platform::ProgramCall call = openclaw_tool_call_in(prefix / "bin", "npm", {"i", "-g", package->string()});
  call.time_limit = options.npm_limit;
  set_npm_settings(call, prefix);
  node_install_log()->info("installing the gateway command line route=packaged package={} prefix={}",
                           package->string(), prefix.string());
  const RunOutcome run = platform::run_program(call);
  if (!run) return fail(no_output_error("`npm i -g <bundled>`", run.error()));
  if (run->status != 0) return fail(CoreError::internal("install bundled openclaw failed: " + stderr_text(*run)));
  if (staged) return swap_in(prefix, plan.node_dir);
  return {};
}

}  // namespace

std::optional<fs::path> newest_packaged_file(const fs::path& dir, std::string_view prefix, std::string_view suffix) {
  struct Candidate {
    fs::path path;
    std::optional<VersionTriple> version;
  };
  std::vector<Candidate> kept;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!is_valid_utf8(name) || !name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    kept.push_back({it->path(), parse_version_triple(name)});
  }
  if (kept.empty()) return std::nullopt;
  // Names without a version first, then by version; stable, so the listing's order decides ties.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Candidate& a, const Candidate& b) { return a.version < b.version; });
  return kept.back().path;
}

std::optional<fs::path> find_packaged_runtime_dir(const fs::path& exe_dir) {
  for (std::string_view folder : kPackagedRuntimeFolders) {
    fs::path candidate = exe_dir / folder;
    std::error_code ec;
    if (fs::is_directory(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> packaged_runtime_dir() {
  if (auto configured = env_nonempty(kRuntimeDirEnv)) {
    std::error_code ec;
    if (fs::is_directory(*configured, ec)) return fs::path(*configured);
    return std::nullopt;
  }
  auto exe = platform::current_exe();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return find_packaged_runtime_dir(exe->parent_path());
}

asio::awaitable<VoidResult> ensure_openclaw_install(std::string version, NodeInstallOptions options) {
  auto probe = [options] { return search_path_node_supported(options); };
  const auto supported = co_await async::spawn_blocking(std::move(probe), async::program_pool());
  if (supported && *supported) {
    auto install = [version = std::move(version), options] { return install_by_name(version, options); };
    co_return co_await async::spawn_blocking(std::move(install), async::program_pool());
  }

  auto plan_task = [options] { return plan_packaged_install(options); };
  const auto plan = co_await async::spawn_blocking(std::move(plan_task), async::program_pool());
  if (!plan) co_return fail(plan.error());
  fs::path prefix = plan->node_dir;
  if (plan->extract) {
    // A fresh runtime is put together beside the one in place, which stays usable until the
    // new one has its CLI installed.
    prefix = sibling(plan->node_dir, kStagingSuffix);
    // What an earlier install left there is removed first: it has to be ours too.
    auto staging_free = [prefix] { return require_ours_or_missing(prefix); };
    if (auto ours = co_await async::spawn_blocking(std::move(staging_free)); !ours) co_return ours;
    auto extracted = co_await extract_node(plan->runtime_dir, prefix, options);
    if (!extracted) {
      auto clean = [prefix]() -> VoidResult {
        remove_quietly(prefix);
        return {};
      };
      co_await async::spawn_blocking(std::move(clean));
      co_return extracted;
    }
  }
  auto finish = [plan = *plan, prefix, options]() -> VoidResult {
    auto installed = install_packaged(plan, prefix, options);
    if (!installed && prefix != plan.node_dir) remove_quietly(prefix);
    return installed;
  };
  auto installed = co_await async::spawn_blocking(std::move(finish), async::program_pool());
  if (installed) node_install_log()->info("gateway command line installed node_dir={}", plan->node_dir.string());
  co_return installed;
}

}  // namespace vel::gateway
