#include "fault_injector.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "vel/platform/process_table.hpp"
#include "vel/testing/child_process.hpp"

namespace vel::bench {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kFillerName = ".fault-run-filler";

testing::ChildSpec tool(std::string program, std::vector<std::string> args) {
  return {.program = std::move(program), .args = std::move(args), .env = testing::inherited_env()};
}

// The inodes of the sockets process `pid` holds.
std::set<std::string> socket_inodes(pid_t pid) {
  std::set<std::string> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(fmt::format("/proc/{}/fd", pid), ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code rc;
    const std::string target = fs::read_symlink(it->path(), rc).string();
    if (!rc && target.starts_with("socket:[")) out.insert(target.substr(8, target.size() - 9));
  }
  return out;
}

// The local ports of `pid`'s established IPv4 connections to 127.0.0.1:`port`.
std::vector<unsigned> local_ports_to(pid_t pid, std::uint16_t port) {
  const auto inodes = socket_inodes(pid);
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // the header
  std::vector<unsigned> out;
  const std::string remote = fmt::format("0100007F:{:04X}", port);
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string slot, local, rem, state, queues, timer, retransmits, uid, timeout, inode;
    row >> slot >> local >> rem >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (rem != remote || state != "01" || !inodes.contains(inode)) continue;  // 01: ESTABLISHED
    out.push_back(static_cast<unsigned>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16)));
  }
  return out;
}

}  // namespace

std::string_view to_string(FaultKind k) {
  switch (k) {
    case FaultKind::gateway_killed: return "gateway killed";
    case FaultKind::gateway_restarted: return "gateway restarted";
    case FaultKind::connection_reset: return "connection reset";
    case FaultKind::program_killed: return "program killed";
    case FaultKind::disk_full: return "disk full";
  }
  return "?";
}

std::optional<pid_t> local_gateway_pid(std::uint16_t port) {
  // The title carries no port and a gateway the program started names none on its command
  // line: whatever gateway listens on the port (held under the run's lock) is the program's.
  auto pid = platform::listener_pid(port, false);
  if (!pid || !platform::is_gateway_process(*pid)) return std::nullopt;
  return pid;
}

std::optional<std::size_t> reset_connections(pid_t pid, std::uint16_t port, const fs::path& scratch) {
  std::size_t reset = 0;
  for (const unsigned local : local_ports_to(pid, port)) {
    auto r = testing::run_command(tool("/usr/bin/ss", {"-K", "-t", "src", fmt::format("127.0.0.1:{}", local), "dst",
                                                       fmt::format("127.0.0.1:{}", port)}),
                                  scratch, 10s);
    if (!r || !r->ok()) return std::nullopt;
    // ss lists what it destroyed: a header, then a row per socket.
    if (r->out.find(fmt::format(":{}", local)) == std::string::npos) return std::nullopt;
    ++reset;
  }
  return reset;
}

SmallDisk::SmallDisk(fs::path dir, unsigned mib, const fs::path& scratch) : dir_(std::move(dir)), scratch_(scratch) {
  fs::create_directories(dir_);
  auto r = testing::run_command(
      tool("/usr/bin/mount", {"-t", "tmpfs", "-o", fmt::format("size={}m,mode=0700", mib), "tmpfs", dir_.string()}),
      scratch_, 10s);
  mounted_ = r && r->ok();
  if (!mounted_) why_not_ = r ? (r->err.empty() ? "mount failed" : r->err) : r.error().display();
  while (!why_not_.empty() && why_not_.back() == '\n') why_not_.pop_back();
}

SmallDisk::~SmallDisk() {
  if (!mounted_) return;
  empty();
  // Lazily: a program of ours that is still closing must not keep the mount alive.
  (void)testing::run_command(tool("/usr/bin/umount", {"-l", dir_.string()}), scratch_, 10s);
}

void SmallDisk::fill() {
  const fs::path filler = dir_ / kFillerName;
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  static const std::string block(1 << 16, 'x');
  // Large blocks first, then single bytes: no room is left at all.
  for (std::size_t size = block.size(); size > 0; size /= 2)
    while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  ::close(fd);
}

void SmallDisk::empty() {
  std::error_code ec;
  fs::remove(dir_ / kFillerName, ec);
}

}  // namespace vel::bench
