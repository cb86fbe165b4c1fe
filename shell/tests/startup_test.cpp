// Starts the real executable the way a user does and checks what start-up leaves behind.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vel/testing/child_process.hpp"
#include "vel/testing/support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Env = std::vector<std::pair<std::string, std::string>>;

struct Run {
  vel::testing::ExitStatus status;
  std::string output;  // standard output and standard error together
};

bool exited_with(const Run& r, int code) { return r.status.exited() && r.status.code == code; }
bool aborted(const Run& r) { return r.status.signal == SIGABRT; }

// The program with only `env` (and a fixed PATH, no colour) in its environment.
Run run_velmora(const vel::testing::TempDir& dir, Env env, std::vector<std::string> args = {}) {
  env.insert(env.begin(), {{"PATH", "/usr/bin:/bin"}, {"NO_COLOR", "1"}});
  auto r = vel::testing::run_command({.program = VELMORA_EXE, .args = std::move(args), .env = std::move(env)},
                                     dir / "run", 120s);
  if (!r) return {{}, r.error().display()};
  return {r->status, r->out + r->err};
}

TEST(Startup, OpensTheDataFolderAndLogsItsConfiguration) {
  vel::testing::TempDir dir;
  auto data = dir / "nested" / "data";
  // No display here: start-up gets as far as the window and stops there with its own message.
  // The gateway address is logged without its credentials and token.
  auto r = run_velmora(dir, {{"VEL_DATA_DIR", data.string()},
                             {"VEL_GATEWAY_URL", "ws://me:pa55@127.0.0.1:9/?token=t0ken"},
                             {"LANG", "en_US.UTF-8"}});
  EXPECT_TRUE(exited_with(r, 1)) << r.output;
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
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--gateway-only"}, std::vector<std::string>{"--other", "--gateway-only"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    auto r = run_velmora(dir, {{"HOME", dir.path().string()}, {"VEL_DATA_DIR", data.string()}}, args);
    EXPECT_TRUE(exited_with(r, 0)) << r.output;
    EXPECT_NE(r.output.find("velmora_lib: gateway-only launch"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("starting Velmora"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(data));  // no core, no data folder
  }
}

TEST(Startup, ACoreThatCannotBeBuiltIsFatal) {
  vel::testing::TempDir dir;
  vel::testing::write_file(dir / "file", "x");
  auto r = run_velmora(dir, {{"VEL_DATA_DIR", (dir / "file").string()}});
  EXPECT_TRUE(aborted(r)) << r.output;
  EXPECT_NE(r.output.find("vel-core failed to initialize \u2014 fatal: Internal(\"create data_dir " +
                          (dir / "file").string() + ": Not a directory (os error 20)\")"),
            std::string::npos)
      << r.output;
}

TEST(Startup, ANewerDatabaseIsRefusedAtStartUp) {
  vel::testing::TempDir dir;
  auto first = run_velmora(dir, {{"VEL_DATA_DIR", dir.path().string()}});  // up to the window (no display here)
  ASSERT_TRUE(exited_with(first, 1)) << first.output;
  std::string sql = "sqlite3 " + (dir / "conversations.sqlite").string() + " 'UPDATE schema_version SET version = 7'";
  ASSERT_EQ(std::system(sql.c_str()), 0);
  auto r = run_velmora(dir, {{"VEL_DATA_DIR", dir.path().string()}});
  EXPECT_TRUE(aborted(r)) << r.output;
  EXPECT_NE(r.output.find("DB at schema v7 but this binary only knows v6; refusing to downgrade. Upgrade the app."),
            std::string::npos)
      << r.output;
}

}  // namespace
