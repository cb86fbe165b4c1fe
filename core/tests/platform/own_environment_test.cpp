// The variables the program sets for itself (glibc's arena limit) reach the programs it keeps
// (the gateway, the command-line tools) and not the programs it starts for the user; a value
// the user had set reaches every program. The programs here are real shells that write what
// they saw, started the ways the program starts each kind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vel/platform/own_environment.hpp"
#include "vel/platform/process.hpp"
#include "vel/platform/program_runner.hpp"
#include "vel/testing/support.hpp"

namespace vel::platform {
namespace {

namespace fs = std::filesystem;
using Changes = std::vector<std::pair<std::string, std::optional<std::string>>>;

bool has_entry(const std::vector<std::string>& env, const std::string& entry) {
  for (const std::string& e : env)
    if (e == entry) return true;
  return false;
}

bool has_name(const std::vector<std::string>& env, const std::string& name) {
  for (const std::string& e : env)
    if (e.starts_with(name + "=")) return true;
  return false;
}

TEST(OwnEnvironment, OnlyWhatWeSetIsTakenFromTheUsersPrograms) {
  // Names of this test's own: the registry lives as long as the process.
  vel::testing::ScopedEnv clear_ours("VEL_OWN_ENV_OURS", nullptr);
  vel::testing::ScopedEnv users("VEL_OWN_ENV_USERS", "4");
  vel::testing::ScopedEnv users_empty("VEL_OWN_ENV_USERS_EMPTY", "");

  EXPECT_TRUE(set_own_variable("VEL_OWN_ENV_OURS", "2"));
  EXPECT_FALSE(set_own_variable("VEL_OWN_ENV_USERS", "2"));
  EXPECT_FALSE(set_own_variable("VEL_OWN_ENV_USERS_EMPTY", "2"));  // set, if empty, is still the user's
  EXPECT_STREQ(std::getenv("VEL_OWN_ENV_OURS"), "2");
  EXPECT_STREQ(std::getenv("VEL_OWN_ENV_USERS"), "4");
  EXPECT_STREQ(std::getenv("VEL_OWN_ENV_USERS_EMPTY"), "");

  EXPECT_EQ(own_variables(), (std::vector<std::pair<std::string, std::string>>{{"VEL_OWN_ENV_OURS", "2"}}));
  EXPECT_EQ(user_program_env(), (Changes{{"VEL_OWN_ENV_OURS", std::nullopt}}));
  const std::vector<std::string> env = user_environment();
  EXPECT_FALSE(has_name(env, "VEL_OWN_ENV_OURS"));
  EXPECT_TRUE(has_entry(env, "VEL_OWN_ENV_USERS=4"));
  EXPECT_TRUE(has_entry(env, "VEL_OWN_ENV_USERS_EMPTY="));
  EXPECT_TRUE(has_name(env, "PATH"));
}

// The child: a copy of this test program that starts as the program does (limit_malloc_arenas
// first), then starts one program of each kind, each writing the MALLOC_ARENA_MAX it saw into
// a file of its name in the folder VEL_OWN_ENV_CHILD names.
constexpr const char* kChildFolder = "VEL_OWN_ENV_CHILD";

TEST(OwnEnvironmentChild, StartsOneProgramOfEachKind) {
  const char* folder = std::getenv(kChildFolder);
  if (!folder) GTEST_SKIP() << "runs only as the child of OwnEnvironment";
  limit_malloc_arenas();
  const fs::path dir(folder);
  const auto writes = [](const std::string& name) {
    return std::vector<std::string>{
        "/bin/sh", "-c", "printf '%s' \"${MALLOC_ARENA_MAX-unset}\" > " + name + ".tmp && mv " + name + ".tmp " + name};
  };
  // For the user: the terminal's way (the desktop's handlers are in the launch tests).
  auto user = spawn_detached(writes("user"), dir);
  EXPECT_TRUE(user) << user.error();
  // Kept: the gateway's way, started and left running, and a tool run to its end.
  auto gateway = start_detached(ProgramCall{.argv = writes("gateway"), .cwd = dir}, kOwnOutput);
  EXPECT_TRUE(gateway) << gateway.error().text;
  auto tool = run_program(ProgramCall{.argv = writes("tool"), .cwd = dir});
  EXPECT_TRUE(tool) << tool.error().text;
}

// The file's text once it appears (whole: it is renamed into place); none when it does not.
std::optional<std::string> await_text(const fs::path& file) {
  for (int i = 0; i < 500 && !fs::exists(file); ++i) ::usleep(20'000);
  if (!fs::exists(file)) return std::nullopt;
  return vel::testing::read_file(file);
}

TEST(OwnEnvironment, TheArenaLimitReachesTheProgramsWeKeepAndNotTheUsers) {
  const struct {
    const char* name;
    std::optional<std::string> users;  // MALLOC_ARENA_MAX as the user started the program
    std::string user_program;
    std::string kept;  // what the gateway and a tool see
  } cases[] = {
      {"the program sets it", std::nullopt, "unset", "2"},
      {"the user set it", "4", "4", "4"},
      {"the user set it empty", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vel::testing::TempDir dir;
    auto run = run_program({.argv = {"/proc/self/exe", "--gtest_filter=OwnEnvironmentChild.*"},
                            .env = {{kMallocArenaVariable, c.users}, {kChildFolder, dir.path().string()}},
                            .time_limit = std::chrono::seconds(60)});
    ASSERT_TRUE(run) << run.error().text;
    ASSERT_EQ(run->status, 0u) << run->out << run->err;
    EXPECT_EQ(await_text(dir.path() / "user"), c.user_program);
    EXPECT_EQ(await_text(dir.path() / "gateway"), c.kept);
    EXPECT_EQ(await_text(dir.path() / "tool"), c.kept);
  }
}

}  // namespace
}  // namespace vel::platform
