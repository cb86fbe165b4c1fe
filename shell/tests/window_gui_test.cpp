// The real program under Xvfb: the window loads the embedded page, the page calls the program,
// and a second launch hands over to the running instance.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "child_process.hpp"
#include "vel/testing/support.hpp"

namespace {

using namespace std::chrono_literals;

TEST(WindowGui, ThePageCallsTheProgramAndASecondLaunchHandsOver) {
  vel::testing::TempDir dir;
  std::filesystem::create_directories(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  const std::vector<std::string> env{"PATH=/usr/bin:/bin", "NO_COLOR=1", "HOME=" + dir.path().string(),
                                     "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                                     "VEL_DATA_DIR=" + (dir / "data").string(), "VEL_GATEWAY_URL=ws://127.0.0.1:9"};
  velmora::test::Child first({"/usr/bin/xvfb-run", "-a", VELMORA_EXE}, env);
  ASSERT_TRUE(first.wait_output("command core_version answered ok=true", 60s)) << first.output();

  velmora::test::Child second({VELMORA_EXE, "--some-argument"}, env);  // no display needed to hand over
  EXPECT_EQ(second.wait_exit(20s), 0) << second.output();
  EXPECT_TRUE(first.wait_output("a second launch: showing the window", 10s)) << first.output();
  EXPECT_EQ(first.wait_exit(0ms), -1);  // the first keeps running
}

}  // namespace
