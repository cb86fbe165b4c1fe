// The process table on real processes and sockets: pid files, liveness, start times, the
// gateway check on stand-in programs, listening sockets and killing a process tree.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vel/platform/process_table.hpp"
#include "vel/testing/child_process.hpp"
#include "vel/testing/foreign_listener.hpp"
#include "vel/testing/support.hpp"

namespace vel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vel::testing::ChildProcess;
using vel::testing::ChildSpec;
using vel::testing::TempDir;

using vel::testing::eventually;

// The live processes whose parent is `parent`, read straight from /proc.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> out;
  // With an error code, a /proc that cannot be opened gives an empty list instead of an exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only a name made wholly of digits is a pid; /proc also holds entries such as "self" and
    // "meminfo".
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string line;
    // A process can end between the listing and this read; it is then skipped, not treated as an
    // error.
    if (!std::getline(in, line)) continue;
    // The command name stands in parentheses and may itself hold spaces or a ")", so the fields
    // are read from after the last one. "7 (a) b) S 3" leaves " S 3": state S, parent 3.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = '?';
    pid_t ppid = 0;
    std::istringstream(line.substr(close + 1)) >> state >> ppid;
    // Zombies are left out: the kill cases count the processes that are really running below a
    // parent.
    if (ppid == parent && state != 'Z') out.push_back(std::stoi(name));
  }
  return out;
}

// The running processes whose executable is `exe`.
std::vector<pid_t> running_with_exe(const fs::path& exe) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    // An executable that cannot be read is no value and never equals `exe`. The full path is
    // compared, so a program of the same name in another folder does not count.
    if (process_exe(pid) == exe && process_running(pid)) out.push_back(pid);
  }
  return out;
}

// A copy of a system program under another name, so that its processes carry that name.
fs::path program_copy(const TempDir& dir, const fs::path& program, const std::string& name) {
  // /proc shows an executable's path with symbolic links resolved. Without canonical(), a
  // temporary folder reached through a link would give a path that process_exe never returns, and
  // the waits on it would time out.
  const fs::path to = fs::canonical(dir.path()) / name;
  fs::copy_file(fs::canonical(program), to);
  fs::permissions(to, fs::perms::owner_all);
  return to;
}

// Throws on failure because the ASSERT macros return without a value and so cannot be used in a
// function that returns one. PATH is given so that the shell scripts find `sleep` by its bare
// name.
ChildProcess start(const fs::path& program, std::vector<std::string> args) {
  auto child = ChildProcess::spawn(ChildSpec{.program = program, .args = std::move(args), .env = {{"PATH", "/usr/bin:/bin"}}});
  if (!child) throw std::runtime_error("cannot start " + program.string() + ": " + child.error().display());
  return std::move(*child);
}

// A child that has exited and is not reaped yet: a zombie.
pid_t make_zombie() {
  // The child leaves through _exit, which runs none of the exit handlers and flushes none of the
  // buffers it copied from the test. It stays a zombie until the caller passes the pid to reap().
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  return pid;
}

