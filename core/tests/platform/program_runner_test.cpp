// The command runner on real programs: output of both streams, exit codes, the child's PATH,
// environment and folder, the descriptors it gets, the time limit and the output cap, streams
// held open by what a program started, programs started detached, and the program's own path
// once its file has been replaced.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <csignal>
#include <cerrno>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vel/platform/process.hpp"
#include "vel/platform/program_runner.hpp"
#include "vel/testing/support.hpp"

namespace {

using vel::platform::ProgramOutput;
using vel::platform::ProgramCall;
using vel::platform::RunFailure;
using vel::platform::run_program;

// A process that is there and not a zombie waiting to be reaped.
bool alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  const auto close = stat.rfind(')');
  return close != std::string::npos && stat.substr(close + 2, 1) != "Z";
}

}  // namespace
namespace vel::platform {
void PrintTo(const RunFailure& f, std::ostream* os) {
  const char* kinds[] = {"not started: ", "time limit: ", "output limit: "};
  *os << kinds[static_cast<int>(f.kind)] << f.text;
}
}  // namespace vel::platform
namespace {

ProgramCall sh(std::string script) { return ProgramCall{.argv = {"/bin/sh", "-c", std::move(script)}}; }

// An executable script `name` in `dir`.
std::filesystem::path script(const std::filesystem::path& dir, const std::string& name, const std::string& body) {
  const auto p = dir / name;
  vel::testing::write_file(p, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  return p;
}

TEST(ProgramRunner, KeepsEachStreamAndTheExitCode) {
  const struct {
    const char* script;
    ProgramOutput expected;
  } cases[] = {
      {"printf out; printf err >&2", {0, "out", "err"}},
      {"echo broken >&2; exit 3", {3, "", "broken\n"}},
      {"printf 'caf\\303\\251 \\377'", {0, "caf\xc3\xa9 \xff", ""}},  // bytes as written
      {"kill -9 $$", {137, "", ""}},                                      // 128 + the signal
      {"cat", {0, "", ""}},                                               // standard input is empty
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    auto run = run_program(sh(c.script));
    ASSERT_TRUE(run.has_value()) << run.error().text;
    EXPECT_EQ(*run, c.expected);
  }
}

TEST(ProgramRunner, ReadsBothStreamsAtOnceSoALargeOutputNeverStalls) {
  // 1 MiB on each stream, interleaved: a runner that read one stream to its end first would
  // leave the other's pipe full and wait forever.
  auto run = run_program(sh("i=0; while [ $i -lt 16 ]; do head -c 65536 /dev/zero; head -c 65536 /dev/zero >&2; "
                            "i=$((i+1)); done"));
  ASSERT_TRUE(run.has_value()) << run.error().text;
  EXPECT_EQ(run->out.size(), 1u << 20);
  EXPECT_EQ(run->err.size(), 1u << 20);
}

TEST(ProgramRunner, LooksTheProgramUpOnTheChildsPath) {
  vel::testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "a");
  std::filesystem::create_directories(dir.path() / "b");
  script(dir.path() / "a", "tool", "echo a:\"$@\"");
  script(dir.path() / "b", "tool", "echo b:\"$@\"; echo \"PATH=$PATH\"");
  vel::testing::write_file(dir.path() / "a" / "plain", "not executable");

  const std::string b_first = (dir.path() / "b").string() + ":" + (dir.path() / "a").string() + ":/usr/bin:/bin";
  auto run = run_program(ProgramCall{.argv = {"tool", "x y", "$HOME"}, .path = b_first});
  ASSERT_TRUE(run.has_value()) << run.error().text;
  EXPECT_EQ(run->out, "b:x y $HOME\nPATH=" + b_first + "\n");  // arguments reach it as they are

  // Not executable, or only on a PATH the child does not get: not found.
  for (const char* name : {"plain", "tool"}) {
    SCOPED_TRACE(name);
    auto missing = run_program(ProgramCall{.argv = {name}, .path = "/usr/bin:/bin"});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), (RunFailure{RunFailure::Kind::not_started, "No such file or directory (os error 2)"}));
  }
}

