#pragma once

// The process table as /proc shows it: what stopping the local gateway needs to find the
// process that a pid file names, the process that listens on a port, and to end a process
// with everything it started.
//
//   auto pid = parse_pid_text(file_text);                  // never 0, 1 or a negative pid
//   auto started = pid ? process_start_time(*pid) : std::nullopt;
//   if (started && is_gateway_process(*pid, 18789)) kill_process_tree(*pid, *started);
//   if (auto owner = listener_pid(18789, false)) ...
//   for (const PortListener& l : port_listeners(18789)) ...   // with the account of each
//
// Every function reads /proc when it is called: a process can end at any moment, so an
// answer is only as fresh as the read. A process we may not inspect (another user's) counts
// as unreadable, not as an error.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vel::platform {

// The largest pid the kernel hands out (the highest pid_max there is).
inline constexpr pid_t kMaxPid = 4'194'304;

// The pid a pid file holds: its text without surrounding blanks, tabs, CR and LF, when that
// is plain ASCII decimal digits with a value from 2 to kMaxPid. Anything else (a sign, inner
// spaces, other digits, 0 or 1, too large) is none, so that a damaged file can never turn
// into kill(-1) or a process-group kill.
std::optional<pid_t> parse_pid_text(std::string_view text);

// True while the process exists and is not a zombie (or dead and not yet gone).
bool process_running(pid_t pid);

// The program the process runs (the /proc/<pid>/exe link as it reads); none when it is gone
// or not ours to read. A program replaced on disk since it started reads "<path> (deleted)".
std::optional<std::filesystem::path> process_exe(pid_t pid);

// When the process started (field 22 of /proc/<pid>/stat, clock ticks after boot): with the
// pid it names one process, even after the pid is reused.
std::optional<std::uint64_t> process_start_time(pid_t pid);

// True when the process is an OpenClaw gateway: a Node program (its executable is `node` or
// `nodejs`) whose title or command line is the gateway's. With `port`, a gateway not yet
// retitled counts only when its command line names that port (`--port <port>` or
// `--port=<port>`); the title carries no port, so a retitled gateway counts whatever its port.
bool is_gateway_process(pid_t pid, std::optional<std::uint16_t> port = std::nullopt);

// The same test on the text of /proc/<pid>/cmdline (NUL-separated arguments).
bool is_gateway_command_line(std::string_view cmdline, std::optional<std::uint16_t> port = std::nullopt);

// The effective uid of the process (the account whose rights it has, as /proc/<pid>/status
// shows it); none when it is gone.
std::optional<uid_t> process_uid(pid_t pid);

// One listening TCP socket from /proc/net/tcp or /proc/net/tcp6.
struct TcpListener {
  std::string address;  // "127.0.0.1", "0.0.0.0", "::1", "::"
  std::uint16_t port = 0;
  std::uint64_t inode = 0;  // the socket's inode: /proc/<pid>/fd/<n> links to "socket:[<inode>]"
  std::uint32_t uid = 0;    // the account that made the socket (the row's uid column)
  bool operator==(const TcpListener&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TcpListener& l);

// The LISTEN rows of the text of /proc/net/tcp (`ipv6` false) or /proc/net/tcp6 (true), in
// their order; the header line and rows that do not parse are skipped.
std::vector<TcpListener> parse_proc_net_tcp(std::string_view text, bool ipv6);

// An address and port as /proc/net/tcp{,6} shows them ("127.0.0.1", an IPv4-mapped address
// written as its IPv4 form).
struct TcpEndpoint {
  std::string address;
  std::uint16_t port = 0;
  bool operator==(const TcpEndpoint&) const = default;
};

// The account of the socket at the far end of a TCP connection made on this machine from
// `self` to `peer`: the row of the text of /proc/net/tcp (`ipv6` false) or tcp6 (true) whose
// local end is `peer` and remote end `self` (the socket that accepted it, or the listener's
// request while the handshake completes: either carries the listener's account). None when no
// row shows it.
std::optional<std::uint32_t> peer_socket_uid(std::string_view text, bool ipv6, const TcpEndpoint& self,
                                             const TcpEndpoint& peer);

// peer_socket_uid over both tables as they are now. Blocking (reads /proc).
std::optional<std::uint32_t> local_peer_socket_uid(const TcpEndpoint& self, const TcpEndpoint& peer);

// A socket listening on a port, with the process that holds it when one can be found (of
// several that share it, the lowest pid): a process we may not inspect (another account's,
// without the rights to look) or one in another pid namespace is never found, while the
// socket's row still names the account that made it.
struct PortListener {
  TcpListener socket;
  std::optional<pid_t> pid;
  std::optional<uid_t> process_uid;  // process_uid(*pid) as it was read, with the pid
  bool operator==(const PortListener&) const = default;
};
std::ostream& operator<<(std::ostream& os, const PortListener& l);

// Every socket listening on `port`, on any local address, IPv4 sockets first, each in its
// table's order.
std::vector<PortListener> port_listeners(std::uint16_t port);

// The process holding a socket that listens on `port`: on 127.0.0.1 or ::1, and with
// `any_address` on any local address (0.0.0.0, ::, ...). IPv4 sockets are looked at before
// IPv6 ones; processes we cannot inspect are skipped. None when no process is found.
std::optional<pid_t> listener_pid(std::uint16_t port, bool any_address);

// The first of port_listeners(port) that listener_pid would name; none when it names none.
std::optional<PortListener> first_listener(const std::vector<PortListener>& listeners, bool any_address);

// SIGKILL to the process and to every process below it. The tree is stopped (SIGSTOP) before
// it is killed, so no member can start another process while the tree is walked or die and
// leave its children to init unseen. Never signals a pid <= 1, nor this process. With
// `start_time`, a process whose start time differs (its pid now names another process) is
// left alone, tree and all. Failures are ignored: a process that is already gone or not ours
// is left as it is.
void kill_process_tree(pid_t pid, std::optional<std::uint64_t> start_time = std::nullopt);

}  // namespace vel::platform
