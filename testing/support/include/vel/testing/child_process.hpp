#pragma once

// The one way tests start a child process: a program in its own process group, its output in
// files, a watchdog that ends it with the test program, and the helpers that wait for it.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vel/client/error.hpp"

namespace vel::testing {

// What to start: a program by absolute path with an argument vector (never through a shell)
// and exactly the environment given here, nothing inherited.
struct ChildSpec {
  std::filesystem::path program;
  std::vector<std::string> args;  // argv[1..]; argv[0] is the program path
  std::vector<std::pair<std::string, std::string>> env;
  std::filesystem::path cwd;          // empty: the caller's
  std::filesystem::path stdin_path;   // read from; empty: /dev/null
  std::filesystem::path stdout_path;  // appended to; empty: /dev/null
  std::filesystem::path stderr_path;  // appended to; empty: /dev/null
  // A small watchdog process kills the child's process group when this test program dies
  // in any way (a crash, SIGKILL from CTest's timeout), so no peer outlives its test.
  bool kill_with_parent = true;
  // With kill_with_parent: the watchdog also removes this folder after killing the group,
  // so a crashed test leaves no scratch state behind.
  std::filesystem::path remove_with_parent;
};

// How a child ended, as waitpid told it.
struct ExitStatus {
  int code = -1;    // exit code when it exited
  int signal = 0;   // the signal that ended it, 0 when it exited
  bool exited() const { return signal == 0; }
  bool operator==(const ExitStatus&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ExitStatus& s);

// A started child in its own process group (pgid == pid). The destructor kills the group
// with SIGKILL and reaps the child if it still runs.
class ChildProcess {
 public:
  static Result<ChildProcess> spawn(const ChildSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // True once poll(), wait_for(), terminate() or kill() has seen it end.
  bool ended() const { return status_.has_value(); }
  // Reaps without blocking; the status once the child has ended.
  std::optional<ExitStatus> poll();
  // Waits up to `limit` for the child to end.
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit);
  // SIGTERM to the child (with `whole_group`: to every process of its group), up to `grace`
  // for it to end, then SIGKILL to its whole group. Also kills what is left of the group
  // after a clean exit.
  ExitStatus terminate(std::chrono::milliseconds grace, bool whole_group = false);
  // SIGKILL to the whole group and reap.
  ExitStatus kill();

 private:
  ChildProcess(pid_t pid, pid_t watchdog, int watchdog_fd) : pid_(pid), watchdog_(watchdog), watchdog_fd_(watchdog_fd) {}
  void dismiss_watchdog();
  // Kills what is left of the group, reaps the child and keeps its status.
  ExitStatus reap();
  void release();

  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  pid_t watchdog_ = -1;
  int watchdog_fd_ = -1;
};

// A long-running program a test watches: standard output and error go to one file in
// `scratch`, read while it runs. When it goes, the whole group is asked to end (SIGTERM),
// then killed after a short grace.
class WatchedChild {
 public:
  // Throws when the program cannot be started.
  WatchedChild(ChildSpec spec, const std::filesystem::path& scratch);
  WatchedChild(WatchedChild&&) noexcept = default;
  WatchedChild& operator=(WatchedChild&&) noexcept = default;
  ~WatchedChild();

  ChildProcess& process() { return child_; }
  // Everything it printed so far.
  std::string output() const;
  // True once `text` shows in the output within `limit`.
  bool wait_output(std::string_view text, std::chrono::milliseconds limit) const;
  // The exit code (128 + signal when a signal ended it), or -1 while it runs after `limit`.
  int wait_exit(std::chrono::milliseconds limit);

 private:
  std::filesystem::path log_;  // before child_: spawning it names the file
  ChildProcess child_;
};

// The test program's own environment with `overrides` replacing or adding variables.
std::vector<std::pair<std::string, std::string>> inherited_env(
    const std::vector<std::pair<std::string, std::string>>& overrides = {});

// Sets `name` in `env`: its value replaced where it is, else added at the end.
void set_env(std::vector<std::pair<std::string, std::string>>& env, const std::string& name, const std::string& value);

// What a finished command printed.
struct CommandResult {
  ExitStatus status;
  bool timed_out = false;  // killed after the limit
  std::string out;
  std::string err;
  bool ok() const { return !timed_out && status.exited() && status.code == 0; }
};
std::ostream& operator<<(std::ostream& os, const CommandResult& r);

// Runs a program to its end (killed after `limit`) and returns its exit status and output.
// `scratch` holds the output files while it runs.
Result<CommandResult> run_command(ChildSpec spec, const std::filesystem::path& scratch,
                                  std::chrono::milliseconds limit);

// True while any process is left in process group `pgid` (zombies count as gone).
bool process_group_alive(pid_t pgid);
// True while `pid` exists and is not a zombie.
bool process_alive(pid_t pid);

}  // namespace vel::testing
