#include "vel/platform/program_runner.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vel/client/files.hpp"

extern char** environ;

namespace vel::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

std::optional<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Our environment with the call's changes: "NAME=value" texts.
std::vector<std::string> child_environment(const ProgramCall& call) {
  std::vector<std::pair<std::string, std::optional<std::string>>> changes = call.env;
  if (call.path) changes.emplace_back("PATH", *call.path);
  return environment_with(changes);
}

}  // namespace

std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool changed = false;
    for (const auto& [n, _] : changes) changed = changed || n == name;
    if (!changed) out.emplace_back(entry);
  }
  for (const auto& [name, value] : changes)
    if (value) out.push_back(name + "=" + *value);
  return out;
}

namespace {

std::string current_path() {
  const char* p = std::getenv("PATH");
  return p ? p : "";
}

// In the child, between fork and exec (only async-signal-safe calls): no descriptor of ours
// beyond the standard three survives the exec.
void mark_inherited_close_on_exec() {
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  const long max = ::sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (max > 0 && max < 65536 ? max : 65536); ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void exec_child(const std::string& program, char* const* argv, char* const* envp, const char* cwd,
                             int out, int err, int report) {
  const int null_in = ::open("/dev/null", O_RDONLY);
  if (null_in < 0 || ::dup2(null_in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
    const int e = errno;
    (void)!::write(report, &e, sizeof e);
    ::_exit(127);
  }
  mark_inherited_close_on_exec();
  if (cwd && ::chdir(cwd) != 0) {
    const int e = errno;
    (void)!::write(report, &e, sizeof e);
    ::_exit(127);
  }
  ::execve(program.c_str(), argv, envp);
  const int e = errno;
  (void)!::write(report, &e, sizeof e);
  ::_exit(127);
}

// A descriptor that becomes readable when the process `pid` (our child) has exited, without
// reaping it; none where the kernel has no pidfd, and the drain then asks waitid instead.
Fd exit_watch(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return Fd(static_cast<int>(fd));
  }
#endif
  return Fd();
}

// Whether our child `pid` has exited, leaving it to be reaped.
bool exited_unreaped(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

struct DrainLimits {
  std::optional<Clock::time_point> deadline;
  bool leave = false;  // at the deadline: stop reading at once, the program left running
  std::optional<std::size_t> cap;
  bool discard = false;  // read the streams and keep nothing of them
  std::chrono::milliseconds grace{0};
};

// How reading a child's output ended.
struct Drained {
  enum class Kind { finished, time_limit, output_limit, abandoned } kind = Kind::finished;
  int stream = 0;  // for output_limit: 0 standard output, 1 standard error
};

// Reads both streams until each is closed, or until the grace has passed since the program
// exited or was killed. Once the deadline has passed, kills the process group, or with
// `leave` stops reading at once. A stream past the cap gets the group killed too.
Drained drain(int out_fd, int err_fd, pid_t pid, int exit_fd, const DrainLimits& limits, ProgramOutput& result) {
  constexpr int kExitPollMs = 50;  // how often exits are looked for without a pidfd
  pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {exit_fd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = 2;
  Drained drained;
  // Set once the program has exited or been killed: when reading stops at the latest.
  std::optional<Clock::time_point> grace_end;
  const auto ended = [&] {
    grace_end = Clock::now() + limits.grace;
    fds[2].fd = -1;
  };
  const auto kill_group = [&] {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);  // should it have left its group before exec
    ended();
  };
  char buf[65536];
  while (open_streams > 0) {
    const auto now = Clock::now();
    if (grace_end && now >= *grace_end) break;
    if (!grace_end && limits.deadline && now >= *limits.deadline) {
      if (limits.leave) return Drained{Drained::Kind::abandoned};
      drained.kind = Drained::Kind::time_limit;
      kill_group();
      continue;
    }
    const std::optional<Clock::time_point> wake = grace_end ? grace_end : limits.deadline;
    int wait_ms = -1;
    if (wake) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - now).count();
      wait_ms = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    }
    if (!grace_end && exit_fd < 0) wait_ms = wait_ms < 0 ? kExitPollMs : std::min(wait_ms, kExitPollMs);
    const int ready = ::poll(fds, 3, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        std::size_t keep = static_cast<std::size_t>(n);
        if (limits.cap && sinks[i]->size() + keep > *limits.cap) {
          keep = *limits.cap - std::min(*limits.cap, sinks[i]->size());
          if (drained.kind == Drained::Kind::finished) {
            drained = Drained{Drained::Kind::output_limit, i};
            kill_group();
          }
        }
        if (!limits.discard) sinks[i]->append(buf, keep);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;  // closed: poll skips negative descriptors
        --open_streams;
      }
    }
    if (!grace_end && (exit_fd >= 0 ? fds[2].revents != 0 : exited_unreaped(pid))) ended();
  }
  return drained;
}