// Blocks until the child has ended, so it must be a child of this process that is exiting or has
// been killed. Afterwards the kernel may give the pid to another process.
void reap(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// A forked copy of the test, killed and reaped when the case ends, passed or failed.
struct ForkedChild {
  // Takes over the pid: nothing else may reap it. Copies are ruled out because the second
  // destructor would signal a pid already reaped, which could by then belong to another process.
  explicit ForkedChild(pid_t p) : pid(p) {}
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;
  ~ForkedChild() {
    ::kill(pid, SIGKILL);
    // Comes after the SIGKILL: the forked child waits in an endless loop, so waiting for it first
    // would never return.
    reap(pid);
  }
  pid_t pid;
};

// Accepted are 2 to 4194304 in ASCII digits, with spaces, tabs, CR and LF dropped at both ends.
// Leading zeros do not mean octal, so "007" is 7. A vertical tab is not dropped, and a sign or
// anything between the digits refuses the whole text.
TEST(ParsePidText, TakesOnlyAPlainDecimalPidAboveOne) {
  const struct {
    const char* text;
    std::optional<pid_t> pid;
  } cases[] = {
      {"4242", 4242},
      {" 4242\r\n", 4242},
      {"\t2\n", 2},
      {"007", 7},
      {"4194304", 4'194'304},  // the largest pid_max
      {"4194305", std::nullopt},
      {"", std::nullopt},
      {" \r\n", std::nullopt},
      {"0", std::nullopt},
      {"1", std::nullopt},  // init
      {"-1", std::nullopt},  // kill(-1) would signal every process
      {"-4242", std::nullopt},  // a process group
      {"+4242", std::nullopt},
      {"42 42", std::nullopt},
      {"12a", std::nullopt},
      {"0x10", std::nullopt},
      {"99999999999999999999", std::nullopt},  // beyond 64 bits
      {"4294967338", std::nullopt},           // 2^32 + 42: wraps to 42 in 32 bits
      {"\xef\xbc\x94\xef\xbc\x92", std::nullopt},  // "４２" in full-width digits
      {"42\v", std::nullopt},
  };
  for (const auto& c : cases) {
    // PrintToString quotes and escapes the text, so the cases that differ only in control
    // characters can be told apart in a failure message.
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(parse_pid_text(c.text), c.pid);
  }
}

TEST(ProcessRunning, ALiveProcessOnlyNotAZombieOrAGonePid) {
  EXPECT_TRUE(process_running(::getpid()));
  const pid_t zombie = make_zombie();
  // fork() can return before the child has exited, so the zombie state is waited for. Until it is
  // reaped its pid cannot be reused, which keeps these checks on the same process.
  ASSERT_TRUE(eventually([&] { return !process_running(zombie); }));
  EXPECT_EQ(::kill(zombie, 0), 0) << "a zombie still answers kill(pid, 0)";
  reap(zombie);
  EXPECT_FALSE(process_running(zombie));
  for (const pid_t pid : {0, -1, kMaxPid + 1}) EXPECT_FALSE(process_running(pid)) << pid;
}

TEST(ProcessStat, ReadsPastACommandNameWithParenthesesAndSpaces) {
  // The kernel shows the name in parentheses as it is: "(a) Z 1 2 (b)" must not be read as
  // a zombie, nor shift the fields after it.
  TempDir dir;
  // The name has 11 characters, within the 15 the kernel keeps of a command name, so all of it
  // shows up in stat. A reader that stopped at the first ")" would take Z for the state and 1 for
  // the parent.
  const fs::path odd = program_copy(dir, "/bin/sleep", "a) Z 1 2 (b");
  ChildProcess child = start(odd, {"60"});
  const pid_t self = ::getpid();
  // Until the new program has been loaded, the pid may still show this test's own executable.
  ASSERT_TRUE(eventually([&] { return process_exe(child.pid()) == odd; }));
  EXPECT_TRUE(process_running(child.pid()));
  const auto started = process_start_time(child.pid());
  const auto self_started = process_start_time(self);
  ASSERT_TRUE(started.has_value());
  ASSERT_TRUE(self_started.has_value());
  // Not "greater": /proc counts start times in clock ticks, and two processes started within one
  // tick read the same.
  EXPECT_GE(*started, *self_started) << "a child starts after its parent";
  EXPECT_EQ(process_start_time(child.pid()), started) << "the same process reads the same start time";
  child.kill();
  // There is no wait here: the process has to be gone from the table by the time kill() returns.
  EXPECT_EQ(process_start_time(child.pid()), std::nullopt);
  EXPECT_EQ(process_exe(child.pid()), std::nullopt);
}

TEST(ProcessExe, IsTheProgramTheProcessRuns) {
  TempDir dir;
  const fs::path copy = program_copy(dir, "/bin/sleep", "napper");
  ChildProcess child = start(copy, {"60"});
  ASSERT_TRUE(eventually([&] { return process_exe(child.pid()) == copy; }));
  // Linux lets the file of a running program be removed; the process runs on and its exe link gets
  // " (deleted)" added. process_exe hands that text on unchanged, so whoever compares its result
  // has to allow for the suffix, as is_gateway_process does for a replaced node.
  fs::remove(copy);
  EXPECT_EQ(process_exe(child.pid()), fs::path(copy.string() + " (deleted)"));
  EXPECT_EQ(process_exe(0), std::nullopt);
  EXPECT_EQ(process_exe(-1), std::nullopt);
}

TEST(IsGatewayProcess, NeedsANodeProgramAndTheGatewaysCommandLine) {
  // Stand-ins: a shell copied under the name in question, waiting in `sleep` with the
  // arguments in question after its script.
  const struct {
    // The file name must be exactly node or nodejs: "nodes" fails with arguments that pass under
    // "node", and so does "openclaw-gateway".
    const char* name;
    // The word "gateway" has to come after the openclaw script, though options may stand between
    // them, as in "--dev gateway". With the two swapped, or after another script, the process does
    // not count.
    std::vector<std::string> args;
    bool deleted;
    bool gateway;
  } cases[] = {
      {"node", {"/opt/oc/bin/openclaw.mjs", "gateway", "--port", "18789"}, false, true},
      {"nodejs", {"/opt/oc/bin/openclaw", "gateway", "--port", "18789"}, false, true},
      {"node", {"/opt/oc/bin/openclaw", "--dev", "gateway"}, false, true},
      {"node", {"/opt/oc/bin/openclaw.mjs", "gateway"}, true, true},  // node replaced on disk since
      {"node", {"/opt/oc/bin/openclaw.mjs", "plugins", "list"}, false, false},
      {"node", {"gateway", "/opt/oc/bin/openclaw.mjs"}, false, false},
      {"node", {"/srv/server.js", "gateway"}, false, false},
      {"node", {}, false, false},
      {"openclaw-gateway", {"/opt/oc/bin/openclaw.mjs", "gateway"}, false, false},  // not node
      {"python3", {"/opt/oc/bin/openclaw.mjs", "gateway"}, false, false},
      {"nodes", {"/opt/oc/bin/openclaw.mjs", "gateway"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.args.empty() ? "" : " " + c.args.front()) + (c.deleted ? " (deleted)" : ""));
    TempDir dir;
    const fs::path program = program_copy(dir, "/bin/sh", c.name);
    // The shell takes what follows the script text as $0, $1 and so on and ignores it, but it all
    // stands in the command line that is read. The closing ":" keeps the shell from replacing
    // itself with `sleep` as its last command, which would change both the executable and the
    // arguments under test.
    std::vector<std::string> args = {"-c", "sleep 60; :"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildProcess child = start(program, args);
    ASSERT_TRUE(eventually([&] { return process_exe(child.pid()) == program; }));
    // Removed only now: the program had to be loaded from this file, and the wait above compares
    // with the path without the " (deleted)" suffix.
    if (c.deleted) fs::remove(program);
    EXPECT_EQ(is_gateway_process(child.pid()), c.gateway);
  }
  ChildProcess sleeper = start("/bin/sleep", {"60"});
  // The remaining checks are for processes that are plainly no gateway: another program, this test
  // itself, the pids that name no single process, and init.
  EXPECT_FALSE(is_gateway_process(sleeper.pid()));
  EXPECT_FALSE(is_gateway_process(::getpid()));
  for (const pid_t pid : {0, -1, 1}) EXPECT_FALSE(is_gateway_process(pid)) << pid;
}

// The command line as /proc/<pid>/cmdline holds it: each argument ended by a NUL.
std::string command_line(const std::vector<std::string>& args) {
  std::string text;
  // The NUL is added as a character, so the string keeps it and counts it in its length. An empty
  // argument gives a lone NUL: {"a", ""} becomes three bytes, which is how the padding after a
  // title is built below.
  for (const std::string& a : args) text += a + '\0';
  return text;
}

TEST(IsGatewayCommandLine, WithAPortAGatewayNotYetRetitledMustNameIt) {
  const std::vector<std::string> gateway = {"node", "/opt/oc/bin/openclaw.mjs", "gateway"};
  // Works on a copy, so each case adds its arguments to the same three words and leaves `gateway`
  // as it was.
  auto with = [&gateway](std::vector<std::string> more) {
    std::vector<std::string> args = gateway;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const struct {
    const char* label;
    std::vector<std::string> args;
    // No value means that any port will do. Otherwise the arguments after the script must name
    // this very number, as "--port N" or "--port=N". The number is compared whole: 187890 begins
    // with 18789 and still does not match.
    std::optional<std::uint16_t> port;
    bool gateway;
  } cases[] = {
      {"our port", with({"--port", "18789", "--bind", "loopback"}), 18789, true},
      {"our port, joined", with({"--port=18789"}), 18789, true},
      {"any port asked for", with({"--port", "18790"}), std::nullopt, true},
      {"another port", with({"--port", "18790"}), 18789, false},
      {"a longer number", with({"--port", "187890"}), 18789, false},
      {"no port", gateway, 18789, false},
      {"--port without a value", with({"--port"}), 18789, false},
      {"the port given to node, before the script", {"node", "--port", "18789", "/opt/oc/bin/openclaw.mjs", "gateway"},
       18789, false},
      {"another command with our port", {"node", "/opt/oc/bin/openclaw.mjs", "plugins", "list", "--port", "18789"}, 18789,
       false},
      // Retitled: the title names no port, and the arguments are gone under the padding.
      {"the title", {"openclaw-gateway", "", "", ""}, 18789, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(is_gateway_command_line(command_line(c.args), c.port), c.gateway);
  }
}

// Recorded on this kind of machine with listeners on 0.0.0.0:43001, 127.0.0.1:18789 and
// 0.0.0.0:2024, and one connection to 127.0.0.1:18789 (both of its ends).
constexpr std::string_view kProcNetTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode                    "
    "                                 \n"
    "   0: 00000000:A7F9 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 3272044 1 "
    "00000000d25ee309 100 0 0 10 0                   \n"
    "   1: 0100007F:4965 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 3272043 1 "
    "000000002f86e8f8 100 0 0 10 0                   \n"
    "   2: 00000000:07E8 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4152 1 "
    "000000008468fc03 100 0 0 10 0                      \n"
    "   3: 0100007F:E3B8 0100007F:4965 01 00000000:00000000 00:00000000 00000000     0        0 3272047 2 "
    "000000001503a504 20 0 0 10 -1                   \n"
    "   4: 0100007F:4965 0100007F:E3B8 01 00000000:00000000 00:00000000 00000000     0        0 3272048 1 "
    "000000003329ed4c 20 0 0 10 -1                   \n";

// The same moment's IPv6 table: listeners on [::]:43002 and [::1]:18789 and a connection to
// [::1]:18789.
constexpr std::string_view kProcNetTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000000000000:A7FA 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000     0        0 3272046 1 00000000ebcaeb80 100 0 0 10 0\n"
    "   1: 00000000000000000000000001000000:4965 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000     0        0 3272045 1 00000000be2f4f03 100 0 0 10 0\n"
    "   2: 00000000000000000000000001000000:4965 00000000000000000000000001000000:B5C6 01 00000000:00000000 "
    "00:00000000 00000000     0        0 3272050 1 00000000c0e5b089 20 0 0 10 -1\n"
    "   3: 00000000000000000000000001000000:B5C6 00000000000000000000000001000000:4965 01 00000000:00000000 "
    "00:00000000 00000000     0        0 3272049 2 0000000045e93652 20 0 0 10 -1\n";

TEST(ParseProcNetTcp, ListsTheListeningSocketsOfEachTable) {
  const struct {
    const char* label;
    std::string text;
    // Sets the width expected of an address, 8 hex digits or 32. A table read as the other kind
    // gives no listeners rather than wrong addresses.
    bool ipv6;
    // The fields are address, port, inode and uid, in the order of the rows. Where the uid is left
    // out, 0 is expected, as in the rows' own column.
    std::vector<TcpListener> expected;
  } cases[] = {
      {"tcp",
       std::string(kProcNetTcp),
       false,
       {{"0.0.0.0", 43001, 3272044}, {"127.0.0.1", 18789, 3272043}, {"0.0.0.0", 2024, 4152}}},
      {"tcp6", std::string(kProcNetTcp6), true, {{"::", 43002, 3272046}, {"::1", 18789, 3272045}}},
      // Each 32-bit word is in the machine's byte order: 192.168.1.20 and 2001:db8::a:5.
      {"other addresses",
       "header\n"
       "   0: 1401A8C0:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 77 1 0 100 0 0 10 0\n",
       false,
       {{"192.168.1.20", 8080, 77, 1000}}},
      {"other IPv6 addresses",
       "header\n"
       "   0: B80D0120000000000000000005000A00:0050 00000000000000000000000000000000:0000 0A 00000000:00000000 "
       "00:00000000 00000000     0        0 78 1 0 100 0 0 10 0\n",
       true,
       {{"2001:db8::a:5", 80, 78}}},
      {"the IPv4 table read as IPv6", std::string(kProcNetTcp), true, {}},
      {"the IPv6 table read as IPv4", std::string(kProcNetTcp6), false, {}},
      {"header only", "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n",
       false, {}},
      {"a listener row in the header's place",
       "   1: 0100007F:4965 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 3272043 1 0 100 0 0 10 0\n",
       false, {}},
      {"cut short and damaged rows",
       "header\n"
       "   1: 0100007F:4965 00000000:0000 0A 00000000:00000000\n"
       "   2: 0100007F:49 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 11 1 0 100 0 0 10 0\n"
       "   3: 0100007G:4965 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 12 1 0 100 0 0 10 0\n"
       "   4: 0100007F:4965 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 x13 1 0 100 0 0 10 0\n"
       "   5: 0100007F:4965 00000000:0000 0A 00000000:00000000 00:00000000 00000000    -1        0 15 1 0 100 0 0 10 0\n"
       "   6: 0100007F:4966 00000000:0000 0A 00000000:00000000 00:00000000 00000000 65534        0 14 1 0 100 0 0 10 0",
       false,
       {{"127.0.0.1", 18790, 14, 65534}}},
  };
  // The first line is skipped whatever it holds, even a good listener row. Damaged rows are
  // dropped one by one without ending the read: of the six in the last case only the sixth is
  // whole, and it counts though no newline ends it (0x4966 is 18790).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parse_proc_net_tcp(c.text, c.ipv6), c.expected);
  }
}

// A listening TCP socket, closed when it goes.
class Listener {
 public:
  // `address` "127.0.0.1", "0.0.0.0", "::1" or "::"; port 0: a free one.
  Listener(const std::string& address, std::uint16_t port) {
    const bool v6 = address.find(':') != std::string::npos;
    // Close-on-exec keeps the socket out of the programs that the tests start. A plain fork()
    // still copies it, which the ListenerPid cases rely on to move a socket to a child.
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    // Large enough for either kind of address, so one buffer serves bind and the read-back of the
    // port.
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (v6) {
      const int only = 1;  // so that an IPv4 socket can share the port
      ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(port);
      ::inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_port = htons(port);
      ::inet_pton(AF_INET, address.c_str(), &a->sin_addr);
      len = sizeof *a;
    }
    // A port already in use ends up here too, so a Listener that exists is one that listens.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd_, 4) != 0)
      throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
    // With port 0 the kernel picks the number at bind, and only getsockname tells which. The call
    // takes the size of the buffer in `len` and overwrites it, so it is set to the full size again
    // first.
    len = sizeof ss;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len);
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  }
  // Copies would close the same descriptor twice, and the second close could hit an unrelated file
  // that had been given the number since.
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() { close(); }
  std::uint16_t port() const { return port_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close() do nothing, so a test can close the socket early and leave the
    // destructor to run as usual.
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// The far end of our connection from 127.0.0.1:51000 to 127.0.0.1:18789 is the row whose local
// end is the port and whose remote end is us: the accepted socket, or (state 03) the listener's
// request while the handshake completes; our own end and other connections do not count.
TEST(PeerSocketUid, TheAccountOfTheSocketAtTheFarEnd) {
  const TcpEndpoint self{"127.0.0.1", 51000};  // C738
  const TcpEndpoint peer{"127.0.0.1", 18789};  // 4965
  const std::string head = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  const auto row = [](const char* local, const char* remote, const char* state, const char* uid) {
    // Lays out a row as the kernel does, with the uid set right in five columns. Only the two
    // ends, the state and the uid vary, as the lookup goes by the first three and answers with the
    // last.
    return fmt::format("   0: {} {} {} 00000000:00000000 00:00000000 00000000 {:>5}        0 91 1 0 100 0 0 10 0\n", local,
                       remote, state, uid);
  };
  const struct {
    const char* label;
    std::string text;
    // A connection over IPv4 to an IPv6 socket that takes both kinds stands in the IPv6 table,
    // with its ends written as ::ffff:127.0.0.1. It must still match the plain IPv4 endpoints
    // asked for.
    bool ipv6;
    // No value means that no row matched. It must stay apart from 0, which is root's uid and the
    // answer for the request still waiting at the listener.
    std::optional<std::uint32_t> expected;
  } cases[] = {
      {"accepted by another account", head + row("0100007F:4965", "0100007F:C738", "01", "65534"), false, 65534},
      {"still a request of the listener", head + row("0100007F:4965", "0100007F:C738", "03", "0"), false, 0},
      {"only our own end and the listener",
       head + row("0100007F:C738", "0100007F:4965", "01", "0") + row("0100007F:4965", "00000000:0000", "0A", "1000"),
       false, std::nullopt},
      {"another connection to the port", head + row("0100007F:4965", "0100007F:C739", "01", "1000"), false,
       std::nullopt},
      {"accepted by a dual-stack listener",
       head + row("0000000000000000FFFF00000100007F:4965", "0000000000000000FFFF00000100007F:C738", "01", "1000"), true,
       1000},
      {"header only", head, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(peer_socket_uid(c.text, c.ipv6, self, peer), c.expected);
  }
}

TEST(ListenerPid, FindsTheProcessThatHoldsTheListeningSocket) {
  // Sockets on one port, held by this process or by a forked child; who listener_pid names
  // for loopback only and for any address.
  enum Who { none, self, child };
  struct Socket {
    const char* address;
    Who holder;
  };
  const struct {
    const char* label;
    std::vector<Socket> sockets;
    Who loopback;
    Who any;
  } cases[] = {
      {"127.0.0.1", {{"127.0.0.1", self}}, self, self},
      {"::1", {{"::1", self}}, self, self},
      {"0.0.0.0 is not loopback", {{"0.0.0.0", self}}, none, self},
      {":: is not loopback", {{"::", self}}, none, self},
      {"IPv4 first, whoever has the lower pid", {{"127.0.0.1", child}, {"::1", self}}, child, child},
      {"::1 over 0.0.0.0 on loopback only", {{"0.0.0.0", self}, {"::1", child}}, child, self},
      {"127.0.0.1 over ::", {{"::", child}, {"127.0.0.1", self}}, self, self},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::unique_ptr<Listener>> listeners;
    std::uint16_t port = 0;
    for (const Socket& s : c.sockets) {
      // The first socket asks for port 0 and gets a free one; the ones after it bind to that same
      // number on another address.
      listeners.push_back(std::make_unique<Listener>(s.address, port));
      port = listeners.back()->port();
    }
    // After the fork both processes hold every socket. Each then closes the ones meant for the
    // other, so that every socket has a single holder for listener_pid to find.
    const pid_t forked = ::fork();
    if (forked == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test, however it ends
      for (std::size_t i = 0; i < listeners.size(); ++i)
        if (c.sockets[i].holder != child) listeners[i]->close();
      // pause() returns after a handled signal, hence the loop. The child must not get past this
      // point, or it would run the rest of the tests a second time.
      for (;;) ::pause();
    }
    ASSERT_GT(forked, 0);
    // Must come after the check above: a failed fork gives -1, and the guard's kill(-1) would
    // signal every process it may.
    const ForkedChild forked_guard(forked);
    for (std::size_t i = 0; i < listeners.size(); ++i)
      if (c.sockets[i].holder == child) listeners[i]->close();
    const auto pid_of = [&](Who w) -> std::optional<pid_t> {
      if (w == none) return std::nullopt;
      return w == self ? ::getpid() : forked;
    };
    // The child closes its copies of our sockets right after the fork.
    ASSERT_TRUE(eventually([&] { return listener_pid(port, true) == pid_of(c.any); }));
    EXPECT_EQ(listener_pid(port, false), pid_of(c.loopback));
  }
}

TEST(ListenerPid, NoneWhenNothingListens) {
  Listener l("127.0.0.1", 0);
  // Kept before the close. The kernel had just handed this number out as free, so once our socket
  // is gone nothing is expected to listen there.
  const std::uint16_t port = l.port();
  l.close();
  EXPECT_EQ(listener_pid(port, true), std::nullopt);
}

TEST(PortListeners, NameTheAccountOfTheSocketAndOfItsProcess) {
  // Only root can drop to another account. The skip leaves the whole case, so the check of our own
  // two sockets further down is left out with it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the listener of another account is a child dropped to uid 65534";
  using Order = vel::testing::ForeignListener::Order;
  const uid_t other = vel::testing::ForeignListener::kUid;
  const struct {
    const char* label;
    Order order;
    // A socket keeps the uid it was made under, whatever its holder becomes. Made as root and then
    // held by a process dropped to 65534, it reads 0 while its process reads 65534, so the two
    // uids are reported apart.
    std::uint32_t socket_uid;
  } cases[] = {
      {"made and held by the other account", Order::drop_then_bind, other},
      {"made by us, held by the other account", Order::bind_then_drop, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    vel::testing::ForeignListener foreign({.order = c.order});
    const auto listeners = port_listeners(foreign.port());
    ASSERT_EQ(listeners.size(), 1u);
    EXPECT_EQ(listeners[0].socket.address, "127.0.0.1");
    EXPECT_EQ(listeners[0].socket.uid, c.socket_uid);
    // Its process shows only with the rights to look into another account's processes (the
    // same rights that let its program be read).
    const auto seen = process_exe(foreign.pid()).has_value() ? std::optional(foreign.pid()) : std::nullopt;
    // Without those rights the socket is still listed with its own uid, but has no pid and no
    // process uid, and listener_pid finds nobody.
    EXPECT_EQ(listeners[0].pid, seen);
    EXPECT_EQ(listeners[0].process_uid, seen ? std::optional(other) : std::nullopt);
    EXPECT_EQ(listener_pid(foreign.port(), false), seen);
  }
  // Our own socket, beside an IPv6 one on the same port.
  Listener v4("127.0.0.1", 0);
  // Can share the number with the IPv4 socket because Listener makes its IPv6 sockets IPv6-only.
  // The result is expected with IPv4 first.
  Listener v6("::1", v4.port());
  const auto ours = port_listeners(v4.port());
  ASSERT_EQ(ours.size(), 2u);
  for (const PortListener& l : ours) {
    EXPECT_EQ(l.socket.uid, ::geteuid()) << l;
    EXPECT_EQ(l.pid, ::getpid()) << l;
    EXPECT_EQ(l.process_uid, ::geteuid()) << l;
  }
  EXPECT_EQ(ours[0].socket.address, "127.0.0.1");
  EXPECT_EQ(ours[1].socket.address, "::1");
}

TEST(KillProcessTree, LeavesAProcessAloneWhoseStartTimeDiffers) {
  // `wait` keeps the shell alive as the parent of one sleeper, so there is a process below it that
  // the refused kill must spare as well.
  ChildProcess child = start("/bin/sh", {"-c", "sleep 60 & wait"});
  std::vector<pid_t> below;
  // `below` is filled anew on each try, so after the wait it holds the one child that was counted.
  ASSERT_TRUE(eventually([&] { return (below = children_of(child.pid())).size() == 1; }));
  const auto started = process_start_time(child.pid());
  ASSERT_TRUE(started.has_value());
  kill_process_tree(child.pid(), *started + 1);  // as if the pid had been recorded for an earlier process
  // Signals take effect a little later; without this pause the checks could pass before a wrongly
  // sent kill had shown.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(process_running(child.pid()));
  EXPECT_TRUE(process_running(below[0]));
  // The same pid with its true start time is killed along with its child, so the time alone held
  // the first call back.
  kill_process_tree(child.pid(), *started);
  EXPECT_TRUE(eventually([&] { return !process_running(child.pid()) && !process_running(below[0]); }));
}

TEST(KillProcessTree, KillsTheProcessAndEveryProcessBelowIt) {
  const struct {
    const char* script;
    // Direct children only. In the second script these are the subshell and one sleeper, with two
    // more sleepers below the subshell: 1 + 2 + 2 makes a tree of five pids.
    std::size_t children;
    std::size_t grandchildren;
  } cases[] = {
      {"sleep 60 & sleep 60 & wait", 2, 0},
      {"(sleep 60 & sleep 60 & wait) & sleep 60 & wait", 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // Started by this test like the root, but not below it, so it shows that the kill goes down
    // from the given pid and not to its siblings.
    ChildProcess bystander = start("/bin/sleep", {"60"});
    ChildProcess root = start("/bin/sh", {"-c", c.script});
    std::vector<pid_t> tree;
    ASSERT_TRUE(eventually([&] {
      // Started over on each try, so pids from a half-built tree do not stay in the list that is
      // checked after the kill.
      tree = {root.pid()};
      std::size_t grandchildren = 0;
      const auto children = children_of(root.pid());
      for (const pid_t p : children) {
        tree.push_back(p);
        for (const pid_t g : children_of(p)) {
          tree.push_back(g);
          ++grandchildren;
        }
      }
      return children.size() == c.children && grandchildren == c.grandchildren;
    }));
    kill_process_tree(root.pid());
    // The pids were noted before the kill because, once their parent is dead, the orphans get a
    // new parent and children_of(root) no longer finds them.
    for (const pid_t p : tree) EXPECT_TRUE(eventually([&] { return !process_running(p); })) << p;
    EXPECT_TRUE(process_running(bystander.pid()));
  }
}

TEST(KillProcessTree, MissesNoChildOfAParentThatKeepsForking) {
  // The shell starts sleepers as fast as it can while the tree is walked: a child started
  // between the walk and the kill would be left to init.
  TempDir dir;
  // The copy's own path is what finds the sleepers later: one that was missed would have lost its
  // parent, and only its executable would still tell it from other processes.
  const fs::path sleeper = program_copy(dir, "/bin/sleep", "forked-sleeper");
  // The sleeper's path is passed after the script and so becomes "$0". The limit of 3000 stops the
  // loop if the kill never comes.
  ChildProcess root = start("/bin/sh", {"-c", "i=0; while [ $i -lt 3000 ]; do \"$0\" 60 & i=$((i+1)); done; wait",
                                        sleeper.string()});
  // With 50 running, the shell is well inside its loop of 3000, so the kill comes while new
  // children are still being started.
  ASSERT_TRUE(eventually([&] { return running_with_exe(sleeper).size() >= 50; }));
  kill_process_tree(root.pid());
  EXPECT_TRUE(eventually([&] { return running_with_exe(sleeper).empty(); }))
      << running_with_exe(sleeper).size() << " sleepers are left";
  EXPECT_TRUE(eventually([&] { return !process_running(root.pid()); }));
}

TEST(KillProcessTree, NeverSignalsAGroupOrThisProcess) {
  ChildProcess leader = start("/bin/sleep", {"60"});  // leads its own process group
  // kill() takes a negative pid as a process group. The sleeper leads a group of its own, so
  // passing its negated pid on would end it; the call has to refuse it instead.
  kill_process_tree(-leader.pid());
  // The sleeper is a child of this process, so walking down from our own pid would reach it too.
  // That it is still running below covers both calls.
  kill_process_tree(::getpid());
  EXPECT_TRUE(process_running(leader.pid()));
  EXPECT_TRUE(process_running(::getpid()));
}

}  // namespace
}  // namespace vel::platform
