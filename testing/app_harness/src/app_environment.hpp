#pragma once

// The scratch machine the program runs on: its folders, its environment (nothing inherited but
// the suite's session bus), and the small launcher WebKitWebDriver starts in its place, which
// keeps the program's output and exit status for the test.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vel::testing {

struct AppFolders {
  std::filesystem::path root, home, data_home, config_home, cache_home, runtime_dir, data_dir;
};

// Creates the home and XDG folders (the runtime folder 0700, as the session manager makes
// it). The data folder is left to the program, as on a first run.
void make_app_folders(const AppFolders& folders);

struct AppEnvSettings {
  std::string lang;
  std::string keyring_service;
  std::string gateway_url;
  std::string auth_base_url;
  std::string gateway_state_dir;  // OPENCLAW_STATE_DIR when not empty
  bool openclaw_on_path = false;
  std::vector<std::pair<std::string, std::string>> extra_env;
};

// The program's environment. With openclaw_on_path, <root>/bin (a link to the pinned openclaw)
// and the pinned Node come before /usr/bin:/bin; throws when they are not installed.
std::vector<std::pair<std::string, std::string>> app_environment(const AppFolders& folders,
                                                                 const AppEnvSettings& settings);

// The file the program's standard output and error go to, across starts.
std::filesystem::path program_log_path(const std::filesystem::path& root);

// Writes `<dir>/launch-<n>`: runs `program` with its arguments, output appended to `log`, and
// keeps its exit status (128 + signal when a signal ended it) for read_exit_code(dir, n).
std::filesystem::path write_launch_script(const std::filesystem::path& dir, unsigned n,
                                          const std::filesystem::path& program, const std::filesystem::path& log);

// The exit status launch `n` kept, once the program has ended.
std::optional<int> read_exit_code(const std::filesystem::path& dir, unsigned n);

}  // namespace vel::testing
