// The login autostart of the headless gateway launch: an XDG autostart entry in a scratch
// configuration folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "system_harness.hpp"
#include "vel/platform/autostart.hpp"
#include "vel/platform/process.hpp"
#include "vel/testing/support.hpp"

namespace vel::commands {
namespace {

using Json = nlohmann::json;
using test::error_text;
using test::run_sync;
namespace fs = std::filesystem;

// Exercises the commands that turn login autostart on and off and report its state, then the
// platform helpers that choose the entry's path and quote its Exec value. The fixture points
// XDG_CONFIG_HOME into a temporary folder, so the commands act on a scratch entry whose expected
// path the tests work out themselves. Members initialise in declaration order, so the folder has
// to come before the variable and the path built from it. The fixture creates no config folder: a
// test either lets the enable command make it or lays out its own obstacle first.
class Autostart : public ::testing::Test {
 protected:
  vel::testing::TempDir dir_;
  vel::testing::ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").c_str()};
  fs::path entry_ = dir_ / "config" / "autostart" / "velmora-gateway.desktop";
};

TEST_F(Autostart, EnableWritesTheExactExecAndDisableTwiceAnswersNull) {
  EXPECT_EQ(run_sync("gateway_autostart_enabled").value(), false);

  auto enabled = run_sync("set_gateway_autostart", Json{{"enabled", true}});
  ASSERT_TRUE(enabled) << enabled.error();
  EXPECT_TRUE(enabled->is_null());
  const std::string exe = platform::current_exe().value().string();  // this test program
  const std::string text = vel::testing::read_file(entry_);
  // The line breaks at both ends pin the whole line, so an extra argument after --gateway-only
  // would fail the match.
  EXPECT_NE(text.find("\nExec=\"" + exe + "\" --gateway-only\n"), std::string::npos) << text;
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n")) << text;
  // Mode 0644 exactly; the mask keeps just the nine rwx bits.
  EXPECT_EQ(fs::status(entry_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(run_sync("gateway_autostart_enabled").value(), true);

  // Enabling again replaces the entry rather than failing on it.
  ASSERT_TRUE(run_sync("set_gateway_autostart", Json{{"enabled", true}}));
  // Identical text also shows that the second write did not append to the first.
  EXPECT_EQ(vel::testing::read_file(entry_), text);

  // The second pass starts with the entry already gone and must still answer null.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    auto disabled = run_sync("set_gateway_autostart", Json{{"enabled", false}});
    ASSERT_TRUE(disabled) << disabled.error();
    EXPECT_TRUE(disabled->is_null());
    EXPECT_FALSE(fs::exists(entry_));
    EXPECT_EQ(run_sync("gateway_autostart_enabled").value(), false);
  }
}

TEST_F(Autostart, AnyFileOfThatNameCountsAsOn) {
  fs::create_directories(entry_.parent_path());
  // The Exec line names another program and lacks --gateway-only, so the answer cannot depend on
  // the content.
  vel::testing::write_file(entry_, "[Desktop Entry]\nExec=/some/other/program\n");
  EXPECT_EQ(run_sync("gateway_autostart_enabled").value(), true);
}

// Only "not there" counts as removed: another failure reaches the page.
TEST_F(Autostart, FailuresOtherThanNotThereAreReported) {
  fs::create_directories(dir_ / "config");
  // With a regular file as the parent, removing the entry fails with ENOTDIR (20) rather than
  // ENOENT, which would count as already removed.
  vel::testing::write_file(dir_ / "config" / "autostart", "a file where the folder should be");
  const std::string folder = (dir_ / "config" / "autostart").string();

  EXPECT_EQ(error_text(run_sync("set_gateway_autostart", Json{{"enabled", false}})),
            "internal error: autostart: remove " + entry_.string() + ": Not a directory (os error 20)");
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // system's reason open.
  EXPECT_EQ(error_text(run_sync("set_gateway_autostart", Json{{"enabled", true}})).rfind(
                "internal error: autostart: create " + folder + ": ", 0),
            0u);
  // The query answers false here instead of passing on the error.
  EXPECT_EQ(run_sync("gateway_autostart_enabled").value(), false);

  fs::remove(dir_ / "config" / "autostart");
  fs::create_directories(entry_);  // a folder with the entry's name cannot be unlinked
  EXPECT_EQ(error_text(run_sync("set_gateway_autostart", Json{{"enabled", false}})).rfind(
                "internal error: autostart: remove " + entry_.string() + ": ", 0),
            0u);
}

TEST(AutostartPath, FollowsTheBaseDirectoryRules) {
  vel::testing::ScopedEnv home("HOME", "/home/someone");
  struct Case {
    const char* config_home;  // null: unset
    std::string path;
  };
  const Case cases[] = {
      {"/cfg", "/cfg/autostart/velmora-gateway.desktop"},
      {nullptr, "/home/someone/.config/autostart/velmora-gateway.desktop"},
      {"", "/home/someone/.config/autostart/velmora-gateway.desktop"},
      {"relative/cfg", "/home/someone/.config/autostart/velmora-gateway.desktop"},  // not absolute: ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config_home ? c.config_home : "(unset)");
    vel::testing::ScopedEnv config("XDG_CONFIG_HOME", c.config_home);
    EXPECT_EQ(platform::autostart_entry_path().value(), c.path);
  }
  // With neither variable set there is no base folder left, so the path is an error.
  vel::testing::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  vel::testing::ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(platform::autostart_entry_path().error().display(), "internal error: autostart: HOME is not set");
}

// Exec arguments are quoted for the desktop's launcher: a path may hold any character.
TEST(AutostartExec, QuotesThePathForTheLauncher) {
  struct Case {
    const char* path;
    const char* exec;
  };
  // Two layers of escaping apply: quoting puts a backslash before a double quote, dollar, backtick
  // or backslash, then the desktop file's string rules double each backslash. So the single
  // backslash in /a\b becomes two, then four. A percent sign is doubled because it would otherwise
  // start a field code.
  const Case cases[] = {
      {"/opt/velmora/velmora", R"("/opt/velmora/velmora")"},
      {"/home/O'Brien/My Apps/velmora", R"("/home/O'Brien/My Apps/velmora")"},
      {"/a\"b", R"("/a\\"b")"},
      {"/a$HOME`x`", R"("/a\\$HOME\\`x\\`")"},
      {"/a\\b", R"("/a\\\\b")"},
      {"/100%/v", R"("/100%%/v")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::quote_exec_argument(c.path), c.exec);
  }
  // The entry is line-based, so a raw line break would end Exec early; the path is refused
  // instead.
  EXPECT_EQ(platform::autostart_entry_text("/a\nb").error().display(),
            "internal error: autostart: executable path holds a line break: /a\nb");
}

}  // namespace
}  // namespace vel::commands
