/*
 * Starts programs with fork and execve, each in its own process group, and collects how they
 * ended. ChildProcess::spawn prepares descriptors and strings before the fork, learns over a pipe
 * whether execve worked, and on request forks a second process, the watchdog, which kills the
 * group when the test program disappears. A started child's end goes through reap(), which kills
 * what is left of the group, collects the leader's status and dismisses the watchdog. WatchedChild
 * and run_command build on this with output files in a scratch folder, while the liveness checks
 * read /proc.
 */
#include "vel/testing/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

extern char** environ;

#ifndef CLOSE_RANGE_CLOEXEC
// For headers that lack the flag. It makes close_range mark descriptors close-on-exec instead of
// closing them, so exec_child can still write to its report pipe when execve fails.
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace vel::testing {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int e) { return std::strerror(e); }

// Moves a descriptor to 3 or above, so that setting up fds 0–2 in the child cannot clobber it
// (the test program may run with a closed standard input).
int raise_fd(int fd) {
  // A failed open passes through as a negative value, so spawn can check all its descriptors in
  // one place.
  if (fd < 0 || fd >= 3) return fd;
  int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return high;
}

// An empty path discards the output. O_APPEND lets standard output and standard error name the
// same file, as spawn_watched does, without overwriting each other.
int open_output(const fs::path& p) {
  const char* path = p.empty() ? "/dev/null" : p.c_str();
  return raise_fd(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
}

// Resetting to -1 makes a second call harmless: spawn closes report[1] early and close_all meets
// it again.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

ExitStatus from_wait_status(int status) {
  // A child killed by SIGKILL becomes code -1 and signal 9; one that returns 3 from main becomes
  // code 3 and signal 0.
  if (WIFSIGNALED(status)) return ExitStatus{.code = -1, .signal = WTERMSIG(status)};
  return ExitStatus{.code = WEXITSTATUS(status), .signal = 0};
}

// Only async-signal-safe calls from here on: the test program has other threads.
[[noreturn]] void exec_child(char* const argv[], char* const envp[], const char* cwd, int in, int out, int err,
                             int report) {
  ::setpgid(0, 0);
  // Blocked and ignored signals survive execve, so both are reset here; otherwise the program
  // would inherit the state of the thread that forked.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  // Covers the standard signals 1 to 31. The action of SIGKILL and SIGSTOP cannot be changed.
  for (int sig = 1; sig < 32; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  }
  int e = 0;
  // dup2 clears close-on-exec on the copies, so 0, 1 and 2 survive execve while the originals, all
  // at 3 or above, do not.
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) e = errno;
  if (e == 0 && cwd && ::chdir(cwd) != 0) e = errno;
  if (e == 0) {
    // Nothing of the test program (listening sockets, pipes) leaks into the child.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(argv[0], argv, envp);
    // execve returns only when it fails. On success the report pipe closes by itself and the
    // parent reads end of file instead of an errno.
    e = errno;
  }
  [[maybe_unused]] auto n = ::write(report, &e, sizeof e);
  ::_exit(127);
}

// Waits for one byte ("dismissed") or end of file (the test program is gone), then kills the
// group in the second case. In its own process group so that a terminal's Ctrl-C aimed at
// the test does not take it down first.
[[noreturn]] void watchdog_main(int fd, pid_t pgid, char* const remove_argv[]) {
  ::setpgid(0, 0);
  // Closing every descriptor except fd, just below, also drops the inherited copy of the test
  // program's socket end. While that copy stayed open, read would never see end of file. raise_fd
  // has put fd at 3 or above, so fd - 1 cannot wrap around.
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGHUP, SIGQUIT, SIGTERM, SIGPIPE}) ::sigaction(sig, &ign, nullptr);
  ::close_range(0, static_cast<unsigned>(fd) - 1, 0);
  ::close_range(static_cast<unsigned>(fd) + 1, ~0U, 0);
  char c = 0;
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) ::_exit(0);
    // An interrupted read is retried; end of file and any other error both lead to the kill.
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  ::kill(-pgid, SIGKILL);
  // The folder goes only after the kill has been sent. rm replaces the watchdog and gets an empty
  // environment, hence the full path in remove_argv[0].
  if (remove_argv) {
    char* const no_env[] = {nullptr};
    ::execve(remove_argv[0], remove_argv, no_env);
  }
  ::_exit(0);
}

