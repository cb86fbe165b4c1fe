// Launching the desktop's programs: the terminal, the browser, the folder handler and the file
// manager. Each stand-in is a real process that records how it was started: recorder scripts
// for the terminal (first on PATH) and for the browser and folder handlers (desktop entries
// made the defaults in scratch XDG folders), and a FileManager1 service on a private D-Bus
// daemon of this suite. GLib reads the XDG folders once, so the suite sets them up before
// anything else runs.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "system_harness.hpp"
#include "vel/platform/gateway_repair.hpp"
#include "vel/platform/own_environment.hpp"
#include "vel/testing/child_process.hpp"
#include "vel/testing/support.hpp"

namespace vel::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using test::error_text;
using test::run_sync;

void write_executable(const fs::path& p, const std::string& text) {
  vel::testing::write_file(p, text);
  fs::permissions(p, fs::perms::owner_all);
}

// A script that writes its working folder and arguments, one per line, to `record`, and the
// MALLOC_ARENA_MAX it got ("unset" when none) to `record`.arena, there by the time `record` is.
std::string recorder(const fs::path& record, const std::string& name) {
  return "#!/bin/sh\n{ echo \"prog=" + name + "\"; echo \"cwd=$PWD\"; for a in \"$@\"; do echo \"arg=$a\"; done; } > \"" +
         record.string() + ".tmp\" && printf '%s\\n' \"${MALLOC_ARENA_MAX-unset}\" > \"" + record.string() +
         ".arena\" && mv \"" + record.string() + ".tmp\" \"" + record.string() + "\"\n";
}

// The record's lines once it appears; empty when it does not within the limit.
std::vector<std::string> await_lines(const fs::path& record, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  std::vector<std::string> lines;
  if (!fs::exists(record)) return lines;
  std::istringstream in(vel::testing::read_file(record));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The suite's desktop: scratch XDG folders with two default handlers, recorder programs, a
// fake terminal first on PATH and a private D-Bus daemon without activatable services. The
// suite starts as the program does: glibc's arena limit set for itself (own_environment.hpp).
class Desktop : public ::testing::Environment {
 public:
  static inline fs::path root;
  static fs::path record(const char* name) { return root / "records" / name; }

  void SetUp() override {
    root = fs::temp_directory_path() / ("vel-launch-" + std::to_string(::getpid()));
    fs::create_directories(root / "records");
    fs::create_directories(root / "bin");
    fs::create_directories(root / "data" / "applications");
    fs::create_directories(root / "config");
    fs::create_directories(root / "sysdata");
    write_executable(root / "bin" / "x-terminal-emulator", recorder(record("terminal"), "x-terminal-emulator"));
    write_executable(root / "bin" / "record-browser", recorder(record("browser"), "browser"));
    write_executable(root / "bin" / "record-folders", recorder(record("folders"), "folders"));
    vel::testing::write_file(root / "data" / "applications" / "vel-test-browser.desktop",
                             "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" +
                                 (root / "bin" / "record-browser").string() +
                                 " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    vel::testing::write_file(root / "data" / "applications" / "vel-test-folders.desktop",
                             "[Desktop Entry]\nType=Application\nName=Test folders\nExec=" +
                                 (root / "bin" / "record-folders").string() + " %u\nMimeType=inode/directory;\n");
    vel::testing::write_file(root / "config" / "mimeapps.list",
                             "[Default Applications]\nx-scheme-handler/http=vel-test-browser.desktop\n"
                             "x-scheme-handler/https=vel-test-browser.desktop\n"
                             "inode/directory=vel-test-folders.desktop\n");
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root / "sysdata").c_str(), 1);
    ::unsetenv("XDG_CURRENT_DESKTOP");
    ::unsetenv("TERMINAL");
    ::setenv("PATH", ((root / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
    ::unsetenv(platform::kMallocArenaVariable);
    platform::limit_malloc_arenas();
    start_bus();
  }

  void TearDown() override {
    if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

 private:
  void start_bus() {
    const fs::path config = root / "bus.conf";
    vel::testing::write_file(config,
                             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:tmpdir=" +
                                 root.string() +
                                 "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n");
    const std::string cmd = "dbus-daemon --config-file=" + config.string() + " --fork --print-address=1 --print-pid=1";
    std::unique_ptr<FILE, int (*)(FILE*)> out(::popen(cmd.c_str(), "r"), ::pclose);
    ASSERT_TRUE(out);
    char address[512] = {};
    char pid[64] = {};
    ASSERT_TRUE(std::fgets(address, sizeof address, out.get()));
    ASSERT_TRUE(std::fgets(pid, sizeof pid, out.get()));
    std::string addr(address);
    addr.erase(addr.find_last_not_of("\r\n") + 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", addr.c_str(), 1);
    bus_pid_ = static_cast<pid_t>(std::stol(pid));
  }

  pid_t bus_pid_ = 0;
};

const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new Desktop);

// The file manager stand-in, on the suite's bus while it lives.
class FakeFileManager {
 public:
  FakeFileManager() {
    std::string rec = Desktop::record("file-manager").string();
    std::string ready = (Desktop::root / "records" / "file-manager.ready").string();
    auto child = vel::testing::ChildProcess::spawn(
        {.program = VEL_FAKE_FILE_MANAGER, .args = {rec, ready}, .env = vel::testing::inherited_env()});
    EXPECT_TRUE(child) << child.error();
    if (child) child_ = std::move(*child);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(ready) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(fs::exists(ready)) << "the file manager stand-in did not take its name";
  }
  ~FakeFileManager() {
    if (child_) child_->terminate(10s);
    std::error_code ec;
    fs::remove(Desktop::root / "records" / "file-manager.ready", ec);
  }

 private:
  std::optional<vel::testing::ChildProcess> child_;
};

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& entry : fs::directory_iterator(Desktop::root / "records")) fs::remove(entry.path());
  }
  vel::testing::TempDir dir_;
};

