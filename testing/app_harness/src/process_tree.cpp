/*
 * Reads a snapshot of /proc into a map from pid to parent and state, then climbs from each process
 * through its parents to see whether it meets the ancestor. Only the processes below it have their
 * exe link read and compared with the resolved path of the wanted program.
 */
#include "process_tree.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace vel::testing {

namespace fs = std::filesystem;

namespace {

struct ProcEntry {
  pid_t ppid = 0;
  char state = '?';
};

// /proc/<pid>/stat: the state and the parent, or nothing when the process is gone.
std::optional<ProcEntry> read_entry(const fs::path& dir) {
  std::ifstream in(dir / "stat");
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  // For "7 (a) b) S 3 ..." the last ')' leaves " S 3 ...", so the state is S and the parent 3.
  const auto close = line.rfind(')');  // the command name may hold spaces and parentheses
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  ProcEntry e;
  rest >> e.state >> e.ppid;
  if (!rest) return std::nullopt;
  return e;
}

}  // namespace

std::vector<pid_t> descendants_running(pid_t ancestor, const fs::path& exe) {
  std::error_code ec;
  const fs::path wanted = fs::canonical(exe, ec);
  if (ec) return {};
  std::map<pid_t, ProcEntry> procs;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto e = read_entry(entry.path())) procs.emplace(static_cast<pid_t>(std::stol(name)), *e);
  }
  auto below = [&](pid_t pid) {
    // The parent is tested, not pid itself, so the ancestor is never its own descendant. The depth
    // limit ends the climb should a changing /proc yield a loop.
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
      auto it = procs.find(pid);
      if (it == procs.end()) return false;
      pid = it->second.ppid;
      if (pid == ancestor) return true;
    }
    return false;
  };
  std::vector<pid_t> out;
  for (const auto& [pid, e] : procs) {
    if (e.state == 'Z' || e.state == 'X' || !below(pid)) continue;
    const fs::path running = fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "exe", ec);
    if (!ec && running == wanted) out.push_back(pid);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace vel::testing
