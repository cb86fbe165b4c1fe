// Where the state folder and openclaw.json are, from the environment.
#include "vel/gateway/config/state_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "vel/testing/support.hpp"

namespace vel::gateway {
namespace {

using vel::testing::ScopedEnv;
namespace fs = std::filesystem;

// Every variable the resolution reads, set or unset for one case.
struct EnvCase {
  const char* name;
  const char* home;    // null: unset
  // The null defaults let a row name only the variables it sets; the others are unset for that
  // case.
  const char* state = nullptr;
  const char* config = nullptr;
  const char* openclaw_home = nullptr;
  // Expected state folder and config path; null: the call fails with the HOME error.
  const char* state_dir;
  // Null together with state_dir. The test looks only at state_dir to decide whether a row expects
  // failure.
  const char* config_path;
};

// Holds all four variables for one case, so that a value from the environment the tests run in
// cannot decide a result.
class ScopedGatewayEnv {
 public:
  explicit ScopedGatewayEnv(const EnvCase& c)
      : home_("HOME", c.home), state_("OPENCLAW_STATE_DIR", c.state), config_("OPENCLAW_CONFIG_PATH", c.config),
        openclaw_home_("OPENCLAW_HOME", c.openclaw_home) {}

 private:
  ScopedEnv home_, state_, config_, openclaw_home_;
};

// The rows fix the order of the rules. The state folder comes from OPENCLAW_STATE_DIR, then the
// folder of OPENCLAW_CONFIG_PATH, then .openclaw under OPENCLAW_HOME, then .openclaw under HOME.
// The config path is OPENCLAW_CONFIG_PATH when that is set, otherwise openclaw.json in the state
// folder. A missing HOME fails both, even where another variable would be enough.
TEST(StateDir, ResolvesFromTheEnvironment) {
  // For example, "  ~\gw \t" is trimmed to "~\gw", expanded to /h/gw, and the config path follows
  // as /h/gw/openclaw.json. A bare my.json names no folder, so the state folder falls through to
  // /d/.openclaw while the config path stays my.json. HOME alone keeps its blanks and may be
  // empty.
  const EnvCase cases[] = {
      {.name = "nothing set", .home = "/h", .state_dir = "/h/.openclaw", .config_path = "/h/.openclaw/openclaw.json"},
      {.name = "state dir with tilde-backslash and blanks",
       .home = "/h", .state = "  ~\\gw \t", .state_dir = "/h/gw", .config_path = "/h/gw/openclaw.json"},
      {.name = "state dir of blanks is ignored",
       .home = "/h", .state = " \t ", .state_dir = "/h/.openclaw", .config_path = "/h/.openclaw/openclaw.json"},
      {.name = "state dir of unicode blanks is ignored",
       .home = "/h", .state = "\xE3\x80\x80\xC2\xA0", .state_dir = "/h/.openclaw",
       .config_path = "/h/.openclaw/openclaw.json"},
      {.name = "tilde alone", .home = "/h", .state = "~", .state_dir = "/h", .config_path = "/h/openclaw.json"},
      {.name = "tilde-slash", .home = "/h", .state = "~/a/b", .state_dir = "/h/a/b",
       .config_path = "/h/a/b/openclaw.json"},
      {.name = "tilde with a user name stays", .home = "/h", .state = "~bob/x", .state_dir = "~bob/x",
       .config_path = "~bob/x/openclaw.json"},
      {.name = "state dir wins over config path", .home = "/h", .state = "/s", .config = "/c/o.json",
       .state_dir = "/s", .config_path = "/c/o.json"},
      {.name = "config path gives its folder", .home = "/h", .config = " /etc/oc/my.json ",
       .state_dir = "/etc/oc", .config_path = "/etc/oc/my.json"},
      {.name = "config path with tilde", .home = "/h", .config = "~/cfg/o.json", .state_dir = "/h/cfg",
       .config_path = "/h/cfg/o.json"},
      {.name = "bare config file name leaves the folder to the next rule", .home = "/h", .config = "my.json",
       .openclaw_home = "/d", .state_dir = "/d/.openclaw", .config_path = "my.json"},
      {.name = "config file in the root", .home = "/h", .config = "/o.json", .state_dir = "/",
       .config_path = "/o.json"},
      {.name = "blank config path is ignored", .home = "/h", .config = "  ", .openclaw_home = "/d",
       .state_dir = "/d/.openclaw", .config_path = "/d/.openclaw/openclaw.json"},
      {.name = "openclaw home", .home = "/h", .openclaw_home = "/d", .state_dir = "/d/.openclaw",
       .config_path = "/d/.openclaw/openclaw.json"},
      {.name = "openclaw home with tilde", .home = "/h", .openclaw_home = "~/alt", .state_dir = "/h/alt/.openclaw",
       .config_path = "/h/alt/.openclaw/openclaw.json"},
      {.name = "home is not trimmed", .home = " /h ", .state_dir = " /h /.openclaw",
       .config_path = " /h /.openclaw/openclaw.json"},
      {.name = "empty home is accepted", .home = "", .state_dir = ".openclaw", .config_path = ".openclaw/openclaw.json"},
      {.name = "no home fails even with a state dir", .home = nullptr, .state = "/s", .state_dir = nullptr,
       .config_path = nullptr},
      {.name = "no home fails even with a config path", .home = nullptr, .config = "/c/o.json",
       .state_dir = nullptr, .config_path = nullptr},
      {.name = "home not UTF-8 counts as unset", .home = "/h\xff", .state = "/s", .state_dir = nullptr,
       .config_path = nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made inside the loop, so one case's values are gone before the next is set up, and alive
    // across both calls below.
    ScopedGatewayEnv env(c);
    auto state = openclaw_state_dir();
    auto config = openclaw_config_path();
    if (!c.state_dir) {
      ASSERT_FALSE(state);
      EXPECT_EQ(state.error(), CoreError::internal("HOME is not set"));
      EXPECT_EQ(state.error().display(), "internal error: HOME is not set");
      ASSERT_FALSE(config);
      EXPECT_EQ(config.error(), CoreError::internal("HOME is not set"));
      // Goes on to the next row, because the checks below would dereference a failed result and
      // compare with a null string.
      continue;
    }
    ASSERT_TRUE(state) << state.error();
    // Compared as text, since two fs::path values that differ only by a doubled slash are equal.
    EXPECT_EQ(state->string(), c.state_dir);
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->string(), c.config_path);
  }
}

TEST(StateDir, NamesTheGatewayFilesInside) {
  // Only the variables matter here; the expected fields are filled in because the type has them,
  // and are not read.
  ScopedGatewayEnv env({.name = "", .home = "/h", .state = "/s", .state_dir = "", .config_path = ""});
  EXPECT_EQ(gateway_log_path().value(), fs::path("/s/gateway.log"));
  EXPECT_EQ(gateway_pid_path().value(), fs::path("/s/gateway.pid"));
  EXPECT_EQ(gateway_err_log_path().value(), fs::path("/s/logs/gateway.err.log"));
  EXPECT_EQ(managed_node_dir().value(), fs::path("/s/node"));
  // The two workspace functions take the state folder as an argument and return a plain path, so
  // unlike the four above they do not depend on the environment and have no error to unwrap.
  EXPECT_EQ(main_workspace_dir("/s"), fs::path("/s/workspace/main"));
  EXPECT_EQ(legacy_main_workspace_dir("/s"), fs::path("/s/workspace-main"));
}

TEST(StateDir, FilePathsFailWithoutHome) {
  // The state folder is given, and the four calls must still fail: the HOME rule holds for the
  // paths built on it too.
  ScopedGatewayEnv env({.name = "", .home = nullptr, .state = "/s", .state_dir = "", .config_path = ""});
  for (const auto& p : {gateway_log_path(), gateway_pid_path(), gateway_err_log_path(), managed_node_dir()}) {
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), CoreError::internal("HOME is not set"));
  }
}