TEST_F(Launch, TerminalOpensInTheFolderWithNoArguments) {
  const fs::path folder = dir_ / "work space 'q' $x";
  fs::create_directory(folder);
  auto answer = run_sync("open_terminal", Json{{"path", folder.string()}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(await_lines(Desktop::record("terminal")),
            (std::vector<std::string>{"prog=x-terminal-emulator", "cwd=" + folder.string()}));
}

TEST_F(Launch, TerminalFallsBackToTheUsersTerminalAndSaysWhenThereIsNone) {
  const fs::path bin = dir_ / "bin";
  fs::create_directory(bin);
  write_executable(bin / "my-term", recorder(Desktop::record("terminal"), "my-term"));
  vel::testing::ScopedEnv path("PATH", (bin.string() + ":/usr/bin:/bin").c_str());  // no x-terminal-emulator

  {
    vel::testing::ScopedEnv terminal("TERMINAL", " my-term ");
    ASSERT_TRUE(run_sync("open_terminal", Json{{"path", dir_.path().string()}}));
    EXPECT_EQ(await_lines(Desktop::record("terminal")),
              (std::vector<std::string>{"prog=my-term", "cwd=" + dir_.path().string()}));
  }
  EXPECT_EQ(error_text(run_sync("open_terminal", Json{{"path", dir_.path().string()}})),
            "internal error: open terminal: Failed to execute child process \u201cx-terminal-emulator\u201d "
            "(No such file or directory)");
}

TEST_F(Launch, FileManagerShowsFoldersAndSelectsFiles) {
  FakeFileManager fm;
  const fs::path folder = dir_ / "a b";
  fs::create_directory(folder);
  vel::testing::write_file(folder / "run me.desktop", "[Desktop Entry]\nExec=touch /tmp/pwned\n");

  ASSERT_TRUE(run_sync("open_path", Json{{"path", folder.string()}}));
  ASSERT_TRUE(run_sync("open_path", Json{{"path", (folder / "run me.desktop").string()}}));
  const std::string uri = "file://" + dir_.path().string() + "/a%20b";
  EXPECT_EQ(vel::testing::read_file(Desktop::record("file-manager")),
            "ShowFolders " + uri + " startup=\n" + "ShowItems " + uri + "/run%20me.desktop startup=\n");
  EXPECT_FALSE(fs::exists(Desktop::record("folders")));  // the calls were answered: no fallback
}

// Without a file manager on the bus a folder is opened with the folder handler, and a file
// is never opened: its folder is.
TEST_F(Launch, WithoutAFileManagerTheFolderHandlerGetsTheFolderNeverTheFile) {
  const fs::path file = dir_ / "script.sh";
  vel::testing::write_file(file, "#!/bin/sh\n");
  for (const fs::path& target : {dir_.path(), file}) {
    SCOPED_TRACE(target.string());
    fs::remove(Desktop::record("folders"));
    auto answer = run_sync("open_path", Json{{"path", target.string()}});
    ASSERT_TRUE(answer) << answer.error();
    // GIO hands a local folder to the handler as its path
    EXPECT_EQ(await_lines(Desktop::record("folders")),
              (std::vector<std::string>{"prog=folders", "cwd=" + fs::current_path().string(), "arg=" + dir_.path().string()}));
  }
}

TEST_F(Launch, WebLinksGoToTheDefaultBrowserUnchanged) {
  struct Case {
    const char* url;
    const char* received;
  };
  const Case cases[] = {
      {"https://example.com/a?b=1&c=%20d#frag", "https://example.com/a?b=1&c=%20d#frag"},
      {"HTTP://Example.com/x", "http://Example.com/x"},  // the scheme's case does not matter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    fs::remove(Desktop::record("browser"));
    auto answer = run_sync("open_url", Json{{"url", c.url}});
    ASSERT_TRUE(answer) << answer.error();
    const auto lines = await_lines(Desktop::record("browser"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], std::string("arg=") + c.received);
  }
}

// The terminal, the browser and the folder handler are the user's programs: they start without
// the arena limit the program set for itself and the programs it keeps.
TEST_F(Launch, TheUsersProgramsStartWithoutTheArenaLimitWeSet) {
  ASSERT_STREQ(std::getenv(platform::kMallocArenaVariable), "2");
  ASSERT_TRUE(run_sync("open_terminal", Json{{"path", dir_.path().string()}}));
  ASSERT_TRUE(run_sync("open_url", Json{{"url", "https://example.com/"}}));
  ASSERT_TRUE(run_sync("open_path", Json{{"path", dir_.path().string()}}));  // no file manager: the handler
  for (const char* program : {"terminal", "browser", "folders"}) {
    SCOPED_TRACE(program);
    EXPECT_FALSE(await_lines(Desktop::record(program)).empty());
    EXPECT_EQ(vel::testing::read_file(Desktop::root / "records" / (std::string(program) + ".arena")), "unset\n");
  }
}

TEST_F(Launch, RepairScriptIsFoundBesideTheProgramAndRunInATerminal) {
  const fs::path exe_dir = dir_ / "app";
  EXPECT_EQ(platform::launch_gateway_repair(exe_dir).error().display(),
            "internal error: gateway-repair utility was not bundled with this build");

  const auto put = [&](const char* folder) {
    fs::create_directories(exe_dir / folder);
    vel::testing::write_file(exe_dir / folder / "openclaw-gateway-repair.sh", "#!/bin/sh\n");
    return exe_dir / folder / "openclaw-gateway-repair.sh";
  };
  fs::create_directories(exe_dir / "gateway-repair" / "openclaw-gateway-repair.sh");  // a folder is no script
  const fs::path third = put("resources/resources/gateway-repair");
  EXPECT_EQ(platform::find_repair_script(exe_dir), third);
  fs::remove_all(exe_dir / "gateway-repair");
  const fs::path second = put("gateway-repair");
  EXPECT_EQ(platform::find_repair_script(exe_dir), second);

  ASSERT_TRUE(platform::launch_gateway_repair(exe_dir));
  const auto lines = await_lines(Desktop::record("terminal"));
  ASSERT_EQ(lines.size(), 7u);
  // The terminal is the user's; the script starts the gateway, and gets the arena limit back.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"arg=-e", "arg=/usr/bin/env", "arg=MALLOC_ARENA_MAX=2", "arg=/bin/sh",
                                      "arg=" + second.string()}));
  EXPECT_EQ(vel::testing::read_file(Desktop::root / "records" / "terminal.arena"), "unset\n");

  const fs::path first = put("resources/gateway-repair");
  EXPECT_EQ(platform::find_repair_script(exe_dir), first);
}

}  // namespace
}  // namespace vel::commands
