// Taking the stopped local gateway out of service: which user unit is the gateway command
// line's, and what is removed from and kept in a real state folder, with a stand-in systemctl
// (there is no user service manager here) that records how it was called.
#include "vel/gateway/install/uninstall.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gateway_env.hpp"
#include "vel/platform/autostart.hpp"
#include "vel/testing/support.hpp"

namespace vel::gateway {
namespace {

namespace fs = std::filesystem;
using testing::GatewayEnv;

// A unit as `openclaw gateway install` writes it (abridged to the lines that matter).
std::string cli_unit(std::string_view kind_line = "Environment=OPENCLAW_SERVICE_KIND=gateway") {
  // kind_line replaces the whole line that names the kind, so a case can have a unit that carries
  // the marker but belongs to another service.
  return "[Unit]\nDescription=OpenClaw Gateway (v2026.7.1)\nAfter=network-online.target\n\n[Service]\n"
         "ExecStart=/home/u/.openclaw/node/bin/node /home/u/.openclaw/node/lib/openclaw/dist/index.js gateway --port 18789\n"
         "Restart=always\nEnvironment=HOME=/home/u\nEnvironment=OPENCLAW_GATEWAY_PORT=18789\n"
         "Environment=OPENCLAW_SERVICE_MARKER=openclaw\n" +
         std::string(kind_line) + "\nEnvironment=OPENCLAW_SERVICE_VERSION=2026.7.1\n\n[Install]\nWantedBy=default.target\n";
}

// The marker and the kind must both be there as real assignments with exactly these values;
// openclaw-dev or a commented line does not count. Quotes, leading blanks and CRLF ends are
// accepted. What ExecStart runs does not decide: the row without a marker starts the gateway and
// is still not ours.
TEST(IsOpenclawGatewayUnit, NeedsTheCommandLinesMarkerAndTheGatewayKind) {
  struct Case {
    std::string name;
    std::string text;
    bool ours;
  };
  const Case cases[] = {
      {"written by the command line", cli_unit(), true},
      {"quoted assignments, CRLF lines",
       "[Service]\r\nEnvironment=\"OPENCLAW_SERVICE_MARKER=openclaw\"\r\n  Environment=\"OPENCLAW_SERVICE_KIND=gateway\"\r\n", true},
      {"the node service", cli_unit("Environment=OPENCLAW_SERVICE_KIND=node"), false},
      {"no marker", "[Service]\nExecStart=/usr/bin/openclaw gateway\nEnvironment=OPENCLAW_SERVICE_KIND=gateway\n", false},
      {"marker only in a comment",
       "[Service]\n# Environment=OPENCLAW_SERVICE_MARKER=openclaw\nEnvironment=OPENCLAW_SERVICE_KIND=gateway\n", false},
      {"another marker value",
       "Environment=OPENCLAW_SERVICE_MARKER=openclaw-dev\nEnvironment=OPENCLAW_SERVICE_KIND=gateway\n", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_openclaw_gateway_unit(c.text), c.ours);
  }
}

class RemoveGatewayInstallation : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin_);
    // Each call adds one line with its arguments to the calls file, then exits with 1, so every
    // systemctl call looks like a failure to the code under test.
    vel::testing::write_file(bin_ / "systemctl", "#!/bin/sh\necho \"$*\" >> '" + calls_.string() + "'\nexit 1\n");
    // The script needs its execute bit to be found and run through PATH.
    fs::permissions(bin_ / "systemctl", fs::perms::owner_all);
  }

  std::vector<std::string> systemctl_calls() const {
    std::vector<std::string> lines;
    // The file exists only once the script has run, so its absence means no call was made.
    if (!fs::exists(calls_)) return lines;
    const std::string text = vel::testing::read_file(calls_);
    for (std::size_t at = 0; at < text.size();) {
      const auto end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      // npos + 1 wraps round to 0, which would start the loop again from the beginning; a last
      // line without a newline therefore ends it here.
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }

  fs::path home_unit() const { return env_.home() / ".config" / "systemd" / "user" / "openclaw-gateway.service"; }
  fs::path xdg_unit() const { return xdg_ / "systemd" / "user" / "openclaw-gateway.service"; }

  // Members are initialised in the order they are declared: the paths below need env_, and the two
  // environment overrides need those paths. Keep that order when adding one.
  GatewayEnv env_;
  fs::path bin_ = env_.tmp().path() / "bin";
  fs::path calls_ = env_.tmp().path() / "systemctl-calls";
  fs::path xdg_ = env_.tmp().path() / "xdg-config";
  // bin_ comes first, so the script is found before any systemctl of the system. The other folders
  // stay for the commands it may need.
  vel::testing::ScopedEnv path_{"PATH", (bin_.string() + ":/usr/bin:/bin").c_str()};
  vel::testing::ScopedEnv xdg_env_{"XDG_CONFIG_HOME", xdg_.c_str()};
};

