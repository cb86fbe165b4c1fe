#include "vel/gateway/config/state_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "vel/client/files.hpp"
#include "vel/client/text.hpp"

namespace vel::gateway {
namespace {

namespace fs = std::filesystem;

// The raw value of an environment variable; none when unset or not UTF-8.
std::optional<std::string> env_raw(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// The folder that holds `p`, or none when it has no such folder or only an empty one: a bare
// file name ("openclaw.json") and a root ("/") have none. Trailing separators do not count
// as a component, so "a/b/" is inside "a".
std::optional<fs::path> non_empty_parent(const fs::path& p) {
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  if (s.empty() || s == "/") return std::nullopt;
  auto slash = s.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  if (slash == 0) return fs::path("/");  // "/openclaw.json" lives in the root
  return fs::path(s.substr(0, slash));
}

Result<fs::path> in_state_dir(std::initializer_list<std::string_view> parts) {
  auto dir = openclaw_state_dir();
  if (!dir) return fail(std::move(dir.error()));
  fs::path p = std::move(*dir);
  for (auto part : parts) p /= part;
  return p;
}

}  // namespace

Result<fs::path> home_dir() {
  auto home = env_raw(kHomeEnv);
  if (!home) return fail(CoreError::internal(fmt::format("{} is not set", kHomeEnv)));
  return fs::path(*home);
}

fs::path expand_home(std::string_view text, const fs::path& home) {
  if (text == "~") return home;
  if (text.starts_with("~/") || text.starts_with("~\\")) return home / fs::path(text.substr(2));
  return fs::path(text);
}

std::optional<std::string> env_nonempty(std::string_view name) { return non_empty_trimmed(env_raw(name)); }

Result<fs::path> openclaw_state_dir() {
  auto home = home_dir();
  if (!home) return fail(std::move(home.error()));

  if (auto dir = env_nonempty(kStateDirEnv)) return expand_home(*dir, *home);
  if (auto config = env_nonempty(kConfigPathEnv)) {
    if (auto parent = non_empty_parent(expand_home(*config, *home))) return *parent;
  }
  fs::path base = *home;
  if (auto openclaw_home = env_nonempty(kOpenclawHomeEnv)) base = expand_home(*openclaw_home, *home);
  return base / kStateDirName;
}

Result<fs::path> openclaw_config_path() {
  if (auto config = env_nonempty(kConfigPathEnv)) {
    auto home = home_dir();
    if (!home) return fail(std::move(home.error()));
    return expand_home(*config, *home);
  }
  return in_state_dir({kConfigFileName});
}

Result<fs::path> gateway_log_path() { return in_state_dir({kGatewayLogName}); }
Result<fs::path> gateway_pid_path() { return in_state_dir({kGatewayPidName}); }
Result<fs::path> gateway_err_log_path() { return in_state_dir({kLogsDirName, kGatewayErrLogName}); }
Result<fs::path> managed_node_dir() { return in_state_dir({kNodeDirName}); }

VoidResult create_private_dirs(const fs::path& dir) {
  // From the nearest folder that is there down to `dir`.
  std::vector<fs::path> missing;
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    std::error_code ec;
    if (fs::exists(fs::status(p, ec))) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) == 0) {
      (void)::chmod(it->c_str(), 0700);  // a umask that takes more than group and others away
      continue;
    }
    const int err = errno;
    std::error_code ec;
    if (err == EEXIST && fs::is_directory(*it, ec)) continue;  // made meanwhile by someone else
    return fail(CoreError::internal("mkdir " + dir.string() + ": " + os_error_text(err)));
  }
  return {};
}

Result<fs::path> ensure_state_dir() {
  auto dir = openclaw_state_dir();
  if (!dir) return fail(std::move(dir.error()));
  if (auto made = create_private_dirs(*dir); !made) return fail(std::move(made.error()));
  return std::move(*dir);
}

Result<fs::path> private_temp_dir() {
  auto dir = in_state_dir({kTempDirName});
  if (!dir) return fail(std::move(dir.error()));
  if (auto made = create_private_dirs(*dir); !made) return fail(std::move(made.error()));
  const auto refuse = [&dir](const std::string& why) {
    return fail(CoreError::internal(fmt::format("the gateway's temp folder {} is not private: {}", dir->string(), why)));
  };
  // Opened without following a link, so that what is checked is what is narrowed.
  const int fd = ::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return refuse(errno == ELOOP || errno == ENOTDIR ? "it is not a folder" : os_error_text(errno));
  struct stat st {};
  std::optional<std::string> why;
  if (::fstat(fd, &st) != 0) why = os_error_text(errno);
  else if (st.st_uid != ::geteuid()) why = fmt::format("it belongs to another account (uid {})", st.st_uid);
  else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) why = os_error_text(errno);
  ::close(fd);
  if (why) return refuse(*why);
  return std::move(*dir);
}

fs::path main_workspace_dir(const fs::path& state_dir) { return state_dir / kWorkspaceDirName / kMainAgentId; }
fs::path legacy_main_workspace_dir(const fs::path& state_dir) { return state_dir / kLegacyMainWorkspaceName; }

}  // namespace vel::gateway
