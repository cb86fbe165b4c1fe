// Starts the real executable the way a user does and checks what start-up leaves behind.
#include <sys/wait.h>

#include <csignal>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "vel/testing/support.hpp"

namespace {

namespace fs = std::filesystem;

struct Run {
  int status = 0;
  std::string output;  // standard output and standard error together
};

// The program aborted (the shell between us reports that as 128 + SIGABRT).
bool aborted(int status) {
  return (WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) ||
         (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGABRT);
}

Run run_velmora(const std::string& env, const std::string& args = {}) {
  std::string cmd = "env -i PATH=/usr/bin:/bin NO_COLOR=1 " + env + " " VELMORA_EXE " " + args + " 2>&1";
  Run r;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  r.status = ::pclose(p);
  return r;
}

TEST(Startup, OpensTheDataFolderAndLogsItsConfiguration) {
  vel::testing::TempDir dir;
  auto data = dir / "nested" / "data";
  // No display here: start-up gets as far as the window and stops there with its own message.
  // The gateway address is logged without its credentials and token.
  auto r = run_velmora("VEL_DATA_DIR=" + data.string() +
                       " 'VEL_GATEWAY_URL=ws://me:pa55@127.0.0.1:9/?token=t0ken' LANG=en_US.UTF-8");
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << r.output;
  EXPECT_NE(r.output.find("velmora: cannot open display"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("t0ken"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("pa55"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("velmora_lib: starting Velmora gateway_url=ws://127.0.0.1:9/ data_dir=" + data.string() +
                          " locale=en-US"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(fs::exists(data / "conversations.sqlite"));
}

TEST(Startup, TheHeadlessLaunchEndsWithZeroWithoutAWindowOrCore) {
  vel::testing::TempDir dir;
  auto data = dir / "data";
  for (const char* args : {"--gateway-only", "--other --gateway-only"}) {
    SCOPED_TRACE(args);
    auto r = run_velmora("HOME=" + dir.path().string() + " VEL_DATA_DIR=" + data.string(), args);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.output;
    EXPECT_NE(r.output.find("velmora_lib: gateway-only launch"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("starting Velmora"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(data));  // no core, no data folder
  }
}

TEST(Startup, ACoreThatCannotBeBuiltIsFatal) {
  vel::testing::TempDir dir;
  vel::testing::write_file(dir / "file", "x");
  auto r = run_velmora("VEL_DATA_DIR=" + (dir / "file").string());
  EXPECT_TRUE(aborted(r.status)) << r.output;
  EXPECT_NE(r.output.find("vel-core failed to initialize \u2014 fatal: Internal(\"create data_dir " +
                          (dir / "file").string() + ": Not a directory (os error 20)\")"),
            std::string::npos)
      << r.output;
}

TEST(Startup, ANewerDatabaseIsRefusedAtStartUp) {
  vel::testing::TempDir dir;
  auto first = run_velmora("VEL_DATA_DIR=" + dir.path().string());  // up to the window (no display here)
  ASSERT_EQ(WEXITSTATUS(first.status), 1) << first.output;
  std::string sql = "sqlite3 " + (dir / "conversations.sqlite").string() + " 'UPDATE schema_version SET version = 7'";
  ASSERT_EQ(std::system(sql.c_str()), 0);
  auto r = run_velmora("VEL_DATA_DIR=" + dir.path().string());
  EXPECT_TRUE(aborted(r.status)) << r.output;
  EXPECT_NE(r.output.find("DB at schema v7 but this binary only knows v6; refusing to downgrade. Upgrade the app."),
            std::string::npos)
      << r.output;
}

}  // namespace