TEST(ProgramRunner, SetsTheChildsEnvironmentAndFolder) {
  vel::testing::TempDir dir;
  vel::testing::ScopedEnv keep("VEL_RUNNER_KEPT", "kept");
  vel::testing::ScopedEnv gone("VEL_RUNNER_GONE", "there");
  ProgramCall call = sh("echo \"$VEL_RUNNER_KEPT ${VEL_RUNNER_GONE-unset} $VEL_RUNNER_NEW\"; pwd");
  call.env = {{"VEL_RUNNER_GONE", std::nullopt}, {"VEL_RUNNER_NEW", "new"}};
  call.cwd = dir.path();
  auto run = run_program(call);
  ASSERT_TRUE(run.has_value()) << run.error().text;
  EXPECT_EQ(run->out, "kept unset new\n" + std::filesystem::canonical(dir.path()).string() + "\n");

  call.cwd = dir.path() / "missing";
  auto nowhere = run_program(call);
  ASSERT_FALSE(nowhere.has_value());
  EXPECT_EQ(nowhere.error().text, "No such file or directory (os error 2)");
}

TEST(ProgramRunner, TheChildGetsNoDescriptorOfOurs) {
  // One without close-on-exec, as a library might leave it.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  auto run = run_program(ProgramCall{.argv = {"/bin/ls", "/proc/self/fd"}});
  ::close(leaked);
  ASSERT_TRUE(run.has_value()) << run.error().text;
  // 0, 1, 2 and the folder ls itself opened to list them.
  EXPECT_EQ(run->out, "0\n1\n2\n3\n");
}

TEST(ProgramRunner, ATimeLimitEndsTheProgramAndWhatItStarted) {
  vel::testing::TempDir dir;
  const auto marker = dir.path() / "child.pid";
  ProgramCall call = sh("sleep 30 & echo $! > '" + marker.string() + "'; wait");
  call.time_limit = std::chrono::milliseconds(300);
  auto run = run_program(call);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error(), (RunFailure{RunFailure::Kind::time_limit, "did not finish within 300 ms"}));
  // The background child went with it.
  const pid_t child = std::stoi(vel::testing::read_file(marker));
  for (int i = 0; i < 100 && alive(child); ++i) ::usleep(20'000);
  EXPECT_FALSE(alive(child));
}

