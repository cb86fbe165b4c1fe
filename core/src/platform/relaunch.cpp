#include "vel/platform/relaunch.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vel/client/files.hpp"
#include "vel/platform/own_environment.hpp"
#include "vel/platform/process.hpp"

// Between fork and exec only async-signal-safe calls are made: everything the children need
// (paths, the argument vector, the environment, the process's start time) is prepared before
// the first fork.

namespace vel::platform {
namespace {

// Reads /proc/<pid>/stat into `buf` (no allocation); the byte count, or -1.
ssize_t read_stat(const char* stat_path, char* buf, std::size_t size) {
  const int fd = ::open(stat_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const ssize_t n = ::read(fd, buf, size - 1);
  ::close(fd);
  return n;
}

// The state letter and the start time (field 22) of a stat line; false when it is malformed.
bool parse_stat(const char* buf, ssize_t n, char& state, unsigned long long& start_time) {
  // The command name in parentheses may hold anything: fields are counted after its last ')'.
  ssize_t close_paren = -1;
  for (ssize_t i = 0; i < n; ++i)
    if (buf[i] == ')') close_paren = i;
  if (close_paren < 0 || close_paren + 2 >= n) return false;
  state = buf[close_paren + 2];
  int field = 3;  // the state is field 3
  ssize_t i = close_paren + 3;
  while (i < n && field < 22) {
    if (buf[i] == ' ') ++field;
    ++i;
  }
  if (field != 22) return false;
  unsigned long long v = 0;
  bool digits = false;
  for (; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) {
    v = v * 10 + static_cast<unsigned long long>(buf[i] - '0');
    digits = true;
  }
  start_time = v;
  return digits;
}

// The process is gone when its stat file is, when it is a zombie, or when its pid now names
// another process (a different start time).
bool process_gone(const char* stat_path, unsigned long long start_time) {
  char buf[1024];
  const ssize_t n = read_stat(stat_path, buf, sizeof buf);
  if (n <= 0) return true;
  char state = 0;
  unsigned long long now_start = 0;
  if (!parse_stat(buf, n, state, now_start)) return true;
  return state == 'Z' || state == 'X' || now_start != start_time;
}

void sleep_ms(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1'000'000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void close_inherited_descriptors(int max_fd) {
  if (::close_range(3, ~0U, 0) == 0) return;
  for (int fd = 3; fd < max_fd; ++fd) ::close(fd);
}

[[noreturn]] void run_relauncher(const char* exe, char* const argv[], char* const envp[], const char* stat_path,
                                 std::optional<unsigned long long> start_time, long max_wait_ms, long poll_ms,
                                 int max_fd) {
  close_inherited_descriptors(max_fd);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  if (start_time) {
    for (long waited = 0; waited < max_wait_ms && !process_gone(stat_path, *start_time); waited += poll_ms)
      sleep_ms(poll_ms);
  }
  ::execve(exe, argv, envp);
  ::_exit(127);
}

}  // namespace

VoidResult spawn_relauncher(const RelaunchOptions& opts) {
  const pid_t target = opts.wait_for > 0 ? opts.wait_for : ::getpid();
  const std::string exe = opts.exe.string();
  std::string arg0 = exe;
  char* const argv[] = {arg0.data(), nullptr};
  // The environment the user gave us: started again, the program sets its own variables anew,
  // and counts as the user's only what the user set.
  std::vector<std::string> env_texts = user_environment();
  std::vector<char*> envp;
  for (std::string& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string stat_path = "/proc/" + std::to_string(target) + "/stat";
  std::optional<unsigned long long> start_time;
  {
    char buf[1024];
    const ssize_t n = read_stat(stat_path.c_str(), buf, sizeof buf);
    char state = 0;
    unsigned long long t = 0;
    if (n > 0 && parse_stat(buf, n, state, t)) start_time = t;
  }
  const long max_wait_ms = static_cast<long>(opts.max_wait.count());
  const long poll_ms = std::max(1L, static_cast<long>(opts.poll_interval.count()));
  const long open_max = ::sysconf(_SC_OPEN_MAX);
  const int max_fd = static_cast<int>(std::clamp(open_max, 256L, 65'536L));

  // The child reports a failure to detach as its errno on this pipe; success closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0)
    return fail(CoreError::internal("spawn relauncher: " + os_error_text(errno)));

  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return fail(CoreError::internal("spawn relauncher: " + os_error_text(err)));
  }
  if (child == 0) {
    ::close(report[0]);
    int err = 0;
    if (::setsid() < 0) {
      err = errno;
    } else {
      const pid_t grandchild = ::fork();
      if (grandchild == 0) {
        ::close(report[1]);
        run_relauncher(exe.c_str(), argv, envp.data(), stat_path.c_str(), start_time, max_wait_ms, poll_ms, max_fd);
      }
      if (grandchild < 0) err = errno;
    }
    if (err != 0) {
      (void)!::write(report[1], &err, sizeof err);
      ::_exit(1);
    }
    ::_exit(0);
  }

  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  do {
    n = ::read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err))
    return fail(CoreError::internal("relauncher failed: " + os_error_text(err)));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return fail(CoreError::internal("relauncher failed: the detaching child ended abnormally"));
  return {};
}

CoreError restart_this_program(std::chrono::milliseconds max_wait) {
  auto exe = current_exe();
  if (!exe) return exe.error();
  // A program removed under us (rather than replaced by an update): say so now, while we can
  // still answer, instead of letting the relauncher fail unseen.
  if (::access(exe->c_str(), X_OK) != 0) return CoreError::internal("current_exe: " + os_error_text(errno));
  auto started = spawn_relauncher(RelaunchOptions{.exe = *exe, .max_wait = max_wait});
  if (!started) return started.error();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace vel::platform
