/*
 * Sets up the scratch folders, builds the environment list and writes the numbered shell launchers
 * a test program is started with. A launcher and read_exit_code share only a folder and a number:
 * launch-3 leaves its status in exit-3 beside it, where the reader looks when asked for 3.
 * make_app_folders comes before a launch, since it creates the harness folder in which
 * program_log_path places the log.
 */
#include "app_environment.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "vel/testing/child_process.hpp"
#include "vel/testing/support.hpp"
#include "vel/testing/test_peer.hpp"

namespace vel::testing {

namespace fs = std::filesystem;

namespace {

// A text as one single-quoted word of the POSIX shell.
std::string sh_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Single quotes make the shell take everything literally except another single quote. So
      // that one closes the word, adds an escaped quote and opens the word again: it's becomes
      // 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace

void make_app_folders(const AppFolders& folders) {
  for (const auto& dir : {folders.home, folders.data_home, folders.config_home, folders.cache_home,
                          folders.runtime_dir, folders.root / "harness"})
    fs::create_directories(dir);
  // Set after creation because create_directories is subject to the umask; replace gives exactly
  // 0700 even to a folder that was already there.
  fs::permissions(folders.runtime_dir, fs::perms::owner_all, fs::perm_options::replace);
}

std::vector<std::pair<std::string, std::string>> app_environment(const AppFolders& folders,
                                                                 const AppEnvSettings& settings) {
  std::string path = "/usr/bin:/bin";
  if (settings.openclaw_on_path) {
    auto peer = find_test_peer();
    if (!peer) throw std::runtime_error(peer.error().display());
    const fs::path bin = folders.root / "bin";
    fs::create_directories(bin);
    std::error_code ec;
    // create_symlink fails on a name that exists, so a link from an earlier call goes first. This
    // overload does not throw; a link that could not be removed makes the next line throw instead.
    fs::remove(bin / "openclaw", ec);
    fs::create_symlink(peer->openclaw, bin / "openclaw");
    // The link's folder comes first, so its openclaw is found before one in the folders after it.
    path = fmt::format("{}:{}:{}", bin.string(), peer->node_bin_dir.string(), path);
  }
  std::vector<std::pair<std::string, std::string>> env{
      {"PATH", path},
      {"HOME", folders.home.string()},
      {"XDG_DATA_HOME", folders.data_home.string()},
      {"XDG_CONFIG_HOME", folders.config_home.string()},
      {"XDG_CACHE_HOME", folders.cache_home.string()},
      {"XDG_RUNTIME_DIR", folders.runtime_dir.string()},
      {"VEL_DATA_DIR", folders.data_dir.string()},
      {"VEL_KEYRING_SERVICE", settings.keyring_service},
      {"LANG", settings.lang},
      {"VEL_GATEWAY_URL", settings.gateway_url},
      {"VEL_AUTH_BASE_URL", settings.auth_base_url},
      // The program hands its environment to gateways it starts: these are the settings of a
      // test gateway (no mDNS, no colour codes in its output).
      {"NO_COLOR", "1"},
      {"OPENCLAW_DISABLE_BONJOUR", "1"},
  };
  // An empty folder name leaves the variable out altogether, rather than setting it to nothing.
  if (!settings.gateway_state_dir.empty()) env.emplace_back("OPENCLAW_STATE_DIR", settings.gateway_state_dir);
  // The suite's session bus, with its unlocked credential store.
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) env.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus);
  // Applied last, on the finished list, so the test's own entries come after the defaults.
  for (const auto& [k, v] : settings.extra_env) set_env(env, k, v);
  return env;
}

fs::path program_log_path(const fs::path& root) { return root / "harness" / "program.log"; }

// The shell does not exec the program but waits for it, so that it can record $?. The status goes
// to a .tmp file first and is then renamed within the folder, so a polling reader finds either no
// file or a complete one.
fs::path write_launch_script(const fs::path& dir, unsigned n, const fs::path& program, const fs::path& log) {
  const fs::path script = dir / fmt::format("launch-{}", n);
  const fs::path status = dir / fmt::format("exit-{}", n);
  write_file(script, fmt::format("#!/bin/sh\n"
                                 "echo '--- velmora test harness: start {}' >>{}\n"
                                 "{} \"$@\" >>{} 2>&1\n"
                                 "echo $? >{} && mv {} {}\n",
                                 n, sh_quote(log.string()), sh_quote(program.string()), sh_quote(log.string()),
                                 sh_quote(status.string() + ".tmp"), sh_quote(status.string() + ".tmp"),
                                 sh_quote(status.string())));
  fs::permissions(script, fs::perms::owner_all, fs::perm_options::replace);
  return script;
}

std::optional<int> read_exit_code(const fs::path& dir, unsigned n) {
  std::ifstream in(dir / fmt::format("exit-{}", n));
  int code = -1;
  // No file yet, or no number in it, both mean "not ended", which lets callers poll. A program
  // ended by SIGKILL reads as 137 (128 + 9).
  if (!(in >> code)) return std::nullopt;
  return code;
}

}  // namespace vel::testing