void reap(pid_t pid, int* status = nullptr) {
  int ignored = 0;
  while (::waitpid(pid, status ? status : &ignored, 0) < 0 && errno == EINTR) {
  }
}

// A program left running past its time limit: a thread of its own keeps reading its output
// (so it never blocks on a full pipe or dies of a closed one), drops it, and collects its exit.
// Nothing is kept: the program may go on printing for as long as it runs.
void leave_to_finish(pid_t pid, Fd out, Fd err, Fd exit, std::chrono::milliseconds grace) {
  std::thread([pid, out = std::move(out), err = std::move(err), exit = std::move(exit), grace] {
    ProgramOutput dropped;
    (void)drain(out.get(), err.get(), pid, exit.get(), DrainLimits{.discard = true, .grace = grace}, dropped);
    reap(pid);
  }).detach();
}

// What the child needs, made before the fork: after it, in a threaded program, the child may
// only make async-signal-safe calls.
struct Prepared {
  std::string exe;
  std::vector<std::string> env_texts;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string cwd;
  bool has_cwd = false;
};

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& argv0, const std::string& path) {
  if (argv0.empty()) return std::nullopt;
  if (argv0.find('/') != std::string::npos) return std::filesystem::path(argv0);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find(':', start);
    const std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::filesystem::path candidate = (dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir)) / argv0;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (end == std::string::npos) return std::nullopt;
    start = end + 1;
  }
}