// lstat, so that a link is measured itself and not its target. The mask keeps the setuid, setgid
// and sticky bits beside the permissions, so 01777 does not read as 0777. When lstat fails, the
// check is recorded and the zeroed struct gives 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The gateway's temp folder: made private, narrowed when it is wider, and refused when it is a
// link or another account's (that one is the case the folder exists for: another account must
// not choose what the gateway finds in it).
TEST(PrivateTempDir, IsTheStateFoldersOwnAndPrivate) {
  vel::testing::TempDir tmp;
  // Not created here: the first call has to make both this folder and tmp inside it.
  const fs::path state = tmp / "state";
  // HOME must be set for any path to resolve, although OPENCLAW_STATE_DIR decides the folder.
  ScopedEnv home("HOME", tmp.path().c_str());
  ScopedEnv state_env("OPENCLAW_STATE_DIR", state.c_str());
  ScopedEnv config("OPENCLAW_CONFIG_PATH", nullptr);
  const fs::path dir = state / "tmp";

  auto made = private_temp_dir();  // with the state folder itself
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, dir);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(state), 0700u);

  ::chmod(dir.c_str(), 01777);  // shared, as /tmp is
  ASSERT_TRUE(private_temp_dir());
  // The sticky bit has to go as well as the access of group and others.
  EXPECT_EQ(mode_of(dir), 0700u);

  const std::string refused = "internal error: the gateway's temp folder " + dir.string() + " is not private: ";
  fs::remove(dir);
  fs::create_directory(tmp / "elsewhere");
  // The target is an ordinary folder of the same account, so the refusal can only come from dir
  // being a link.
  fs::create_directory_symlink(tmp / "elsewhere", dir);
  auto linked = private_temp_dir();
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().display(), refused + "it is not a folder");
  // Removes the link and leaves its target, which makes room for a real folder below.
  fs::remove(dir);

  // Giving a folder to another uid takes root. The checks above have already run by now, and an
  // ordinary account reports the rest as skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the folder of another account is made by chown";
  fs::create_directory(dir);
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  ::chmod(dir.c_str(), 0777);
  auto foreign = private_temp_dir();
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().display(), refused + "it belongs to another account (uid 65534)");
  // Root could have narrowed the folder, so a mode still at 0777 shows that the refusal came
  // without a change to it.
  EXPECT_EQ(mode_of(dir), 0777u) << "another account's folder was changed";
}