TEST_F(RemoveGatewayInstallation, RemovesLaunchFilesUnitAndAutostartAndKeepsConfigLogsAndWorkspaces) {
  // The list comes from the code under test, so a name added there is covered here without an
  // edit, but a name dropped from it goes unnoticed.
  for (auto name : kUninstalledStateFiles) vel::testing::write_file(env_.state() / name, "x");
  env_.write_config(R"({"gateway":{"mode":"local"}})");
  vel::testing::write_file(env_.state() / "logs" / "config-audit.jsonl", "{}\n");
  vel::testing::write_file(env_.state() / "workspace" / "main" / "SOUL.md", "soul");
  // The unit is put in both folders, under HOME and under XDG_CONFIG_HOME, and both copies must
  // go.
  vel::testing::write_file(home_unit(), cli_unit());
  vel::testing::write_file(xdg_unit(), cli_unit());
  ASSERT_TRUE(platform::enable_autostart("/usr/bin/velmora"));
  // Without this, the check after the removal could pass because autostart had never been on.
  ASSERT_TRUE(platform::autostart_enabled());

  remove_gateway_installation();

  for (auto name : kUninstalledStateFiles) EXPECT_FALSE(fs::exists(env_.state() / name)) << name;
  EXPECT_EQ(env_.config_text(), R"({"gateway":{"mode":"local"}})");
  EXPECT_TRUE(fs::exists(env_.state() / "logs" / "config-audit.jsonl"));
  EXPECT_TRUE(fs::exists(env_.state() / "workspace" / "main" / "SOUL.md"));
  EXPECT_FALSE(fs::exists(home_unit()));
  EXPECT_FALSE(fs::exists(xdg_unit()));
  EXPECT_FALSE(platform::autostart_enabled());
  // Each call failed (no user instance) and the next was still made.
  EXPECT_EQ(systemctl_calls(), (std::vector<std::string>{"--user stop openclaw-gateway.service",
                                                          "--user disable openclaw-gateway.service",
                                                          "--user daemon-reload"}));
}

TEST_F(RemoveGatewayInstallation, KeepsAHandWrittenUnitAndGoesOnPastAFileItCannotRemove) {
  // Runs the gateway but lacks the marker, so it is the user's own file and must stay byte for
  // byte.
  const std::string own_unit = "[Service]\nExecStart=/usr/local/bin/openclaw gateway --port 18789\n";
  vel::testing::write_file(home_unit(), own_unit);
  // A folder with something in it where the console log would be: its removal fails.
  vel::testing::write_file(env_.state() / "gateway.log" / "held", "x");
  vel::testing::write_file(env_.state() / "gateway.pid", "4242");

  remove_gateway_installation();

  EXPECT_EQ(vel::testing::read_file(home_unit()), own_unit);
  EXPECT_TRUE(fs::exists(env_.state() / "gateway.log" / "held"));
  EXPECT_FALSE(fs::exists(env_.state() / "gateway.pid"));
  // The unit name is still stopped and disabled. There is no daemon-reload, which the test above
  // saw after two unit files were removed; here none was.
  EXPECT_EQ(systemctl_calls(), (std::vector<std::string>{"--user stop openclaw-gateway.service",
                                                          "--user disable openclaw-gateway.service"}));
}

// The folder from XDG_CONFIG_HOME comes first, then the one under HOME. "/h/.config/" is the same
// folder as the default despite its trailing slash, so it is listed once, and a relative value
// such as "cfg" is passed over.
TEST(GatewayUnitPaths, ConfigFolderFirstThenHomeWithoutRepeats) {
  vel::testing::ScopedEnv home("HOME", "/h");
  struct Case {
    const char* name;
    const char* xdg;
    std::vector<fs::path> paths;
  };
  const Case cases[] = {
      {"unset", nullptr, {"/h/.config/systemd/user/openclaw-gateway.service"}},
      {"elsewhere", "/x", {"/x/systemd/user/openclaw-gateway.service", "/h/.config/systemd/user/openclaw-gateway.service"}},
      {"the same folder", "/h/.config/", {"/h/.config/systemd/user/openclaw-gateway.service"}},
      {"relative (ignored)", "cfg", {"/h/.config/systemd/user/openclaw-gateway.service"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vel::testing::ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    // Comparing the vectors checks the order and the number of paths as well as their values.
    EXPECT_EQ(gateway_unit_paths(), c.paths);
  }
}

}  // namespace
}  // namespace vel::gateway
