/*
 * Tests the child process helpers against real system programs: captured output and exit status,
 * the exact environment and folder, time limits, process groups and clean-up when the owner goes
 * away. The last test checks the message for a missing peer installation. Waits on other processes
 * poll up to a shared deadline, so a broken helper fails a test rather than hanging it.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "vel/testing/child_process.hpp"
#include "vel/testing/support.hpp"
#include "vel/testing/test_peer.hpp"

namespace vel::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 10s;  // a bound for waits that normally end in milliseconds

const std::vector<std::pair<std::string, std::string>> kPathOnly = {{"PATH", "/usr/bin:/bin"}};

// Polls because the process may be another process's child, which `waitpid` cannot wait for.
bool eventually_dead(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (process_alive(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(RunCommand, ReturnsExitCodeAndBothOutputs) {
  TempDir dir;
  auto r = run_command({.program = "/bin/sh", .args = {"-c", "echo out; echo err >&2; exit 3"}, .env = kPathOnly},
                       dir.path(), kWait);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->status, (ExitStatus{.code = 3, .signal = 0}));
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
}

TEST(RunCommand, ChildSeesExactlyTheGivenEnvironmentAndFolder) {
  TempDir dir;
  ScopedEnv leak("VEL_SHOULD_NOT_LEAK", "1");
  auto r = run_command({.program = "/usr/bin/env", .env = {{"A", "1"}, {"B", "two words"}}}, dir.path(), kWait);
  ASSERT_TRUE(r.has_value()) << r.error();
  // Comparing the whole output catches any inherited variable, such as the one set above, as an
  // extra line.
  EXPECT_EQ(r->out, "A=1\nB=two words\n");

  // The scratch folder differs from `cwd`, so the printed path shows which of the two the program
  // ran in.
  auto pwd = run_command({.program = "/bin/pwd", .env = kPathOnly, .cwd = dir.path()}, dir.path() / "scratch", kWait);
  ASSERT_TRUE(pwd.has_value()) << pwd.error();
  EXPECT_EQ(pwd->out, dir.path().string() + "\n");
}

TEST(RunCommand, KillsACommandThatRunsPastItsLimit) {
  TempDir dir;
  auto r = run_command({.program = "/bin/sleep", .args = {"30"}, .env = kPathOnly}, dir.path(), 50ms);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->status.signal, SIGKILL);
  EXPECT_FALSE(r->ok());
}

TEST(ChildProcess, MissingProgramIsAnErrorValue) {
  auto c = ChildProcess::spawn({.program = "/nonexistent/program", .env = kPathOnly});
  ASSERT_FALSE(c.has_value());
  EXPECT_NE(c.error().display().find("cannot start /nonexistent/program"), std::string::npos) << c.error();

  // `sleep` is in a folder on the given PATH, so this failure shows that a bare name is not looked
  // up there.
  auto relative = ChildProcess::spawn({.program = "sleep", .args = {"1"}, .env = kPathOnly});
  ASSERT_FALSE(relative.has_value());
}

TEST(ChildProcess, RunsInItsOwnProcessGroupAndDiesWithItsOwner) {
  pid_t pid = -1;
  {
    auto c = ChildProcess::spawn({.program = "/bin/sleep", .args = {"30"}, .env = kPathOnly});
    ASSERT_TRUE(c.has_value()) << c.error();
    pid = c->pid();
    // A process whose group id equals its own pid leads that group.
    EXPECT_EQ(::getpgid(pid), pid);
    EXPECT_NE(::getpgid(pid), ::getpgid(0));
    EXPECT_TRUE(process_alive(pid));
    EXPECT_FALSE(c->poll().has_value());
  }
  // There is no wait before this check, so the destructor must have finished its work when the
  // scope ended.
  EXPECT_FALSE(process_alive(pid)) << "the destructor kills and reaps";
}

TEST(ChildProcess, TerminateEndsTheWholeGroup) {
  // The shell leaves a background sleep in its group; ending the shell must not leave it behind.
  auto c = ChildProcess::spawn({.program = "/bin/sh", .args = {"-c", "sleep 30 & wait"}, .env = kPathOnly});
  ASSERT_TRUE(c.has_value()) << c.error();
  const pid_t pgid = c->pid();
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!process_group_alive(pgid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);

  auto status = c->terminate(kWait);
  // SIGTERM rather than SIGKILL shows that the shell ended at the gentler signal.
  EXPECT_EQ(status.signal, SIGTERM);
  EXPECT_FALSE(process_group_alive(pgid));
  EXPECT_FALSE(c->poll() == std::nullopt);
}

// A test program that dies without running destructors (a crash, CTest's kill) must not
// leave its peer running: the watchdog ends it.
TEST(ChildProcess, WatchdogKillsTheChildWhenItsOwnerDies) {
  TempDir dir;
  const auto scratch = dir.path() / "scratch";
  // The nested folder makes the clean-up remove a tree, not just an empty directory.
  std::filesystem::create_directories(scratch / "deeper");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t owner = ::fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    ::close(fds[0]);
    // This runs in the forked owner. SIGKILL below ends it without destructors, so only the
    // watchdog is left to stop the sleep.
    auto c = ChildProcess::spawn(
        {.program = "/bin/sleep", .args = {"60"}, .env = kPathOnly, .remove_with_parent = scratch});
    // A failed spawn sends -1, which the `ASSERT_GT` in the parent turns into a test failure.
    pid_t pid = c ? c->pid() : -1;
    [[maybe_unused]] auto n = ::write(fds[1], &pid, sizeof pid);
    ::raise(SIGKILL);
  }
  ::close(fds[1]);
  pid_t child = -1;
  // The parent has closed its own write end, so once no other process holds one, `read` returns 0
  // instead of blocking.
  ASSERT_EQ(::read(fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(owner, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_GT(child, 1);
  EXPECT_TRUE(eventually_dead(child));
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (std::filesystem::exists(scratch) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(std::filesystem::exists(scratch)) << "the watchdog removes the child's scratch folder";
}

TEST(TestPeer, MissingInstallationSaysToRunSetup) {
  TempDir dir;
  // An empty temporary folder as the cache makes the first program check fail, whatever is
  // installed on the machine.
  ScopedEnv cache("VEL_DEV_CACHE", dir.path().c_str());
  EXPECT_EQ(dev_cache_dir(), dir.path());
  auto peer = find_test_peer();
  ASSERT_FALSE(peer.has_value());
  EXPECT_NE(peer.error().display().find("scripts/setup"), std::string::npos) << peer.error();
}

}  // namespace
}  // namespace vel::testing
