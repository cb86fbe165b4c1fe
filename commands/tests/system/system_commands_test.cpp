// The system and state commands that answer from files and the credential store, and the
// checks every launcher makes before it starts anything.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "system_harness.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/platform/path_guard.hpp"
#include "vel/testing/support.hpp"

namespace vel::commands {
namespace {

using Json = nlohmann::json;
using test::error_text;
using test::run_sync;
namespace fs = std::filesystem;

TEST(SystemCommands, AllAreInTheTableAndRunSynchronously) {
  for (const char* name : {"open_terminal", "open_path", "open_url", "repair_gateway", "restart_app",
                           "gateway_autostart_enabled", "set_gateway_autostart", "platform_tag",
                           "inspect_chat_paths", "read_chat_file_base64", "is_gateway_paired"}) {
    SCOPED_TRACE(name);
    const Command* c = find_command(name);
    // Fatal, because the next line dereferences c. It ends the whole test, so the names after a
    // missing one are not looked at in that run.
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->synchronous());
  }
}

TEST(SystemCommands, PlatformTagIsLinux) {
  // A key the command does not use must not turn the call into an argument error.
  auto tag = run_sync("platform_tag", Json{{"ignored", 1}});
  ASSERT_TRUE(tag);
  EXPECT_EQ(*tag, "linux");
}

TEST(SystemCommands, GatewayPairedFollowsTheStoredDeviceTokenAndFailsClosed) {
  // The test keeps its own pointer beside the one it hands to scoped, so that it can make a read
  // of this same store fail later.
  auto store = std::make_shared<platform::MemoryCredentialStore>();
  platform::ScopedCredentialStore scoped(store);
  EXPECT_EQ(run_sync("is_gateway_paired").value(), false);
  ASSERT_TRUE(auth::save_gateway_device_token("device-token"));
  EXPECT_EQ(run_sync("is_gateway_paired").value(), true);
  // The token saved above is still in the store, so the false that follows can come only from the
  // failed read. Reading it through value() also requires the command to succeed: the failure must
  // come back as an answer, not as an error.
  store->fail_next(platform::MemoryCredentialStore::Op::Get, platform::StoreError::platform_failure("locked"));
  EXPECT_EQ(run_sync("is_gateway_paired").value(), false);  // a failed read is not a pairing
}

TEST(NetworkPath, SpellingDecides) {
  struct Case {
    const char* path;
    bool network;
  };
  // A path counts as a network path when, after any leading blanks, it starts with two equal
  // separators. "  \\\\server" is two blanks and then two backslashes, so it counts; "\\/server"
  // mixes the two kinds and "x//server" has its pair too late, so neither does.
  const Case cases[] = {
      {"\\\\server\\share", true},
      {"//server/share", true},
      {"  \\\\server", true},
      {"\t\n//server", true},
      {"\u3000\u00a0//server", true},  // Unicode blanks are skipped too
      {"\\/server", false},
      {"/\\server", false},
      {"/home/user", false},
      {"\\", false},
      {"", false},
      {"x//server", false},
      {"\u200b//server", false},  // a zero-width space is not white space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::is_network_path(c.path), c.network);
  }
}

// The path checks come before any program is started, so these need no desktop at all.
TEST(SystemCommands, PathChecksAnswerBeforeAnythingStarts) {
  vel::testing::TempDir dir;
  vel::testing::write_file(dir / "notes.txt", "x");
  const std::string file = (dir / "notes.txt").string();
  const std::string missing = (dir / "missing").string();
  struct Case {
    const char* command;
    std::string path;
    std::string error;
  };
  // The refusal repeats the path as it was given: in the first row three blanks follow the colon,
  // one from the message and two from the path. notes.txt exists but is not a folder, and
  // open_terminal answers as it does for a missing path. No row gives open_path an existing path,
  // since that would get past the checks and on to opening it.
  const Case cases[] = {
      {"open_terminal", "  \\\\srv\\share",
       "internal error: refusing to open network (UNC) path:   \\\\srv\\share"},
      {"open_path", "//srv/share", "internal error: refusing to open network (UNC) path: //srv/share"},
      {"open_terminal", file, "internal error: workspace path not found on this machine (remote gateway?): " + file},
      {"open_terminal", missing,
       "internal error: workspace path not found on this machine (remote gateway?): " + missing},
      {"open_path", missing, "internal error: path not found on this machine (remote gateway?): " + missing},
      // one backslash and one slash is not a network path: it goes on to the existence check
      {"open_path", "\\/srv", "internal error: path not found on this machine (remote gateway?): \\/srv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.path);
    EXPECT_EQ(error_text(run_sync(c.command, Json{{"path", c.path}})), c.error);
  }
}

TEST(SystemCommands, OpenPathWithoutPathIsAnArgumentError) {
  // run_sync passes an empty object when no arguments are given, so the key is absent here rather
  // than null or empty.
  EXPECT_EQ(error_text(run_sync("open_path")),
            "invalid args `path` for command `open_path`: command open_path missing required key path");
}

TEST(SystemCommands, OpenUrlRefusesAllButPlainWebLinks) {
  const char* refused[] = {
      " https://example.com",   "https://example.com ",   "https://exa\tmple.com", "https://a.com/\nx",
      "https://a.com/\u0085x",  "https://a.com/\u3000x",  "https://a.com/\u007fx", "https://a.com/\u00a0x",
      "mailto:someone@example.com", "file:///etc/passwd", "javascript:alert(1)",  "ftp://example.com",
      "httpx://example.com",    "//example.com",          "",
  };
  for (const char* url : refused) {
    SCOPED_TRACE(url);
    EXPECT_EQ(error_text(run_sync("open_url", Json{{"url", url}})),
              std::string("internal error: refusing to open non-http(s) URL: ") + url);
  }
}

class RepairGateway : public ::testing::Test {
 protected:
  // The order of these members matters: config_ and home_ are built from dir_, and config_env_
  // from config_. They are destroyed in reverse, so both environment settings end before the
  // folder they point into.
  vel::testing::TempDir dir_;
  fs::path config_ = dir_ / "openclaw.json";
  vel::testing::ScopedEnv home_{"HOME", dir_.path().c_str()};
  vel::testing::ScopedEnv config_env_{"OPENCLAW_CONFIG_PATH", config_.c_str()};
  static constexpr const char* kNotBundled = "internal error: gateway-repair utility was not bundled with this build";
};

// The test program's folder holds no repair script, so each run also shows that the
// configuration step has already done its work when the command fails.
TEST_F(RepairGateway, StripsAMarkOnlyFromValidJsonAndKeepsTheMode) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string after;
    bool logged;
  };
  // Kept apart from the text that follows it: a \x escape takes every hex digit after it, so
  // "\xBF42" in one literal would not be the byte BF followed by "42".
  const std::string bom = "\xEF\xBB\xBF";
  // The mark goes only when the rest parses as JSON: the five bytes of the mark and "42" become
  // two, while a comment or a cut-off object leaves the file as it was, byte for byte. Nothing at
  // all is not JSON either, so a lone mark stays.
  const Case cases[] = {
      {"mark and JSON", bom + "{\n  \"gateway\": {}\n}", "{\n  \"gateway\": {}\n}", true},
      {"mark and a bare value", bom + "42", "42", true},
      {"mark and broken JSON", bom + "{\"gateway\": ", bom + "{\"gateway\": ", false},
      {"mark and a comment", bom + "{ // x\n}", bom + "{ // x\n}", false},
      {"no mark", "{}", "{}", false},
      {"only the mark", bom, bom, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vel::testing::write_file(config_, c.bytes);
    // Set before the run, so that a rewrite which gave the file default permissions would show in
    // the mode check below.
    ASSERT_EQ(::chmod(config_.c_str(), 0600), 0);
    // A new capture for each case, so that the count below holds only this case's messages.
    vel::testing::LogCapture logs;
    EXPECT_EQ(error_text(run_sync("repair_gateway")), kNotBundled);
    EXPECT_EQ(vel::testing::read_file(config_), c.after);
    EXPECT_EQ(fs::status(config_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const auto info = logs.find("vel_core_commands::commands", spdlog::level::info,
                                "repair: stripped a UTF-8 BOM from openclaw.json");
    EXPECT_EQ(info.size(), c.logged ? 1u : 0u);
    // Text that does not parse is left alone without a warning, so this holds for the broken cases
    // too.
    EXPECT_TRUE(logs.find("vel_core_commands::commands", spdlog::level::warn, "repair:").empty());
  }
}

TEST_F(RepairGateway, NoConfigurationFileIsSkippedQuietly) {
  vel::testing::LogCapture logs;
  EXPECT_EQ(error_text(run_sync("repair_gateway")), kNotBundled);
  // The command must not create a configuration file where there was none.
  EXPECT_FALSE(fs::exists(config_));
  EXPECT_TRUE(logs.find("vel_core_commands::commands", spdlog::level::warn, "").empty());
}

}  // namespace
}  // namespace vel::commands
