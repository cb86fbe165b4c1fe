/*
 * Drives the fake program through plain files in one scenario folder. Each Scenario setter writes
 * one file named by the command's prefix and a suffix, and the getters and calls() read files from
 * the same folder, taking a missing file as nothing recorded. The constructor lays out the
 * folders, installs the script as asked and only then changes the environment. Setting the same
 * thing twice writes the same file again.
 */
#include "vel/testing/fake_dws.hpp"

#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace vel::testing {
namespace fs = std::filesystem;

FakeDws::Scenario& FakeDws::Scenario::out(const std::string& text) {
  write_file(file(".out"), text);
  return *this;
}
FakeDws::Scenario& FakeDws::Scenario::err(const std::string& text) {
  write_file(file(".err"), text);
  return *this;
}
FakeDws::Scenario& FakeDws::Scenario::out_bytes(std::size_t n) {
  write_file(file(".outbytes"), std::to_string(n));
  return *this;
}
FakeDws::Scenario& FakeDws::Scenario::err_bytes(std::size_t n) {
  write_file(file(".errbytes"), std::to_string(n));
  return *this;
}
FakeDws::Scenario& FakeDws::Scenario::code(int exit_code) {
  write_file(file(".code"), std::to_string(exit_code));
  return *this;
}
FakeDws::Scenario& FakeDws::Scenario::sleep_seconds(int seconds) {
  write_file(file(".sleep"), std::to_string(seconds));
  return *this;
}
FakeDws::Scenario& FakeDws::Scenario::sleep_after_seconds(int seconds) {
  write_file(file(".sleep-after"), std::to_string(seconds));
  return *this;
}
FakeDws::Scenario& FakeDws::Scenario::read_stdin() {
  // The file is empty, so only its presence carries the request.
  write_file(file(".stdin"), "");
  return *this;
}

std::optional<std::string> FakeDws::Scenario::stdin_read() const {
  if (!fs::exists(file(".stdin-read"))) return std::nullopt;
  return read_file(file(".stdin-read"));
}

std::optional<pid_t> FakeDws::Scenario::pid() const {
  if (!fs::exists(file(".pid"))) return std::nullopt;
  return static_cast<pid_t>(std::stol(read_file(file(".pid"))));
}

FakeDws::FakeDws(Install install) {
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  fs::create_directories(scenario_dir());
  // With `missing`, bin stays an empty folder at the front of PATH, and the lookup of dws goes on
  // to the system folders.
  if (install != Install::missing) {
    fs::copy_file(VEL_FAKE_DWS_SCRIPT, bin / "dws");
    fs::permissions(bin / "dws",
                    install == Install::executable ? fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                                   : fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
  }
  // The fake's own tools (cat, sleep, head, tr) come from the system folders behind it.
  path_env_.emplace("PATH", (bin.string() + ":/usr/bin:/bin").c_str());
  // Both environment members are declared after dir_, so they are destroyed before the folder they
  // point into.
  scenario_env_.emplace("FAKE_DWS_DIR", scenario_dir().c_str());
}

std::vector<std::vector<std::string>> FakeDws::calls() const {
  std::vector<std::vector<std::string>> out;
  const fs::path log = scenario_dir() / "calls";
  if (!fs::exists(log)) return out;
  const std::string bytes = read_file(log);
  std::size_t at = 0;
  // A record is a decimal count, a newline, then that many arguments, each ended by a NUL, so
  // arguments may be empty or hold newlines. The bytes 2, newline, a, NUL, b, NUL give {"a", "b"}.
  while (at < bytes.size()) {
    const std::size_t line = bytes.find('\n', at);
    if (line == std::string::npos) throw std::runtime_error("fake dws: broken call log");
    const std::size_t count = std::stoul(bytes.substr(at, line - at));
    at = line + 1;
    std::vector<std::string> args;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t end = bytes.find('\0', at);
      if (end == std::string::npos) throw std::runtime_error("fake dws: broken call log");
      args.push_back(bytes.substr(at, end - at));
      at = end + 1;
    }
    out.push_back(std::move(args));
  }
  return out;
}

// Signal 0 delivers nothing and only checks the target. A failure other than ESRCH, such as EPERM,
// still means that the process is there.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace vel::testing
