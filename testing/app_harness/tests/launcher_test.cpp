// The pieces the fixture finds and ends the program with, on plain processes: the launcher
// that WebKitWebDriver starts in the program's place, and the lookup of the program below it.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "app_environment.hpp"
#include "process_tree.hpp"
#include "vel/testing/child_process.hpp"
#include "vel/testing/support.hpp"
#include "vel/testing/webdriver.hpp"

namespace {

using namespace std::chrono_literals;
using vel::testing::ChildProcess;
using vel::testing::TempDir;

// Polls 1000 times, 10 ms apart, so for about 10 s, and then returns nothing, which fails the
// caller's comparison instead of hanging the test.
std::optional<int> wait_exit_code(const TempDir& dir, unsigned n) {
  for (int i = 0; i < 1000; ++i) {
    if (auto code = vel::testing::read_exit_code(dir.path(), n)) return code;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

// Both launches share one folder and one log and differ in their start number, so the test also
// shows that the second start neither overwrites the first exit code nor truncates the log.
TEST(AppLauncher, KeepsTheProgramsOutputAndHowItEnded) {
  TempDir dir;
  const auto log = dir / "program.log";
  const auto first = vel::testing::write_launch_script(dir.path(), 1, "/bin/sh", log);
  auto exited = ChildProcess::spawn({.program = first, .args = {"-c", "echo from the program; exit 3"}});
  ASSERT_TRUE(exited.has_value()) << exited.error();
  EXPECT_EQ(wait_exit_code(dir, 1), 3);

  // A program a signal ends: the launcher lives on and keeps 128 + the signal.
  const auto second = vel::testing::write_launch_script(dir.path(), 2, "/usr/bin/sleep", log);
  auto launcher = ChildProcess::spawn({.program = second, .args = {"600"}});
  ASSERT_TRUE(launcher.has_value()) << launcher.error();
  // The launcher needs a moment to start sleep, and a forked child shows the shell's executable
  // until its exec, so the lookup is repeated until one process matches.
  const vel::testing::Json found = vel::testing::wait_for(
      "sleep below the launcher",
      [&] { return vel::testing::Json(vel::testing::descendants_running(launcher->pid(), "/usr/bin/sleep")); },
      [](const vel::testing::Json& pids) { return pids.size() == 1; });
  const pid_t program = found[0].get<pid_t>();
  EXPECT_NE(program, launcher->pid());
  EXPECT_EQ(vel::testing::read_exit_code(dir.path(), 2), std::nullopt) << "still running";
  ::kill(program, SIGKILL);
  // SIGKILL is 9, so the kept code is 137.
  EXPECT_EQ(wait_exit_code(dir, 2), 128 + SIGKILL);

  // Read only after both exit codes are there, and matched as one piece, so the order of the
  // headers and the output between them is checked too.
  const std::string text = vel::testing::read_file(log);
  EXPECT_NE(text.find("--- velmora test harness: start 1\nfrom the program\n--- velmora test harness: start 2\n"),
            std::string::npos)
      << text;
}

// Two processes run the same executable, one a sibling of the shell and one its child, so only
// ancestry can tell them apart.
TEST(AppLauncher, TheLookupSeesOnlyProcessesBelowTheAncestor) {
  auto outside = ChildProcess::spawn({.program = "/usr/bin/sleep", .args = {"600"}});
  ASSERT_TRUE(outside.has_value()) << outside.error();
  // The "& wait" keeps the shell alive as the parent. With a plain command the shell might exec
  // sleep in its own place, and the lookup leaves out the ancestor itself.
  auto parent = ChildProcess::spawn({.program = "/bin/sh", .args = {"-c", "/usr/bin/sleep 600 & wait"}});
  ASSERT_TRUE(parent.has_value()) << parent.error();
  const vel::testing::Json found = vel::testing::wait_for(
      "sleep below the shell",
      [&] { return vel::testing::Json(vel::testing::descendants_running(parent->pid(), "/usr/bin/sleep")); },
      [](const vel::testing::Json& pids) { return !pids.empty(); });
  ASSERT_EQ(found.size(), 1u) << found;
  EXPECT_NE(found[0].get<pid_t>(), outside->pid());
  // The same ancestor with another executable finds nothing, so the path is compared as well.
  EXPECT_TRUE(vel::testing::descendants_running(parent->pid(), "/bin/true").empty());
}

// In the second id the quote and the backslash each gain one backslash, and the other characters
// pass unchanged.
TEST(AppLauncher, TestIdSelectorsQuoteTheId) {
  EXPECT_EQ(vel::testing::by_test_id("send"), R"([data-testid="send"])");
  EXPECT_EQ(vel::testing::by_test_id(R"(a"b\c)"), R"([data-testid="a\"b\\c"])");
}

}  // namespace