namespace {

std::expected<Prepared, RunFailure> prepare(const ProgramCall& call) {
  const auto not_started = [](std::string text) {
    return std::unexpected(RunFailure{RunFailure::Kind::not_started, std::move(text)});
  };
  if (call.argv.empty()) return not_started("no program to run");
  const auto program = find_program(call.argv[0], call.path ? *call.path : current_path());
  if (!program) return not_started(os_error_text(ENOENT));
  Prepared p;
  p.exe = program->string();
  p.env_texts = child_environment(call);
  for (const std::string& a : call.argv) p.argv.push_back(const_cast<char*>(a.c_str()));
  p.argv.push_back(nullptr);
  for (std::string& e : p.env_texts) p.envp.push_back(e.data());
  p.envp.push_back(nullptr);
  p.has_cwd = call.cwd.has_value();
  if (call.cwd) p.cwd = call.cwd->string();
  return p;
}

// The errno the child reported before its exec, or 0 when the exec closed the report pipe.
int read_child_errno(int fd) {
  int child_errno = 0;
  ssize_t got = 0;
  do {
    got = ::read(fd, &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof child_errno) ? child_errno : 0;
}

}  // namespace

std::string limit_text(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  if (ms != 0 && ms % 60'000 == 0) return std::to_string(ms / 60'000) + " min";
  if (ms != 0 && ms % 1'000 == 0) return std::to_string(ms / 1'000) + " s";
  return std::to_string(ms) + " ms";
}

std::expected<ProgramOutput, RunFailure> run_program(const ProgramCall& call) {
  auto prepared = prepare(call);
  if (!prepared) return std::unexpected(prepared.error());
  Prepared& p = *prepared;
  const auto not_started = [](int e) {
    return std::unexpected(RunFailure{RunFailure::Kind::not_started, os_error_text(e)});
  };

  auto out = make_pipe();
  auto err = make_pipe();
  auto report = make_pipe();  // the child's errno when it could not exec; closed by the exec
  if (!out || !err || !report) return not_started(errno);

  const pid_t pid = ::fork();
  if (pid < 0) return not_started(errno);
  if (pid == 0) {
    ::setpgid(0, 0);  // a process group of its own, which a time limit ends as a whole
    exec_child(p.exe, p.argv.data(), p.envp.data(), p.has_cwd ? p.cwd.c_str() : nullptr, out->write.get(),
               err->write.get(), report->write.get());
  }
  const auto deadline = call.time_limit ? std::optional(Clock::now() + *call.time_limit) : std::nullopt;
  out->write.reset();
  err->write.reset();
  report->write.reset();
  Fd exit = exit_watch(pid);

  const int child_errno = read_child_errno(report->read.get());
  ProgramOutput result;
  const DrainLimits limits{
      .deadline = deadline, .leave = call.leave_running, .cap = call.output_limit, .grace = call.drain_grace};
  const Drained drained =
      child_errno == 0 ? drain(out->read.get(), err->read.get(), pid, exit.get(), limits, result) : Drained{};
  const auto past_limit = [&] {
    return std::unexpected(
        RunFailure{RunFailure::Kind::time_limit, "did not finish within " + limit_text(*call.time_limit)});
  };
  if (drained.kind == Drained::Kind::abandoned) {
    leave_to_finish(pid, std::move(out->read), std::move(err->read), std::move(exit), call.drain_grace);
    return past_limit();
  }
  int status = 0;
  reap(pid, &status);
  if (child_errno != 0) return not_started(child_errno);
  if (drained.kind == Drained::Kind::time_limit) return past_limit();
  if (drained.kind == Drained::Kind::output_limit)
    return std::unexpected(RunFailure{RunFailure::Kind::output_limit,
                                      "printed more than " + std::to_string(call.output_limit) + " bytes on " +
                                          (drained.stream == 0 ? "standard output" : "standard error")});
  if (WIFEXITED(status)) result.status = static_cast<std::uint32_t>(WEXITSTATUS(status));
  else if (WIFSIGNALED(status)) result.status = 128U + static_cast<std::uint32_t>(WTERMSIG(status));
  return result;
}

std::expected<pid_t, RunFailure> start_detached(const ProgramCall& call, int output) {
  auto prepared = prepare(call);
  if (!prepared) return std::unexpected(prepared.error());
  Prepared& p = *prepared;
  const auto not_started = [](int e) {
    return std::unexpected(RunFailure{RunFailure::Kind::not_started, os_error_text(e)});
  };
  auto report = make_pipe();  // the program's errno should its exec fail
  auto handoff = make_pipe();  // the program's pid, from the intermediate child
  if (!report || !handoff) return not_started(errno);

  // Two forks: the intermediate child starts a session, forks the program and exits at once,
  // so the program is adopted by init (or the session's subreaper) and never becomes our zombie.
  const pid_t middle = ::fork();
  if (middle < 0) return not_started(errno);
  if (middle == 0) {
    ::setsid();
    const pid_t program = ::fork();
    if (program == 0) {
      const bool own = output == kOwnOutput;
      exec_child(p.exe, p.argv.data(), p.envp.data(), p.has_cwd ? p.cwd.c_str() : nullptr, own ? STDOUT_FILENO : output,
                 own ? STDERR_FILENO : output, report->write.get());
    }
    const pid_t sent = program < 0 ? -errno : program;
    (void)!::write(handoff->write.get(), &sent, sizeof sent);
    ::_exit(0);
  }
  report->write.reset();
  handoff->write.reset();
  pid_t program = 0;
  ssize_t got = 0;
  do {
    got = ::read(handoff->read.get(), &program, sizeof program);
  } while (got < 0 && errno == EINTR);
  reap(middle);
  if (got != static_cast<ssize_t>(sizeof program)) return not_started(EIO);
  if (program < 0) return not_started(-program);
  if (const int child_errno = read_child_errno(report->read.get()); child_errno != 0) return not_started(child_errno);
  return program;
}

}  // namespace vel::platform