// The tilde is expanded only when it is the whole text or is followed by a slash or backslash, and
// the backslash becomes a slash. Nothing is trimmed here, so " ~" stays as it is.
TEST(ExpandHome, OnlyALeadingTildeOfTheUserIsExpanded) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"~", "/h"},          {"~/", "/h/"},       {"~/a", "/h/a"},     {"~\\a", "/h/a"},
      {"~bob", "~bob"},     {"~bob/a", "~bob/a"}, {"a/~", "a/~"},     {"/abs", "/abs"},
      {"", ""},             {" ~", " ~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(expand_home(c.text, "/h").string(), c.expected);
  }
}

// Blanks are trimmed at both ends, Unicode ones included, and kept inside, so "a b" stays whole. A
// value that is not valid UTF-8 is dropped entirely: in "bad\xc3" the last byte starts a sequence
// that never ends.
TEST(EnvNonempty, TrimsAndDropsBlankOrBrokenValues) {
  struct Case {
    const char* value;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {nullptr, std::nullopt},    {"", std::nullopt},          {" \t\n", std::nullopt},
      {"\xE2\x80\x83", std::nullopt},  // em space
      {"bad\xc3", std::nullopt},  {" v ", "v"},                {"a b", "a b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    ScopedEnv env("VEL_GATEWAY_TEST_VAR", c.value);
    EXPECT_EQ(env_nonempty("VEL_GATEWAY_TEST_VAR"), c.expected);
  }
}

}  // namespace
}  // namespace vel::gateway
