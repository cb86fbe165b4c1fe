#include "vel/platform/process_table.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <ctime>
#include <set>
#include <utility>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vel::platform {
namespace {

// What the gateway shows once it runs (openclaw 2026.7): its CLI sets the Node title to
// "<cli>-<command>", "openclaw-gateway". Node writes the title over the argument area, so
// /proc/<pid>/cmdline reads "openclaw-gateway" followed by NUL padding where the arguments
// were; /proc/<pid>/comm holds it cut to 15 bytes, "openclaw-gatewa", and /proc/<pid>/exe is
// the node binary. The comm alone is not used: "openclaw-gatewaX" reads the same there. Until
// the title is set, the command line is still "node <dir>/openclaw[.mjs] gateway --port <n> ...".
constexpr std::string_view kGatewayTitle = "openclaw-gateway";

std::string proc_path(pid_t pid, std::string_view entry) {
  std::string p = "/proc/" + std::to_string(pid);
  if (!entry.empty()) {
    p += '/';
    p += entry;
  }
  return p;
}

// The whole content of a /proc file (their size is 0 on disk, so read to the end).
std::optional<std::string> read_proc_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return text;
}

std::optional<std::string> read_link(const std::string& path) {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);  // possibly cut short: again with room
  }
}

template <typename T>
std::optional<T> parse_number(std::string_view text, int base = 10) {
  T value{};
  if (text.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The fields of /proc/<pid>/stat that we use.
struct StatFields {
  pid_t pid = 0;
  char state = '?';
  pid_t ppid = 0;
  std::uint64_t start_time = 0;
};

// The command name in parentheses (field 2) may hold spaces and parentheses of its own: the
// fields are counted after its last ')'.
std::optional<StatFields> parse_stat_fields(std::string_view line) {
  const auto close = line.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  StatFields f;
  const auto pid = parse_number<pid_t>(line.substr(0, line.find(' ')));
  if (!pid) return std::nullopt;
  f.pid = *pid;
  std::string_view rest = line.substr(close + 1);
  int field = 3;
  while (field <= 22) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    const auto end = std::min(rest.find(' '), rest.size());
    const std::string_view token = rest.substr(0, end);
    if (field == 3) {
      f.state = token.empty() ? '?' : token.front();
    } else if (field == 4) {
      const auto ppid = parse_number<pid_t>(token);
      if (!ppid) return std::nullopt;
      f.ppid = *ppid;
    } else if (field == 22) {
      const auto t = parse_number<std::uint64_t>(token);
      if (!t) return std::nullopt;
      f.start_time = *t;
    }
    rest.remove_prefix(end);
    ++field;
  }
  return f;
}

std::optional<StatFields> read_stat_fields(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto text = read_proc_file(proc_path(pid, "stat"));
  if (!text) return std::nullopt;
  return parse_stat_fields(*text);
}

bool is_dead_state(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

bool is_node_program(const std::filesystem::path& exe) {
  // A binary replaced on disk (a runtime upgrade) still runs; its link then ends in " (deleted)".
  std::string name = exe.filename().string();
  constexpr std::string_view deleted = " (deleted)";
  if (name.ends_with(deleted)) name.resize(name.size() - deleted.size());
  return name == "node" || name == "nodejs";
}

// The NUL-separated arguments of /proc/<pid>/cmdline, without the padding a retitled
// process leaves behind.
std::vector<std::string_view> split_command_line(std::string_view text) {
  std::vector<std::string_view> args;
  while (!text.empty()) {
    const auto end = std::min(text.find('\0'), text.size());
    args.push_back(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  while (!args.empty() && args.back().empty()) args.pop_back();
  return args;
}

// `--port <port>` or `--port=<port>` among the arguments.
bool names_port(const std::vector<std::string_view>& args, std::uint16_t port) {
  const std::string value = std::to_string(port);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--port" && i + 1 < args.size() && args[i + 1] == value) return true;
    if (args[i].starts_with("--port=") && args[i].substr(7) == value) return true;
  }
  return false;
}

// Every process directory under /proc, in pid order.
std::vector<pid_t> all_pids() {
  std::vector<pid_t> pids;
  DIR* dir = ::opendir("/proc");
  if (!dir) return pids;
  while (const dirent* e = ::readdir(dir)) {
    if (auto pid = parse_number<pid_t>(e->d_name); pid && *pid > 0) pids.push_back(*pid);
  }
  ::closedir(dir);
  std::sort(pids.begin(), pids.end());
  return pids;
}

// "socket:[<inode>]" → inode.
std::optional<std::uint64_t> socket_inode(std::string_view link) {
  constexpr std::string_view prefix = "socket:[";
  if (!link.starts_with(prefix) || !link.ends_with(']')) return std::nullopt;
  return parse_number<std::uint64_t>(link.substr(prefix.size(), link.size() - prefix.size() - 1));
}

bool is_loopback_address(std::string_view address) { return address == "127.0.0.1" || address == "::1"; }

// The local address of a /proc/net/tcp{,6} row: hex digits, one 32-bit word at a time, each
// printed as the kernel holds it in memory (host byte order).
std::optional<std::string> decode_address(std::string_view hex, bool ipv6) {
  const std::size_t words = ipv6 ? 4 : 1;
  if (hex.size() != words * 8) return std::nullopt;
  unsigned char bytes[16] = {};
  for (std::size_t i = 0; i < words; ++i) {
    const auto word = parse_number<std::uint32_t>(hex.substr(i * 8, 8), 16);
    if (!word) return std::nullopt;
    std::memcpy(bytes + i * 4, &*word, 4);
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (!::inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes, text, sizeof text)) return std::nullopt;
  return std::string(text);
}

std::vector<std::string_view> split_blank(std::string_view line) {
  std::vector<std::string_view> tokens;
  for (;;) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return tokens;
    line.remove_prefix(start);
    const auto end = std::min(line.find_first_of(" \t"), line.size());
    tokens.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
}

std::optional<TcpListener> parse_tcp_row(std::string_view line, bool ipv6) {
  // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ...
  const auto fields = split_blank(line);
  if (fields.size() < 10) return std::nullopt;
  constexpr unsigned kListen = 0x0A;
  if (parse_number<unsigned>(fields[3], 16) != kListen) return std::nullopt;
  const std::string_view local = fields[1];
  const auto colon = local.find(':');
  if (colon == std::string_view::npos || local.size() - colon - 1 != 4) return std::nullopt;
  const auto address = decode_address(local.substr(0, colon), ipv6);
  const auto port = parse_number<std::uint16_t>(local.substr(colon + 1), 16);
  const auto uid = parse_number<std::uint32_t>(fields[7]);
  const auto inode = parse_number<std::uint64_t>(fields[9]);
  if (!address || !port || !uid || !inode) return std::nullopt;
  return TcpListener{*address, *port, *inode, *uid};
}

// "a.b.c.d:port" of a /proc/net/tcp{,6} address column, an IPv4-mapped IPv6 address as its
// IPv4 form.
std::optional<TcpEndpoint> decode_endpoint(std::string_view column, bool ipv6) {
  const auto colon = column.find(':');
  if (colon == std::string_view::npos || column.size() - colon - 1 != 4) return std::nullopt;
  auto address = decode_address(column.substr(0, colon), ipv6);
  const auto port = parse_number<std::uint16_t>(column.substr(colon + 1), 16);
  if (!address || !port) return std::nullopt;
  constexpr std::string_view kMapped = "::ffff:";
  if (address->starts_with(kMapped) && address->find('.') != std::string::npos) address->erase(0, kMapped.size());
  return TcpEndpoint{std::move(*address), *port};
}

// A process held by a pidfd, so that a signal reaches it and never a later process that got
// its pid. Kernels without pidfds fall back to the pid.
class PinnedProcess {
 public:
  PinnedProcess(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
  PinnedProcess(PinnedProcess&& o) noexcept : pid_(o.pid_), fd_(std::exchange(o.fd_, -1)) {}
  PinnedProcess& operator=(PinnedProcess&&) = delete;
  ~PinnedProcess() {
    if (fd_ >= 0) ::close(fd_);
  }
  pid_t pid() const { return pid_; }
  void signal(int sig) const {
    if (fd_ >= 0) (void)::syscall(SYS_pidfd_send_signal, fd_, sig, nullptr, 0U);
    else (void)::kill(pid_, sig);
  }

 private:
  pid_t pid_;
  int fd_;
};

// Holds `pid` when it is still the process `seen` describes (same start time) and its parent
// is in `parents`; none when it has gone or its pid names another process now.
std::optional<PinnedProcess> pin_process(const StatFields& seen, const std::set<pid_t>* parents) {
  if (seen.pid <= 1 || seen.pid == ::getpid()) return std::nullopt;
  // By the system call: glibc 2.36's <sys/pidfd.h> declares its wrappers without C linkage.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, seen.pid, 0U));
  if (fd < 0 && errno != ENOSYS) return std::nullopt;
  PinnedProcess pinned(seen.pid, fd);
  const auto now = read_stat_fields(seen.pid);  // read after the pidfd was taken
  if (!now || now->start_time != seen.start_time) return std::nullopt;
  if (parents && !parents->contains(now->ppid)) return std::nullopt;
  return pinned;
}

// Waits a little until every process of `tree` has stopped (or died): a process that was in
// the middle of a fork has then finished it, and its child shows in the next walk.
void wait_until_stopped(const std::vector<PinnedProcess>& tree, std::size_t from) {
  constexpr int kTries = 500;
  constexpr timespec kPause{0, 1'000'000};  // 1 ms; a process in an uninterruptible wait may take a while
  for (int attempt = 0; attempt < kTries; ++attempt) {
    bool all = true;
    for (std::size_t i = from; i < tree.size() && all; ++i) {
      const auto f = read_stat_fields(tree[i].pid());
      all = !f || f->state == 'T' || f->state == 't' || is_dead_state(f->state);
    }
    if (all) return;
    ::nanosleep(&kPause, nullptr);
  }
}

}  // namespace

std::optional<pid_t> parse_pid_text(std::string_view text) {
  constexpr std::string_view blank = " \t\r\n";
  const auto first = text.find_first_not_of(blank);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(blank) - first + 1);
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const auto value = parse_number<std::uint64_t>(text);  // none when it overflows
  if (!value || *value <= 1 || *value > static_cast<std::uint64_t>(kMaxPid)) return std::nullopt;
  return static_cast<pid_t>(*value);
}

bool process_running(pid_t pid) {
  const auto f = read_stat_fields(pid);
  return f && !is_dead_state(f->state);
}

std::optional<std::filesystem::path> process_exe(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  auto link = read_link(proc_path(pid, "exe"));
  if (!link) return std::nullopt;
  return std::filesystem::path(std::move(*link));
}

std::optional<std::uint64_t> process_start_time(pid_t pid) {
  const auto f = read_stat_fields(pid);
  if (!f) return std::nullopt;
  return f->start_time;
}

bool is_gateway_command_line(std::string_view cmdline, std::optional<std::uint16_t> port) {
  const auto args = split_command_line(cmdline);
  if (args.empty()) return false;
  if (args.front().starts_with(kGatewayTitle)) return true;
  // Not retitled yet: the CLI's script, then its `gateway` command (and the port we gave it).
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const std::string_view name = arg.substr(arg.rfind('/') == std::string_view::npos ? 0 : arg.rfind('/') + 1);
    if (!name.starts_with("openclaw")) continue;
    const std::vector<std::string_view> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    if (std::find(rest.begin(), rest.end(), "gateway") == rest.end()) return false;
    return !port || names_port(rest, *port);
  }
  return false;
}

bool is_gateway_process(pid_t pid, std::optional<std::uint16_t> port) {
  const auto exe = process_exe(pid);
  if (!exe || !is_node_program(*exe)) return false;
  const auto cmdline = read_proc_file(proc_path(pid, "cmdline"));
  return cmdline && is_gateway_command_line(*cmdline, port);
}

std::optional<uid_t> process_uid(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const auto text = read_proc_file(proc_path(pid, "status"));
  if (!text) return std::nullopt;
  // "Uid:\t<real>\t<effective>\t<saved>\t<filesystem>"
  constexpr std::string_view key = "\nUid:";
  const auto at = text->find(key);
  if (at == std::string::npos) return std::nullopt;
  const auto line_end = std::min(text->find('\n', at + 1), text->size());
  const auto fields = split_blank(std::string_view(*text).substr(at + key.size(), line_end - at - key.size()));
  if (fields.size() < 2) return std::nullopt;
  return parse_number<uid_t>(fields[1]);
}

std::ostream& operator<<(std::ostream& os, const TcpListener& l) {
  return os << "{" << l.address << " port " << l.port << " inode " << l.inode << " uid " << l.uid << "}";
}

std::ostream& operator<<(std::ostream& os, const PortListener& l) {
  return os << "{" << l.socket << " pid " << (l.pid ? std::to_string(*l.pid) : "none") << " process uid "
            << (l.process_uid ? std::to_string(*l.process_uid) : "none") << "}";
}

std::vector<TcpListener> parse_proc_net_tcp(std::string_view text, bool ipv6) {
  std::vector<TcpListener> out;
  bool header = true;
  while (!text.empty()) {
    const auto end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (std::exchange(header, false)) continue;
    if (auto row = parse_tcp_row(line, ipv6)) out.push_back(std::move(*row));
  }
  return out;
}

std::optional<std::uint32_t> peer_socket_uid(std::string_view text, bool ipv6, const TcpEndpoint& self,
                                             const TcpEndpoint& peer) {
  bool header = true;
  for (std::string_view rest = text; !rest.empty();) {
    const auto end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (std::exchange(header, false)) continue;
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    const auto fields = split_blank(line);
    if (fields.size() < 8) continue;
    if (decode_endpoint(fields[1], ipv6) != peer || decode_endpoint(fields[2], ipv6) != self) continue;
    if (auto uid = parse_number<std::uint32_t>(fields[7])) return uid;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> local_peer_socket_uid(const TcpEndpoint& self, const TcpEndpoint& peer) {
  for (const bool ipv6 : {false, true}) {
    const auto text = read_proc_file(ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    if (!text) continue;
    if (auto uid = peer_socket_uid(*text, ipv6, self, peer)) return uid;
  }
  return std::nullopt;
}

std::vector<PortListener> port_listeners(std::uint16_t port) {
  std::vector<PortListener> out;
  for (const bool ipv6 : {false, true}) {
    const auto text = read_proc_file(ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    if (!text) continue;
    for (TcpListener& l : parse_proc_net_tcp(*text, ipv6)) {
      if (l.port == port && l.inode != 0) out.push_back(PortListener{.socket = std::move(l)});
    }
  }
  if (out.empty()) return out;

  std::size_t unowned = out.size();
  for (const pid_t pid : all_pids()) {
    const std::string fd_dir = proc_path(pid, "fd");
    DIR* dir = ::opendir(fd_dir.c_str());
    if (!dir) continue;  // gone, or not ours to look into
    bool holds = false;
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      const auto link = read_link(fd_dir + "/" + e->d_name);
      if (!link) continue;
      const auto inode = socket_inode(*link);
      if (!inode) continue;
      for (PortListener& l : out) {
        if (l.socket.inode != *inode || l.pid) continue;
        l.pid = pid;
        holds = true;
        --unowned;
      }
    }
    ::closedir(dir);
    if (holds) {
      const auto uid = process_uid(pid);
      for (PortListener& l : out)
        if (l.pid == pid) l.process_uid = uid;
    }
    if (unowned == 0) break;
  }
  return out;
}

std::optional<PortListener> first_listener(const std::vector<PortListener>& listeners, bool any_address) {
  for (const PortListener& l : listeners) {
    if (l.pid && (any_address || is_loopback_address(l.socket.address))) return l;
  }
  return std::nullopt;
}

std::optional<pid_t> listener_pid(std::uint16_t port, bool any_address) {
  const auto first = first_listener(port_listeners(port), any_address);
  if (!first) return std::nullopt;
  return first->pid;
}

void kill_process_tree(pid_t pid, std::optional<std::uint64_t> start_time) {
  if (pid <= 1 || pid == ::getpid()) return;
  const auto root_stat = read_stat_fields(pid);
  if (!root_stat) return;
  if (start_time && root_stat->start_time != *start_time) return;  // the pid names another process now
  std::vector<PinnedProcess> tree;
  std::set<pid_t> members;
  if (auto root = pin_process(*root_stat, nullptr)) {
    root->signal(SIGSTOP);
    members.insert(root->pid());
    tree.push_back(std::move(*root));
  } else {
    return;
  }

  // Stopped processes cannot fork: walk the table again until a walk finds no new member.
  // Each member is stopped before the next walk, and only once it has stopped does the walk
  // run, so a child forked meanwhile is already listed under its stopped parent.
  constexpr int kMaxWalks = 1000;
  wait_until_stopped(tree, 0);
  for (int walk = 0; walk < kMaxWalks; ++walk) {
    std::vector<StatFields> table;
    for (const pid_t p : all_pids())
      if (auto f = read_stat_fields(p)) table.push_back(*f);
    const std::size_t before = tree.size();
    for (bool grew = true; grew;) {  // children of members found in this same walk, too
      grew = false;
      for (const StatFields& f : table) {
        if (members.contains(f.pid) || !members.contains(f.ppid)) continue;
        if (auto child = pin_process(f, &members)) {
          child->signal(SIGSTOP);
          members.insert(child->pid());
          tree.push_back(std::move(*child));
          grew = true;
        }
      }
    }
    if (tree.size() == before) break;
    wait_until_stopped(tree, before);
  }
  for (const PinnedProcess& p : tree) p.signal(SIGKILL);
}

}  // namespace vel::platform
