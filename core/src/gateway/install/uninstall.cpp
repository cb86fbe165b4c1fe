/*
 * Removes what a gateway installation leaves in the user's account: the systemd user unit, the
 * launch at login and a fixed list of state files. remove_gateway_installation drives the steps in
 * order, and a failing step is logged or passed over so that the later ones still run. A unit file
 * is deleted only after its text shows the gateway's two markers. The environment decides where
 * unit files are looked for.
 */
#include "vel/gateway/install/uninstall.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "vel/client/files.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/gateway/config/state_dir.hpp"
#include "vel/platform/autostart.hpp"
#include "vel/platform/program_runner.hpp"

namespace vel::gateway {
namespace {

namespace fs = std::filesystem;

auto uninstall_log() { return log::get("vel_core::install::native"); }

std::optional<std::string> nonempty_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// `systemctl --user <verb> openclaw-gateway.service`; there may be no user instance at all.
void user_systemctl(std::vector<std::string> verb) {
  platform::ProgramCall call{.argv = {"systemctl", "--user"}, .time_limit = std::chrono::seconds(10)};
  for (auto& v : verb) call.argv.push_back(std::move(v));
  auto ran = platform::run_program(call);
  // Only a run that gave no result is logged; a nonzero exit status is not looked at. The verb
  // needs at least one word, because argv[2] is read here.
  if (!ran) uninstall_log()->info("systemctl {} not run: {}", call.argv[2], ran.error().text);
}

std::optional<std::string> small_file_text(const fs::path& path) {
  std::error_code ec;
  // When file_size fails it returns the largest value of its type, so an unreadable size also
  // counts as over the 256 KiB limit.
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > 256 * 1024) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void remove_logged(const fs::path& path) {
  std::error_code ec;
  // A file that is already absent gives false without an error, so it is passed over without a log
  // line.
  if (fs::remove(path, ec)) {
    uninstall_log()->info("removed {}", path.string());
  } else if (ec) {
    uninstall_log()->warn("not removed path={} error={}", path.string(), os_error_text(ec));
  }
}

}  // namespace

// Both marker lines must appear, in either order. Quotes around a whole assignment are taken off
// first, so Environment="OPENCLAW_SERVICE_KIND=gateway" matches, while a line holding two
// assignments does not.
bool is_openclaw_gateway_unit(std::string_view text) {
  bool marker = false;
  bool kind = false;
  for (std::string_view rest = text; !rest.empty();) {
    const auto end = rest.find('\n');
    std::string_view line = trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.starts_with("Environment=")) continue;
    line.remove_prefix(std::string_view("Environment=").size());
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
    marker = marker || line == "OPENCLAW_SERVICE_MARKER=openclaw";
    kind = kind || line == "OPENCLAW_SERVICE_KIND=gateway";
  }
  return marker && kind;
}

std::vector<fs::path> gateway_unit_paths() {
  std::vector<fs::path> paths;
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require.
  if (auto config = nonempty_env("XDG_CONFIG_HOME"); config && fs::path(*config).is_absolute())
    paths.push_back(fs::path(*config) / "systemd" / "user" / kGatewayUnitName);
  if (auto home = nonempty_env("HOME")) {
    fs::path under_home = fs::path(*home) / ".config" / "systemd" / "user" / kGatewayUnitName;
    // When XDG_CONFIG_HOME is the .config folder in HOME, both paths name the same unit, which is
    // then listed once.
    if (paths.empty() || paths.front().lexically_normal() != under_home.lexically_normal()) paths.push_back(under_home);
  }
  return paths;
}

void remove_gateway_installation() {
  // Stopping and disabling come before the deletion below, while systemd can still find the unit
  // by its file.
  user_systemctl({"stop", std::string(kGatewayUnitName)});
  user_systemctl({"disable", std::string(kGatewayUnitName)});
  bool unit_removed = false;
  for (const auto& unit : gateway_unit_paths()) {
    auto text = small_file_text(unit);
    if (!text) continue;
    if (!is_openclaw_gateway_unit(*text)) {
      uninstall_log()->info("user unit is not the gateway command line's; kept path={}", unit.string());
      continue;
    }
    remove_logged(unit);
    unit_removed = true;
  }
  // systemd keeps loaded units in memory, so it has to reread its folders once a unit file is
  // gone.
  if (unit_removed) user_systemctl({"daemon-reload"});

  if (auto removed = platform::disable_autostart(); !removed)
    uninstall_log()->warn("launch at login not removed error={}", removed.error().display());

  auto state = openclaw_state_dir();
  if (!state) return;
  // Only the named files go; the state folder and whatever else it holds stay.
  for (auto name : kUninstalledStateFiles) remove_logged(*state / name);
}

}  // namespace vel::gateway
