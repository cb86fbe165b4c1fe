#pragma once

// A listener of another account, for the checks that keep the gateway's tokens, its start and
// its stop to our own account: a forked child of the test (which must run as root) listening
// on 127.0.0.1 as uid and gid 65534 ("nobody"). It reports each connection it accepts on a
// pipe and, when asked to, answers one byte (so that a probe takes it for a live gateway), or
// runs another program that inherits the listening socket (one that looks like a gateway).
//
//   if (::geteuid() != 0) GTEST_SKIP() << "...";
//   ForeignListener other({.port = 0, .order = ForeignListener::Order::drop_then_bind});
//   ... point the code at other.port() ...
//   EXPECT_EQ(other.connections(), 0u);
//
// The child makes system calls only: the test program may have threads, and after a fork only
// async-signal-safe calls are sure to work.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vel::testing {

class ForeignListener {
 public:
  static constexpr uid_t kUid = 65534;
  enum class Order {
    drop_then_bind,  // the socket is made as 65534: its /proc/net/tcp row names that account
    bind_then_drop,  // the socket is made as root, then held by a process running as 65534
  };
  struct Options {
    std::uint16_t port = 0;  // 0: a free one
    Order order = Order::drop_then_bind;
    bool answer = true;  // read what comes, answer "H" and close; else hold the connection silently
    // When set, the child runs this program (an absolute path, then its arguments) once it
    // listens, instead of accepting: the program holds the socket and never accepts.
    std::vector<std::string> exec;
  };

  explicit ForeignListener(Options o) {
    // Built before the fork: the child must not allocate.
    std::vector<char*> argv;
    for (std::string& a : o.exec) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(fds[0]);
      serve(fds[1], o, argv.data(), parent);
    }
    ::close(fds[1]);
    report_ = fds[0];
    std::uint16_t port = 0;
    if (!read_exact(&port, sizeof port, 10'000)) {
      int status = 0;
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      ::close(report_);
      throw std::runtime_error("the listener of another account did not start (exit " +
                               std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
    }
    port_ = port;
    ::fcntl(report_, F_SETFL, O_NONBLOCK);
  }
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;
  ~ForeignListener() {
    ::kill(-pid_, SIGKILL);  // its group: with what the program it runs has started
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(report_);
  }

  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }

  // Connections accepted so far.
  std::size_t connections() {
    char buf[256];
    for (;;) {
      const ssize_t n = ::read(report_, buf, sizeof buf);
      if (n <= 0) break;
      accepted_ += static_cast<std::size_t>(n);
    }
    return accepted_;
  }

 private:
  [[noreturn]] static void serve(int report, const Options& o, char* const* argv, pid_t parent) {
    ::setpgid(0, 0);
    const auto drop = [] {
      return ::setgroups(0, nullptr) == 0 && ::setresgid(kUid, kUid, kUid) == 0 && ::setresuid(kUid, kUid, kUid) == 0;
    };
    if (o.order == Order::drop_then_bind && !drop()) ::_exit(10);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(o.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, SOMAXCONN) != 0) ::_exit(11);
    if (o.order == Order::bind_then_drop && !drop()) ::_exit(12);
    // A change of credentials clears the parent-death signal: set only now.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const std::uint16_t port = ntohs(a.sin_port);
    if (::write(report, &port, sizeof port) != sizeof port) ::_exit(13);
    if (argv[0]) {
      // Its output is not the test's: nothing it leaves behind keeps the test's pipes open.
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::execv(argv[0], argv);  // the socket has no close-on-exec: the program holds it
      ::_exit(14);
    }
    for (;;) {
      const int c = ::accept(fd, nullptr, nullptr);
      if (c < 0) continue;
      const char seen = 'c';
      (void)::write(report, &seen, 1);
      if (o.answer) {
        char buf[512];
        (void)::read(c, buf, sizeof buf);
        (void)::write(c, "H", 1);
        ::close(c);
      }
    }
  }

  bool read_exact(void* to, std::size_t size, int limit_ms) {
    auto* p = static_cast<char*>(to);
    while (size > 0) {
      pollfd pfd{report_, POLLIN, 0};
      if (::poll(&pfd, 1, limit_ms) <= 0) return false;
      const ssize_t n = ::read(report_, p, size);
      if (n <= 0) return false;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  pid_t pid_ = -1;
  int report_ = -1;
  std::uint16_t port_ = 0;
  std::size_t accepted_ = 0;
};

}  // namespace vel::testing