// Owns the strings behind the null-terminated pointer array that execve expects. Call finish()
// once, after the last string is added: a later change to `owned` could move the strings and leave
// the pointers dangling.
struct CStrings {
  std::vector<std::string> owned;
  std::vector<char*> ptrs;
  void finish() {
    for (auto& s : owned) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
};

// Reads /proc/<pid>/stat: state and process group, or nothing when the process is gone.
struct ProcStat {
  char state = '?';
  pid_t pgrp = -1;
};
std::optional<ProcStat> read_stat(const fs::path& stat_file) {
  std::ifstream in(stat_file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  // The command name in parentheses may itself contain spaces or ')', so parsing starts after the
  // last one: "42 (a) b) S 1 42" gives state S, parent 1 and group 42.
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  ProcStat s;
  pid_t ppid = 0;
  rest >> s.state >> ppid >> s.pgrp;
  if (!rest) return std::nullopt;
  return s;
}

// Z is a zombie and X is dead: neither runs code any more, though a zombie keeps its /proc entry
// until its parent collects it.
bool gone(char state) { return state == 'Z' || state == 'X'; }

}  // namespace

namespace {

// After SIGKILL to a group: its members end once the kernel has delivered the signal, which
// is not yet the case when kill() returns. Waits (bounded) until none is left running.
void await_group_end(pid_t pgid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (process_group_alive(pgid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const ExitStatus& s) {
  if (s.exited()) return os << "exit code " << s.code;
  return os << "killed by signal " << s.signal;
}

std::ostream& operator<<(std::ostream& os, const CommandResult& r) {
  os << r.status << (r.timed_out ? " (timed out)" : "") << "\n--- stdout\n" << r.out << "\n--- stderr\n" << r.err;
  return os;
}

Result<ChildProcess> ChildProcess::spawn(const ChildSpec& spec) {
  // execve does not search PATH, and a relative path would be resolved only after the child has
  // changed to spec.cwd.
  if (!spec.program.is_absolute()) return fail(CoreError::internal("program path must be absolute: " + spec.program.string()));
  // Both arrays are complete before the fork because the child must not allocate memory.
  CStrings argv;
  argv.owned.push_back(spec.program.string());
  argv.owned.insert(argv.owned.end(), spec.args.begin(), spec.args.end());
  argv.finish();
  CStrings envp;
  for (const auto& [k, v] : spec.env) envp.owned.push_back(k + "=" + v);
  envp.finish();
  const std::string cwd = spec.cwd.string();

  const char* in_path = spec.stdin_path.empty() ? "/dev/null" : spec.stdin_path.c_str();
  int in = raise_fd(::open(in_path, O_RDONLY | O_CLOEXEC));
  int out = open_output(spec.stdout_path);
  int err = open_output(spec.stderr_path);
  int report[2] = {-1, -1};
  // Close-on-exec on the write end is what turns a successful execve into end of file for the
  // parent. If pipe2 fails, both ends stay -1 and the check below reports it.
  if (::pipe2(report, O_CLOEXEC) == 0) {
    report[0] = raise_fd(report[0]);
    report[1] = raise_fd(report[1]);
  }
  auto close_all = [&] {
    close_fd(in);
    close_fd(out);
    close_fd(err);
    close_fd(report[0]);
    close_fd(report[1]);
  };
  if (in < 0 || out < 0 || err < 0 || report[0] < 0 || report[1] < 0) {
    int e = errno;
    close_all();
    return fail(CoreError::internal("cannot prepare the child's files: " + errno_text(e)));
  }

  pid_t pid = ::fork();
  if (pid < 0) {
    int e = errno;
    close_all();
    return fail(CoreError::internal("fork failed: " + errno_text(e)));
  }
  if (pid == 0) exec_child(argv.ptrs.data(), envp.ptrs.data(), cwd.empty() ? nullptr : cwd.c_str(), in, out, err, report[1]);

  ::setpgid(pid, pid);  // also here, so the group exists before we ever signal it
  // The parent gives up its own write end first; while it was open, the read below could not reach
  // end of file.
  close_fd(report[1]);
  int child_errno = 0;
  ssize_t n = 0;
  do {
    n = ::read(report[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  close_all();
  // A complete errno means that execve or a step before it failed, so the child is exiting with
  // 127 and is collected here to leave no zombie. End of file, n == 0, means the program has been
  // started.
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return fail(CoreError::internal(fmt::format("cannot start {}: {}", spec.program.string(), errno_text(child_errno))));
  }

  pid_t watchdog = -1;
  int watchdog_fd = -1;
  // The watchdog keeps pair[0] and this process pair[1]. However the test program ends, the kernel
  // then closes pair[1] and the watchdog reads end of file. Close-on-exec keeps programs started
  // later from holding pair[1] open.
  if (spec.kill_with_parent) {
    CStrings remove;
    if (!spec.remove_with_parent.empty()) {
      remove.owned = {"/bin/rm", "-rf", "--", spec.remove_with_parent.string()};
      remove.finish();
    }
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
      pair[0] = raise_fd(pair[0]);
      pair[1] = raise_fd(pair[1]);
      watchdog = ::fork();
      if (watchdog == 0) watchdog_main(pair[0], pid, remove.ptrs.empty() ? nullptr : remove.ptrs.data());
      ::close(pair[0]);
      if (watchdog > 0) {
        watchdog_fd = pair[1];
      } else {
        ::close(pair[1]);
      }
    }
    // Also reached when socketpair failed, as watchdog is then still -1. The program is already
    // running by now, so it is killed and collected rather than left without its guard.
    if (watchdog <= 0) {
      ::kill(-pid, SIGKILL);
      int status = 0;
      ::waitpid(pid, &status, 0);
      return fail(CoreError::internal("cannot start the watchdog for " + spec.program.string()));
    }
  }
  return ChildProcess(pid, watchdog, watchdog_fd);
}

// The source is left with -1 in its ids, so its destructor neither signals nor waits for the child
// that moved here.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(std::exchange(other.status_, std::nullopt)),
      watchdog_(std::exchange(other.watchdog_, -1)),
      watchdog_fd_(std::exchange(other.watchdog_fd_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far is ended first; overwriting pid_ would leave it running with nobody to
    // collect it.
    release();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    watchdog_ = std::exchange(other.watchdog_, -1);
    watchdog_fd_ = std::exchange(other.watchdog_fd_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
  // Once a status is stored the child has been collected and its pid may belong to another
  // process, so it must not be signalled again.
  if (pid_ > 0 && !status_) kill();
  dismiss_watchdog();
  pid_ = -1;
}

void ChildProcess::dismiss_watchdog() {
  if (watchdog_fd_ >= 0) {
    char q = 'q';
    // The byte has to go before the close, because a bare end of file tells the watchdog to kill
    // the group. MSG_NOSIGNAL prevents a SIGPIPE if the watchdog is already gone.
    [[maybe_unused]] auto n = ::send(watchdog_fd_, &q, 1, MSG_NOSIGNAL);
    close_fd(watchdog_fd_);
  }
  if (watchdog_ > 0) {
    int status = 0;
    while (::waitpid(watchdog_, &status, 0) < 0 && errno == EINTR) {
    }
    // With both fields at -1 a second call does nothing, as when release() follows reap().
    watchdog_ = -1;
  }
}

std::optional<ExitStatus> ChildProcess::poll() {
  // Once the child has been collected, later calls repeat the stored status; a moved-from object
  // yields nothing.
  if (status_ || pid_ <= 0) return status_;
  // Look without reaping first: while the child is a zombie its pid (and so its group id)
  // cannot be reused, so killing what is left of the group is safe.
  siginfo_t info{};
  // WNOWAIT leaves the zombie in place for reap(). With WNOHANG, waitid also returns 0 when
  // nothing has ended, and si_pid then stays 0, hence the second test.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid_) {
    return std::nullopt;
  }
  return reap();
}

std::optional<ExitStatus> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Polling comes before the deadline check, so a limit of 0 still notices a child that has
    // ended.
    if (auto s = poll()) return s;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// SIGTERM goes to the leader alone or to the whole group. Either way, members left when the leader
// ends or the grace period runs out get SIGKILL from reap().
ExitStatus ChildProcess::terminate(std::chrono::milliseconds grace, bool whole_group) {
  if (auto s = poll()) return *s;
  ::kill(whole_group ? -pid_ : pid_, SIGTERM);
  if (auto s = wait_for(grace)) return *s;
  return kill();
}

ExitStatus ChildProcess::kill() {
  // A child that has already ended keeps its own exit status instead of being reported as killed
  // by signal 9.
  if (auto s = poll()) return *s;
  return reap();
}

// From poll() the leader is already a zombie, so SIGKILL reaches only the other members and leaves
// its status unchanged; from kill() it ends the leader too. The signal must precede waitpid, which
// frees the pid for reuse. The watchdog is dismissed last, so the group stays guarded until then.
ExitStatus ChildProcess::reap() {
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  await_group_end(pid_);
  status_ = from_wait_status(status);
  dismiss_watchdog();
  return *status_;
}

void set_env(std::vector<std::pair<std::string, std::string>>& env, const std::string& name, const std::string& value) {
  for (auto& [k, v] : env) {
    if (k == name) {
      v = value;
      return;
    }
  }
  env.emplace_back(name, value);
}

std::vector<std::pair<std::string, std::string>> inherited_env(
    const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::pair<std::string, std::string>> env;
  for (char** e = environ; *e; ++e) {
    std::string_view var(*e);
    const auto eq = var.find('=');
    if (eq == std::string_view::npos) continue;
    // Only the first '=' separates: "A=b=c" gives the name A and the value "b=c".
    std::string name(var.substr(0, eq));
    bool replaced = false;
    for (const auto& [k, v] : overrides) replaced = replaced || k == name;
    if (!replaced) env.emplace_back(std::move(name), std::string(var.substr(eq + 1)));
  }
  // Inherited entries with an overridden name were dropped above, so the child does not see both
  // the old and the new value.
  env.insert(env.end(), overrides.begin(), overrides.end());
  return env;
}

namespace {

ChildProcess spawn_watched(ChildSpec spec, const fs::path& scratch, fs::path& log) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  fs::create_directories(scratch, ec);
  // The process id and counter give each child its own log, such as watched-1234-0.log. An old
  // file of that name is removed because spawn opens its outputs for appending.
  log = scratch / fmt::format("watched-{}-{}.log", ::getpid(), counter.fetch_add(1));
  fs::remove(log, ec);
  spec.stdout_path = log;
  spec.stderr_path = log;
  auto child = ChildProcess::spawn(spec);
  if (!child) throw std::runtime_error(child.error().display());
  return std::move(*child);
}

}  // namespace

// spawn_watched fills log_ while child_ is being initialised, so log_ must be declared before
// child_ in the class.
WatchedChild::WatchedChild(ChildSpec spec, const fs::path& scratch)
    : child_(spawn_watched(std::move(spec), scratch, log_)) {}

WatchedChild::~WatchedChild() {
  if (child_.pid() > 0) child_.terminate(std::chrono::milliseconds(300), /*whole_group=*/true);
}

std::string WatchedChild::output() const {
  std::ifstream in(log_, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool WatchedChild::wait_output(std::string_view text, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The whole log is read again on each try, so text that arrived in two separate writes is
    // still found.
    if (output().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int WatchedChild::wait_exit(std::chrono::milliseconds limit) {
  auto s = child_.wait_for(limit);
  // -1 means still running at the limit. A signal is reported as shells do: SIGKILL gives 128 + 9
  // = 137.
  if (!s) return -1;
  return s->exited() ? s->code : 128 + s->signal;
}

Result<CommandResult> run_command(ChildSpec spec, const fs::path& scratch, std::chrono::milliseconds limit) {
  static std::atomic<unsigned> counter{0};
  const auto stem = scratch / fmt::format("cmd-{}-{}", ::getpid(), counter.fetch_add(1));
  spec.stdout_path = stem.string() + ".out";
  spec.stderr_path = stem.string() + ".err";
  std::error_code ec;
  fs::create_directories(scratch, ec);
  fs::remove(spec.stdout_path, ec);
  fs::remove(spec.stderr_path, ec);

  auto child = ChildProcess::spawn(spec);
  if (!child) return fail(child.error());
  CommandResult r;
  if (auto s = child->wait_for(limit)) {
    r.status = *s;
  } else {
    r.timed_out = true;
    // timed_out stays true even if the child ends by itself just before kill() looks; the status
    // is then its own.
    r.status = child->kill();
  }
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  // Read only after the child has been collected and its group killed, so output from its
  // background processes is included.
  r.out = slurp(spec.stdout_path);
  r.err = slurp(spec.stderr_path);
  fs::remove(spec.stdout_path, ec);
  fs::remove(spec.stderr_path, ec);
  return r;
}

bool process_alive(pid_t pid) {
  auto s = read_stat(fs::path("/proc") / std::to_string(pid) / "stat");
  // A zombie counts as ended here, whereas kill(pid, 0) would still succeed for it.
  return s && !gone(s->state);
}

bool process_group_alive(pid_t pgid) {
  std::error_code ec;
  // If /proc cannot be opened, the iterator is empty and the answer is false.
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    // Only all-digit names are processes; entries such as self or meminfo are skipped. A process
    // that ends between the listing and the read yields no stat and is passed over.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto s = read_stat(entry.path() / "stat");
    if (s && s->pgrp == pgid && !gone(s->state)) return true;
  }
  return false;
}

}  // namespace vel::testing