TEST(ProgramRunner, AProgramLeftRunningAtItsLimitFinishesAndIsReaped) {
  vel::testing::TempDir dir;
  const auto pid_file = dir.path() / "pid";
  const auto done = dir.path() / "done";
  // Past the limit it writes far more than a pipe holds, to both streams, then finishes.
  ProgramCall call = sh("echo $$ > '" + pid_file.string() + "'; sleep 0.5; head -c 300000 /dev/zero; " +
                        "head -c 300000 /dev/zero >&2; echo ok > '" + done.string() + "'");
  call.time_limit = std::chrono::milliseconds(100);
  call.leave_running = true;
  auto run = run_program(call);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error(), (RunFailure{RunFailure::Kind::time_limit, "did not finish within 100 ms"}));
  for (int i = 0; i < 500 && !std::filesystem::exists(done); ++i) ::usleep(20'000);
  EXPECT_EQ(vel::testing::read_file(done), "ok\n");
  // Collected once it ended: no zombie stays behind.
  const pid_t pid = std::stoi(vel::testing::read_file(pid_file));
  for (int i = 0; i < 250 && ::kill(pid, 0) == 0; ++i) ::usleep(20'000);
  EXPECT_NE(::kill(pid, 0), 0);
}

// The peak resident memory of this process (VmHWM) in KiB, reset to the current size first
// when `reset` (clear_refs "5").
long peak_resident_kib(bool reset = false) {
  if (reset) std::ofstream("/proc/self/clear_refs") << "5";
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  return -1;
}

TEST(ProgramRunner, WhatAProgramLeftRunningPrintsAfterItsLimitIsNotKept) {
  vel::testing::TempDir dir;
  const auto pid_file = dir.path() / "pid";
  const auto done = dir.path() / "done";
  // 128 MiB once the call has returned: kept, it would raise our peak memory by as much.
  ProgramCall call = sh("echo $$ > '" + pid_file.string() + "'; sleep 0.3; head -c 134217728 /dev/zero; " +
                        "echo ok > '" + done.string() + "'");
  call.time_limit = std::chrono::milliseconds(100);
  call.leave_running = true;
  const long before = peak_resident_kib(true);
  ASSERT_GT(before, 0);
  auto run = run_program(call);
  ASSERT_FALSE(run.has_value());
  for (int i = 0; i < 1500 && !std::filesystem::exists(done); ++i) ::usleep(20'000);
  ASSERT_TRUE(std::filesystem::exists(done));
  const pid_t pid = std::stoi(vel::testing::read_file(pid_file));
  for (int i = 0; i < 250 && ::kill(pid, 0) == 0; ++i) ::usleep(20'000);  // reaped once read to the end
  EXPECT_LT(peak_resident_kib() - before, 32 * 1024);
}

TEST(ProgramRunner, ADetachedProgramRunsOnInItsOwnSessionAndIsNotOurChild) {
  vel::testing::TempDir dir;
  const auto log = dir.path() / "out.log";
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ProgramCall call = sh("echo started; echo to-err >&2; exec sleep 30");
  call.cwd = dir.path();
  auto pid = vel::platform::start_detached(call, fd);
  ::close(fd);
  ASSERT_TRUE(pid.has_value()) << pid.error().text;
  EXPECT_TRUE(alive(*pid));
  errno = 0;
  EXPECT_EQ(::waitpid(*pid, nullptr, WNOHANG), -1);  // not ours to reap
  EXPECT_EQ(errno, ECHILD);
  EXPECT_NE(::getsid(*pid), ::getsid(0));
  for (int i = 0; i < 100 && vel::testing::read_file(log).size() < 15; ++i) ::usleep(20'000);
  EXPECT_EQ(vel::testing::read_file(log), "started\nto-err\n");
  // The pid is the program's own: the shell execs sleep in place, a moment after its last echo.
  const auto name = [&] {
    std::ifstream comm("/proc/" + std::to_string(*pid) + "/comm");
    std::string text;
    std::getline(comm, text);
    return text;
  };
  for (int i = 0; i < 100 && name() != "sleep"; ++i) ::usleep(20'000);
  EXPECT_EQ(name(), "sleep");
  ::kill(*pid, SIGKILL);

  auto missing = vel::platform::start_detached(ProgramCall{.argv = {"no-such-program-here"}}, 1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), (RunFailure{RunFailure::Kind::not_started, "No such file or directory (os error 2)"}));
  auto bad_dir = vel::platform::start_detached(ProgramCall{.argv = {"/bin/true"}, .cwd = dir.path() / "gone"}, 1);
  ASSERT_FALSE(bad_dir.has_value());
  EXPECT_EQ(bad_dir.error().text, "No such file or directory (os error 2)");
}

// Ends a process the test left running, once the test no longer needs it.
void end_process(const std::filesystem::path& pid_file) {
  std::error_code ec;
  if (!std::filesystem::exists(pid_file, ec)) return;
  const pid_t pid = std::stoi(vel::testing::read_file(pid_file));
  if (pid > 1) ::kill(pid, SIGKILL);
}

TEST(ProgramRunner, AStreamHeldOpenElsewhereDoesNotHoldTheCall) {
  // What the program started in a session of its own keeps both streams open for 30 s; the
  // call is done a grace after the program itself ended, by its exit or at its limit.
  using namespace std::chrono_literals;
  const struct {
    const char* name;
    const char* program;  // after the holder was started
    std::optional<std::chrono::milliseconds> limit;
    std::expected<ProgramOutput, RunFailure> expected;
  } cases[] = {
      {"exits at once", "echo done", std::nullopt, ProgramOutput{0, "done\n", ""}},
      {"killed at its limit", "exec sleep 30", 300ms,
       std::unexpected(RunFailure{RunFailure::Kind::time_limit, "did not finish within 300 ms"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vel::testing::TempDir dir;
    const auto holder = dir.path() / "holder.pid";
    ProgramCall call = sh("setsid sleep 30 & echo $! > '" + holder.string() + "'; " + c.program);
    call.time_limit = c.limit;
    call.drain_grace = 200ms;
    const auto start = std::chrono::steady_clock::now();
    auto run = run_program(call);
    const auto took = std::chrono::steady_clock::now() - start;
    end_process(holder);
    EXPECT_EQ(run, c.expected);
    EXPECT_LT(took, c.limit.value_or(0ms) + call.drain_grace + 2s);
  }
}

TEST(ProgramRunner, AProgramPrintingPastTheCapIsStopped) {
  using namespace std::chrono_literals;
  constexpr std::size_t kCap = 1 << 20;
  const struct {
    const char* name;
    std::string script;
    std::expected<std::size_t, RunFailure> expected;  // the bytes kept of the stream, or the failure
  } cases[] = {
      {"exactly the cap", "head -c 1048576 /dev/zero", kCap},
      {"past it on standard output", "head -c 3000000 /dev/zero; exec sleep 30",
       std::unexpected(RunFailure{RunFailure::Kind::output_limit, "printed more than 1048576 bytes on standard output"})},
      {"past it on standard error", "head -c 3000000 /dev/zero >&2; exec sleep 30",
       std::unexpected(RunFailure{RunFailure::Kind::output_limit, "printed more than 1048576 bytes on standard error"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramCall call = sh(c.script);
    call.output_limit = kCap;
    call.time_limit = 20s;  // only reached when the cap is not applied
    auto run = run_program(call);
    ASSERT_EQ(run.has_value(), c.expected.has_value()) << (run ? "ran" : run.error().text);
    if (run)
      EXPECT_EQ(run->out.size(), *c.expected);
    else
      EXPECT_EQ(run.error(), c.expected.error());
  }
}

// A call that sets no cap of its own has the default one: a tool that goes on printing is
// stopped there instead of filling our memory, and an answer up to the cap is read whole.
TEST(ProgramRunner, EveryCallHasAnOutputCap) {
  using namespace std::chrono_literals;
  constexpr std::size_t kCap = vel::platform::kDefaultOutputLimit;
  const std::string cap = std::to_string(kCap), past = std::to_string(kCap + 1);
  const struct {
    const char* name;
    std::string script;
    std::expected<std::size_t, RunFailure> expected;  // the bytes read, or the failure
  } cases[] = {
      {"up to the cap", "head -c " + cap + " /dev/zero", kCap},
      {"one byte past it", "head -c " + past + " /dev/zero; exec sleep 30",
       std::unexpected(
           RunFailure{RunFailure::Kind::output_limit, "printed more than " + cap + " bytes on standard output"})},
      {"past it on standard error", "head -c " + past + " /dev/zero >&2; exec sleep 30",
       std::unexpected(
           RunFailure{RunFailure::Kind::output_limit, "printed more than " + cap + " bytes on standard error"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramCall call = sh(c.script);
    call.time_limit = 10s;  // only reached when no cap applies
    const auto start = std::chrono::steady_clock::now();
    auto run = run_program(call);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    ASSERT_EQ(run.has_value(), c.expected.has_value()) << (run ? "ran" : run.error().text);
    if (run)
      EXPECT_EQ(run->out.size(), *c.expected);
    else
      EXPECT_EQ(run.error(), c.expected.error());
  }
}

TEST(ProgramRunner, AUserProgramStartsDetachedInItsOwnSession) {
  vel::testing::TempDir dir;
  const auto pid_file = dir.path() / "pid";
  auto started = vel::platform::spawn_detached({"/bin/sh", "-c", "echo $$ > pid; exec sleep 30"}, dir.path());
  ASSERT_TRUE(started.has_value()) << started.error();
  const auto written = [&] {
    return std::filesystem::exists(pid_file) && vel::testing::read_file(pid_file).ends_with('\n');
  };
  for (int i = 0; i < 250 && !written(); ++i) ::usleep(20'000);
  ASSERT_TRUE(written());
  const pid_t pid = std::stoi(vel::testing::read_file(pid_file));
  EXPECT_TRUE(alive(pid));
  errno = 0;
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // not ours to reap
  EXPECT_EQ(errno, ECHILD);
  EXPECT_NE(::getsid(pid), ::getsid(0));  // a session of its own
  ::kill(pid, SIGKILL);

  EXPECT_EQ(vel::platform::spawn_detached({"no-such-program-here"}).error(),
            "Failed to execute child process \u201cno-such-program-here\u201d (No such file or directory)");
}

TEST(ProgramRunner, FindsProgramsAsExecDoes) {
  vel::testing::TempDir dir;
  script(dir.path(), "tool", "true");
  const std::string here = dir.path().string();
  EXPECT_EQ(vel::platform::find_program("tool", "/nonexistent:" + here), dir.path() / "tool");
  EXPECT_EQ(vel::platform::find_program("tool", "/nonexistent"), std::nullopt);
  EXPECT_EQ(vel::platform::find_program("./relative/tool", ""), std::filesystem::path("./relative/tool"));
  EXPECT_EQ(vel::platform::find_program("", here), std::nullopt);
}

// The program's own path once an update has replaced its file: the link then reads "<path>
// (deleted)", while current_exe keeps the path read first, which now names the new file. The
// child is a copy of this test program that renames another copy over itself.
constexpr const char* kReplacedChild = "VEL_TEST_REPLACED_EXE_CHILD";

TEST(CurrentExeChild, PrintsItsPathsAfterItsFileIsReplaced) {
  const char* replacement = std::getenv(kReplacedChild);
  if (!replacement) GTEST_SKIP() << "runs only as the child of CurrentExe";
  const auto exe = vel::platform::current_exe();  // as the program does at start-up
  ASSERT_TRUE(exe) << exe.error().display();
  std::filesystem::rename(replacement, *exe);
  std::printf("link=%s\nexe=%s\n", std::filesystem::read_symlink("/proc/self/exe").c_str(),
              vel::platform::current_exe().value().c_str());
}

TEST(CurrentExe, KeepsThePathReadAtStartUpOnceTheFileIsReplaced) {
  vel::testing::TempDir dir;
  const auto program = dir / "program", update = dir / "update";
  std::filesystem::copy_file("/proc/self/exe", program);
  std::filesystem::copy_file("/proc/self/exe", update);
  auto run = run_program({.argv = {program.string(), "--gtest_filter=CurrentExeChild.*"},
                          .env = {{kReplacedChild, update.string()}},
                          .time_limit = std::chrono::seconds(60)});
  ASSERT_TRUE(run) << run.error().text;
  EXPECT_EQ(run->status, 0u) << run->out << run->err;
  EXPECT_NE(run->out.find("link=" + program.string() + " (deleted)\n"), std::string::npos) << run->out;
  EXPECT_NE(run->out.find("exe=" + program.string() + "\n"), std::string::npos) << run->out;
  EXPECT_FALSE(std::filesystem::exists(update));
}

}  // namespace
