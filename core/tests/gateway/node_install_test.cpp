// Installing the gateway's command line with stand-in programs: `node` on the search path
// choosing the route, a packaged runtime made of real archives unpacked with the real tar (or a
// stand-in that fails), and stand-in npms that record how they were called and leave a CLI
// where a real npm would.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gateway_env.hpp"
#include "vel/gateway/cli/openclaw_cli.hpp"
#include "vel/gateway/install/node_install.hpp"
#include "vel/gateway/process/lifecycle.hpp"
#include "vel/platform/program_runner.hpp"
#include "vel/testing/support.hpp"

namespace vel::gateway {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void script(const fs::path& p, const std::string& body) {
  fs::create_directories(p.parent_path());
  vel::testing::write_file(p, "#!/bin/sh\n" + body + "\n");
  fs::permissions(p, fs::perms::owner_all);
}

// An npm stand-in: one line "<who> <args> prefix=<npm_config_prefix>" in $NPM_LOG, and a CLI in
// the prefix's bin folder that prints `who`, as `npm i -g` leaves one.
std::string npm_body(const std::string& who) {
  return "echo \"" + who + " $* prefix=$npm_config_prefix\" >> \"$NPM_LOG\"\n"
         "mkdir -p \"$npm_config_prefix/bin\"\n"
         "printf '#!/bin/sh\\necho " + who + "-cli\\n' > \"$npm_config_prefix/bin/openclaw\"\n"
         "chmod +x \"$npm_config_prefix/bin/openclaw\"";
}

class Scratch {
 public:
  Scratch()
      : path_("PATH", (env_.tmp().path() / "path").string().append(":/usr/bin:/bin").c_str()),
        runtime_env_(std::string(kRuntimeDirEnv), runtime().c_str()),
        npm_log_("NPM_LOG", npm_log().c_str()) {
    fs::create_directories(runtime());
    vel::testing::write_file(npm_log(), "");
    path_node("v20.0.0");  // whatever Node this machine has: not one the gateway runs on
  }

  fs::path on_path() const { return env_.tmp().path() / "path"; }  // first on PATH
  fs::path runtime() const { return env_.tmp().path() / "runtime"; }
  fs::path npm_log() const { return env_.tmp().path() / "npm.log"; }
  fs::path node_dir() const { return env_.state() / "node"; }
  const testing::GatewayEnv& env() const { return env_; }

  // `node` on the search path, printing `version`.
  void path_node(const std::string& version, int status = 0) const {
    script(on_path() / "node", "echo " + version + "\nexit " + std::to_string(status));
  }
  void path_npm(const std::string& body) const { script(on_path() / "npm", body); }
  // A search path of the stand-ins and the few tools the packaged route needs: no `node`.
  std::string path_without_node() const {
    fs::remove(on_path() / "node");
    const fs::path tools = env_.tmp().path() / "tools";
    fs::create_directories(tools);
    for (const char* tool : {"tar", "xz", "gzip", "mkdir", "chmod", "cat"}) {
      if (auto found = platform::find_program(tool, "/usr/bin:/bin"))
        fs::create_symlink(*found, tools / tool);
    }
    return on_path().string() + ":" + tools.string();
  }

  // A packaged Node archive: one top folder with bin/node printing `version` and a bundled npm.
  void archive(const std::string& name, const std::string& version,
               const std::string& npm = npm_body("bundled")) const {
    vel::testing::TempDir src;
    const fs::path top = src.path() / "node-top";
    script(top / "bin" / "node", "echo " + version);
    script(top / "bin" / "npm", npm);
    const char* flag = name.ends_with(".tar.gz") ? "-czf" : "-cJf";
    auto made = platform::run_program(
        {.argv = {"/bin/tar", flag, (runtime() / name).string(), "-C", src.path().string(), "node-top"}});
    ASSERT_TRUE(made && made->status == 0) << (made ? made->err : made.error().text);
  }
  void package(const std::string& name) const { vel::testing::write_file(runtime() / name, "package"); }

  // A runtime from an earlier install: a Node the gateway no longer runs on and its CLI.
  void old_runtime() const {
    script(node_dir() / "bin" / "node", "echo v20.0.0");
    script(node_dir() / "bin" / "openclaw", "echo old-cli");
  }

  std::vector<std::string> npm_calls() const {
    std::vector<std::string> lines;
    std::string text = vel::testing::read_file(npm_log());
    for (std::size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
      lines.push_back(text.substr(start, nl - start));
    return lines;
  }

  // What a program of the managed runtime prints; empty when it does not run.
  std::string managed(const std::string& program) const {
    auto run = platform::run_program({.argv = {(node_dir() / "bin" / program).string()}});
    return run && run->status == 0 ? run->out : std::string();
  }

  // A runtime of the layout the route by name left: the CLI and nothing else.
  void cli_only_runtime() const {
    script(node_dir() / "bin" / "openclaw", "echo old-cli");
    vel::testing::write_file(node_dir() / "lib" / "node_modules" / "openclaw" / "package.json", "{}");
  }

  // The folders of the state folder (the staged runtime must be gone after every install).
  std::vector<std::string> state_folders() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(env_.state())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  testing::GatewayEnv env_;
  vel::testing::ScopedEnv path_;
  vel::testing::ScopedEnv runtime_env_;
  vel::testing::ScopedEnv npm_log_;
};

VoidResult ensure_now(NodeInstallOptions options = {.extract_retry_pause = 1ms}) {
  VoidResult r = fail(CoreError::internal("not run"));
  vel::testing::run_coro([&]() -> boost::asio::awaitable<void> {
    r = co_await ensure_openclaw_install(std::string(kBaselineOpenclawVersion), options);
  });
  return r;
}

std::optional<std::string> cli_version_now() {
  std::optional<std::string> v;
  vel::testing::run_coro([&]() -> boost::asio::awaitable<void> { v = co_await openclaw_version(); });
  return v;
}

TEST(NodeInstall, TheSearchPathNodeChoosesTheRoute) {
  const struct {
    const char* name;
    std::optional<std::string> node;  // none: no stand-in (the system's Node 20 or none)
    int status;
    bool by_name;
  } cases[] = {
      {"24.14.9", "v24.14.9", 0, false}, {"24.15.0", "v24.15.0", 0, true}, {"25.9.0", "v25.9.0", 0, true},
      {"26.0.0", "v26.0.0", 0, true},    {"23.1.0", "v23.1.0", 0, false}, {"22.22.3", "v22.22.3", 0, true},
      {"22.22.2", "v22.22.2", 0, false}, {"failing", "v24.15.0", 1, false}, {"no version", "node", 0, false},
      {"none", std::nullopt, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    std::optional<vel::testing::ScopedEnv> no_node;
    if (c.node)
      s.path_node(*c.node, c.status);
    else
      no_node.emplace("PATH", s.path_without_node().c_str());
    s.path_npm(npm_body("system"));
    s.archive("node-v24.15.0-linux-x64.tar.xz", "v24.15.0");
    s.package("openclaw-2026.7.1.tgz");

    auto r = ensure_now();
    ASSERT_TRUE(r.has_value()) << r.error().display();
    const std::string prefix = s.node_dir().string();
    if (c.by_name) {
      // npm by name, into the managed runtime folder: never the system's prefix.
      EXPECT_EQ(s.npm_calls(), std::vector<std::string>{"system i -g openclaw@2026.7.1 prefix=" + prefix});
      EXPECT_EQ(s.managed("node"), "");  // nothing unpacked
      // The CLI npm left in <state>/node/bin is the one the gateway's tools run.
      EXPECT_EQ(cli_version_now(), "system-cli");
    } else {
      // The packaged Node, unpacked into a staged folder and installed into with its own npm.
      const std::string package = (s.runtime() / "openclaw-2026.7.1.tgz").string();
      EXPECT_EQ(s.npm_calls(), std::vector<std::string>{"bundled i -g " + package + " prefix=" + prefix + ".staging"});
      EXPECT_EQ(s.managed("node"), "v24.15.0\n");
      EXPECT_EQ(cli_version_now(), "bundled-cli");
    }
    EXPECT_EQ(s.state_folders(), std::vector<std::string>{"node"});
  }
}

TEST(NodeInstall, ASupportedManagedNodeIsNotUnpackedAgain) {
  Scratch s;
  script(s.node_dir() / "bin" / "node", "echo v24.15.0");
  script(s.node_dir() / "bin" / "npm", npm_body("managed"));
  script(s.on_path() / "tar", "echo \"$*\" >> \"$NPM_LOG\"; exit 2");
  s.archive("node-v24.24.0-linux-x64.tar.xz", "v24.24.0");
  s.package("openclaw-2026.7.1.tgz");

  auto r = ensure_now();
  ASSERT_TRUE(r.has_value()) << r.error().display();
  // Its npm installs by name into it; tar never ran.
  EXPECT_EQ(s.npm_calls(), std::vector<std::string>{"managed i -g openclaw@2026.7.1 prefix=" + s.node_dir().string()});
  EXPECT_EQ(s.managed("node"), "v24.15.0\n");
}

TEST(NodeInstall, UnpackingIsTriedFourTimes) {
  const struct {
    int failures;
    std::optional<std::string> error;
  } cases[] = {
      {2, std::nullopt},
      {3, std::nullopt},
      {4, "extract bundled node failed: tar: attempt 4 failed"},
      {9, "extract bundled node failed: tar: attempt 4 failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failures);
    Scratch s;
    s.old_runtime();
    const fs::path count = s.env().tmp().path() / "tar-count";
    // Fails (with an error line) the first `failures` times, then is the real tar.
    script(s.on_path() / "tar", "n=$(($(cat '" + count.string() + "' 2>/dev/null || echo 0) + 1))\n" +
                                    "echo $n > '" + count.string() + "'\n" +
                                    "if [ $n -le " + std::to_string(c.failures) + " ]; then\n" +
                                    "  echo \"  tar: attempt $n failed \" >&2; exit 2\nfi\n" +
                                    "exec /bin/tar \"$@\"");
    s.archive("node-v24.15.0-linux-x64.tar.xz", "v24.15.0");
    s.package("openclaw-2026.7.1.tgz");

    auto r = ensure_now();
    if (!c.error) {
      ASSERT_TRUE(r.has_value()) << r.error().display();
      EXPECT_EQ(vel::testing::read_file(count), std::to_string(c.failures + 1) + "\n");
      EXPECT_EQ(s.managed("node"), "v24.15.0\n");
      EXPECT_EQ(s.managed("openclaw"), "bundled-cli\n");
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), CoreError::internal(*c.error));
      EXPECT_EQ(vel::testing::read_file(count), "4\n");
      EXPECT_TRUE(s.npm_calls().empty());
      // The runtime that was there is untouched.
      EXPECT_EQ(s.managed("node"), "v20.0.0\n");
      EXPECT_EQ(s.managed("openclaw"), "old-cli\n");
    }
    EXPECT_EQ(s.state_folders(), std::vector<std::string>{"node"});
  }
}

TEST(NodeInstall, TheNewestArchiveAndPackageAreInstalled) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> archives;  // file name, version printed
    std::vector<std::string> packages;
    std::string node;
    std::string package;
  } cases[] = {
      {"two archives",
       {{"node-v22.22.3-linux-x64.tar.xz", "v22.22.3"}, {"node-v24.15.0-linux-x64.tar.xz", "v24.15.0"}},
       {"openclaw-2026.7.1.tgz"},
       "v24.15.0",
       "openclaw-2026.7.1.tgz"},
      {"gzip when there is no xz",
       {{"node-v24.24.0-linux-x64.tar.gz", "v24.24.0"}},
       {"openclaw-2026.7.1.tgz", "openclaw-2026.6.30.tgz"},
       "v24.24.0",
       "openclaw-2026.7.1.tgz"},
      {"xz first, whatever the versions",
       {{"node-v24.24.0-linux-x64.tar.gz", "v24.24.0"}, {"node-v22.22.3-linux-x64.tar.xz", "v22.22.3"}},
       {"openclaw-2026.7.1.tgz"},
       "v22.22.3",
       "openclaw-2026.7.1.tgz"},
      {"a package without a version", {{"node-v24.15.0-linux-x64.tar.xz", "v24.15.0"}}, {"openclaw-gateway.tgz"},
       "v24.15.0", "openclaw-gateway.tgz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    s.old_runtime();
    for (const auto& [file, version] : c.archives) s.archive(file, version);
    for (const auto& p : c.packages) s.package(p);

    auto r = ensure_now();
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(s.managed("node"), c.node + "\n");
    ASSERT_EQ(s.npm_calls().size(), 1u);
    EXPECT_TRUE(s.npm_calls()[0].starts_with("bundled i -g " + (s.runtime() / c.package).string() + " "))
        << s.npm_calls()[0];
    // The former runtime is replaced as a whole, and nothing is left beside it.
    EXPECT_EQ(s.managed("openclaw"), "bundled-cli\n");
    EXPECT_EQ(s.state_folders(), std::vector<std::string>{"node"});
  }
}

TEST(NodeInstall, AFailedInstallLeavesTheRuntimeThatWasThere) {
  const struct {
    const char* name;
    bool node_archive;
    bool package;
    std::string npm;
    std::string error;
  } cases[] = {
      {"no node archive", false, true, npm_body("bundled"), "bundled node zip not found"},
      {"no package", true, false, npm_body("bundled"), "bundled openclaw tarball not found"},
      {"npm fails", true, true, "echo 'npm error code ENOTFOUND' >&2; echo '  npm error network  ' >&2; exit 1",
       "install bundled openclaw failed: npm error code ENOTFOUND\n  npm error network"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    s.old_runtime();
    if (c.node_archive) s.archive("node-v24.15.0-linux-x64.tar.xz", "v24.15.0", c.npm);
    if (c.package) s.package("openclaw-2026.7.1.tgz");

    auto r = ensure_now();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CoreError::internal(c.error));
    EXPECT_EQ(s.managed("node"), "v20.0.0\n");
    EXPECT_EQ(s.managed("openclaw"), "old-cli\n");
    EXPECT_EQ(s.state_folders(), std::vector<std::string>{"node"});
  }
}

TEST(NodeInstall, FailuresOfTheNpmRouteNameTheCommand) {
  {
    Scratch s;
    s.path_node("v24.15.0");
    s.path_npm("echo 'npm warn deprecated x' >&2; echo ' npm error 404 openclaw@2026.7.1 ' >&2; exit 1");
    auto r = ensure_now();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CoreError::internal("`npm i -g openclaw@2026.7.1` failed: npm warn deprecated x\n npm "
                                             "error 404 openclaw@2026.7.1"));
  }
  {
    // A Node without npm beside it, and none on the search path.
    Scratch s;
    s.path_node("v24.15.0");
    vel::testing::ScopedEnv path("PATH", s.on_path().c_str());
    auto r = ensure_now();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(),
              CoreError::internal("spawn `npm i -g openclaw@2026.7.1`: No such file or directory (os error 2)"));
  }
}

TEST(NodeInstall, UnpackingFailuresThatAreNotRetried) {
  {
    // tar cannot be found.
    Scratch s;
    s.path_node("v20.0.0");
    s.archive("node-v24.15.0-linux-x64.tar.xz", "v24.15.0");
    s.package("openclaw-2026.7.1.tgz");
    vel::testing::ScopedEnv path("PATH", s.on_path().c_str());
    auto r = ensure_now();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CoreError::internal("spawn tar (extract node): No such file or directory (os error 2)"));
    EXPECT_EQ(s.state_folders(), std::vector<std::string>{});
  }
  {
    // The state folder lies under a file: its runtime folder cannot be made.
    Scratch s;
    s.archive("node-v24.15.0-linux-x64.tar.xz", "v24.15.0");
    s.package("openclaw-2026.7.1.tgz");
    const fs::path blocked = s.env().tmp().path() / "file";
    vel::testing::write_file(blocked, "x");
    vel::testing::ScopedEnv state("OPENCLAW_STATE_DIR", (blocked / "state").c_str());
    auto r = ensure_now();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(),
              CoreError::internal("mkdir " + (blocked / "state" / "node.staging").string() +
                                  ": Not a directory (os error 20)"));
  }
}

// Each program of an install that never finishes is stopped at its limit, and the install
// ends with the gateway-control lock free again.
TEST(NodeInstall, AProgramThatNeverFinishesIsStoppedAndTheLockIsFreeAgain) {
  const std::string hang = "echo $$ > \"$NPM_LOG.pid\"; exec sleep 600";
  const struct {
    const char* name;
    bool path_node;  // a supported Node on the search path: npm by name
    bool hanging_tar;
    std::string error;
    // What stays in the state folder: the lock file, and the folder npm installs into by name
    // (made and marked ours before npm runs); nothing staged.
    std::vector<std::string> left;
  } cases[] = {
      {"npm by name", true, false, "`npm i -g openclaw@2026.7.1` did not finish within 300 ms", {"gateway.lock", "node"}},
      {"the bundled npm", false, false, "`npm i -g <bundled>` did not finish within 300 ms", {"gateway.lock"}},
      {"tar", false, true, "tar (extract node) did not finish within 300 ms", {"gateway.lock"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    if (c.path_node) s.path_node("v24.15.0");
    s.path_npm(hang);
    if (c.hanging_tar) script(s.on_path() / "tar", hang);
    s.archive("node-v24.15.0-linux-x64.tar.xz", "v24.15.0", hang);
    s.package("openclaw-2026.7.1.tgz");

    VoidResult r = fail(CoreError::internal("not run"));
    vel::testing::run_coro([&]() -> boost::asio::awaitable<void> {
      const NodeInstallOptions quick{.extract_retry_pause = 1ms, .npm_limit = 300ms, .tar_limit = 300ms};
      r = co_await install_openclaw_unless_present(std::string(kBaselineOpenclawVersion), quick);
    });
    EXPECT_EQ(r, fail(CoreError::internal(c.error)));
    EXPECT_TRUE(gateway_control_lock().try_lock().has_value());
    const pid_t pid = std::stoi(vel::testing::read_file(s.npm_log().string() + ".pid"));
    EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped
    EXPECT_EQ(s.state_folders(), c.left);
  }
}

TEST(NodeInstall, WithoutAPackagedRuntimeNodeIsMissing) {
  {
    Scratch s;
    vel::testing::ScopedEnv runtime(std::string(kRuntimeDirEnv), (s.env().tmp().path() / "nowhere").c_str());
    auto r = ensure_now();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CoreError::node_missing());
  }
  {
    // Beside this test program there is none.
    Scratch s;
    vel::testing::ScopedEnv runtime(std::string(kRuntimeDirEnv), nullptr);
    auto r = ensure_now();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CoreError::node_missing());
  }
}


// Everything under `root`, links not followed: each entry's kind, mode and content.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> tree;
  auto describe = [](const fs::path& p) {
    const auto st = fs::symlink_status(p);
    const std::string mode = std::to_string(static_cast<unsigned>(st.permissions()));
    if (fs::is_symlink(st)) return "link " + fs::read_symlink(p).string();
    if (fs::is_directory(st)) return "folder " + mode;
    return "file " + mode + " " + vel::testing::read_file(p);
  };
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root, ec))) return tree;
  tree["."] = describe(root);
  if (!fs::is_directory(fs::symlink_status(root))) return tree;
  for (const auto& e : fs::recursive_directory_iterator(root))
    tree[e.path().lexically_relative(root).string()] = describe(e.path());
  return tree;
}

std::string not_ours_text(const fs::path& dir) {
  return dir.string() + " was not installed by Velmora and is left as it is: move it out of the way, then install again";
}

constexpr std::string_view kMark = ".velmora-managed";

// The three ways an install goes: Node unpacked into a staged runtime, the CLI installed with the
// managed runtime's own supported Node, and the CLI installed by name for the search path's Node.
enum class Route { unpack, node_in_place, by_name };

const char* route_name(Route r) {
  switch (r) {
    case Route::unpack: return "unpack";
    case Route::node_in_place: return "node in place";
    case Route::by_name: return "by name";
  }
  return "?";
}

void prepare_route(const Scratch& s, Route route) {
  s.archive("node-v24.15.0-linux-x64.tar.xz", "v24.15.0");
  s.package("openclaw-2026.7.1.tgz");
  if (route == Route::node_in_place) {
    script(s.node_dir() / "bin" / "node", "echo v24.15.0");
    script(s.node_dir() / "bin" / "npm", npm_body("managed"));
  }
  if (route == Route::by_name) {
    s.path_node("v24.15.0");
    s.path_npm(npm_body("system"));
  }
}

TEST(NodeInstallOwnership, AFolderThatIsNotOursIsLeftByteForByte) {
  const struct {
    const char* name;
    void (*make)(const Scratch&);
  } contents[] = {
      {"a user's file beside a Node",
       [](const Scratch& s) {
         s.old_runtime();
         vel::testing::write_file(s.node_dir() / "notes.txt", "mine");
       }},
      {"another global package",
       [](const Scratch& s) {
         s.old_runtime();
         script(s.node_dir() / "bin" / "tsc", "echo tsc");
         vel::testing::write_file(s.node_dir() / "lib" / "node_modules" / "typescript" / "package.json", "{}");
       }},
      {"a hidden settings file",
       [](const Scratch& s) {
         s.cli_only_runtime();
         vel::testing::write_file(s.node_dir() / ".npmrc", "prefix=/elsewhere\n");
       }},
      {"a project of the user's",
       [](const Scratch& s) { vel::testing::write_file(s.node_dir() / "src" / "main.c", "int main() {}\n"); }},
      {"a file", [](const Scratch& s) { vel::testing::write_file(s.node_dir(), "a file named node"); }},
      {"a link to a runtime elsewhere",
       [](const Scratch& s) {
         const fs::path elsewhere = s.env().tmp().path() / "elsewhere";
         script(elsewhere / "bin" / "node", "echo v20.0.0");
         fs::create_directory_symlink(elsewhere, s.node_dir());
       }},
  };
  for (const auto& c : contents) {
    for (const Route route : {Route::unpack, Route::by_name}) {
      SCOPED_TRACE(std::string(c.name) + ", " + route_name(route));
      Scratch s;
      c.make(s);
      prepare_route(s, route);
      const auto before = tree_of(s.node_dir());
      const auto elsewhere = tree_of(s.env().tmp().path() / "elsewhere");

      auto r = ensure_now();
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), CoreError::internal(not_ours_text(s.node_dir())));
      EXPECT_EQ(tree_of(s.node_dir()), before);
      EXPECT_EQ(tree_of(s.env().tmp().path() / "elsewhere"), elsewhere);
      EXPECT_TRUE(s.npm_calls().empty());
      EXPECT_EQ(s.state_folders(), std::vector<std::string>{"node"});
    }
  }
  {
    // A supported Node in a folder that also holds the user's things: nothing is installed into it.
    SCOPED_TRACE(route_name(Route::node_in_place));
    Scratch s;
    prepare_route(s, Route::node_in_place);
    vel::testing::write_file(s.node_dir() / "notes.txt", "mine");
    const auto before = tree_of(s.node_dir());
    auto r = ensure_now();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), CoreError::internal(not_ours_text(s.node_dir())));
    EXPECT_EQ(tree_of(s.node_dir()), before);
    EXPECT_TRUE(s.npm_calls().empty());
  }
}

TEST(NodeInstallOwnership, AStagingFolderThatIsNotOursIsLeftAlone) {
  Scratch s;
  s.old_runtime();
  prepare_route(s, Route::unpack);
  const fs::path staging = s.env().state() / "node.staging";
  vel::testing::write_file(staging / "report.odt", "mine");
  const auto before = tree_of(staging);
  const auto node_before = tree_of(s.node_dir());

  auto r = ensure_now();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), CoreError::internal(not_ours_text(staging)));
  EXPECT_EQ(tree_of(staging), before);
  EXPECT_EQ(tree_of(s.node_dir()), node_before);
}

TEST(NodeInstallOwnership, OurRuntimesAndThoseOfEarlierVersionsAreReplaced) {
  const struct {
    const char* name;
    void (*make)(const Scratch&);
  } contents[] = {
      {"marked, with a file of its own",
       [](const Scratch& s) {
         s.old_runtime();
         vel::testing::write_file(s.node_dir() / std::string(kMark), "");
         vel::testing::write_file(s.node_dir() / "notes.txt", "left by a gateway tool");
       }},
      {"an earlier packaged install",
       [](const Scratch& s) {
         s.old_runtime();
         script(s.node_dir() / "bin" / "npm", "echo npm");
         script(s.node_dir() / "bin" / "npx", "echo npx");
         for (const char* file : {"lib/node_modules/npm/package.json", "lib/node_modules/openclaw/package.json",
                                  "include/node/node.h", "share/doc/node/README", "CHANGELOG.md", "LICENSE",
                                  "README.md"})
           vel::testing::write_file(s.node_dir() / file, "x");
       }},
      {"an earlier install by name", [](const Scratch& s) { s.cli_only_runtime(); }},
      {"an empty folder", [](const Scratch& s) { fs::create_directories(s.node_dir()); }},
  };
  for (const auto& c : contents) {
    SCOPED_TRACE(c.name);
    Scratch s;
    c.make(s);
    prepare_route(s, Route::unpack);

    auto r = ensure_now();
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(s.managed("node"), "v24.15.0\n");
    EXPECT_EQ(s.managed("openclaw"), "bundled-cli\n");
    EXPECT_FALSE(fs::exists(s.node_dir() / "notes.txt"));
    EXPECT_TRUE(fs::is_regular_file(s.node_dir() / std::string(kMark)));
    EXPECT_EQ(s.state_folders(), std::vector<std::string>{"node"});
  }
}

TEST(NodeInstallOwnership, EveryRouteLeavesTheMark) {
  for (const Route route : {Route::unpack, Route::node_in_place, Route::by_name}) {
    SCOPED_TRACE(route_name(route));
    Scratch s;
    prepare_route(s, route);
    auto r = ensure_now();
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_TRUE(fs::is_regular_file(s.node_dir() / std::string(kMark)));
    EXPECT_EQ(s.npm_calls().size(), 1u);
  }
}

// The umask of a desktop session, whatever the test runner's is.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(NodeInstallModes, AStateFolderTheInstallMakesIsPrivate) {
  const ScopedUmask umask(022);
  for (const Route route : {Route::unpack, Route::by_name}) {
    SCOPED_TRACE(route_name(route));
    Scratch s;
    prepare_route(s, route);
    // A state folder two levels below one that exists.
    const fs::path state = s.env().tmp().path() / "fresh" / "state";
    vel::testing::ScopedEnv state_env("OPENCLAW_STATE_DIR", state.c_str());

    auto r = ensure_now();
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(mode_of(state.parent_path()), 0700u);
    EXPECT_EQ(mode_of(state), 0700u);
    // What lies inside keeps the modes it always had.
    EXPECT_EQ(mode_of(state / "node" / "bin"), 0755u);
  }
  {
    // A state folder that was there keeps its mode.
    Scratch s;
    ::chmod(s.env().state().c_str(), 0751);
    prepare_route(s, Route::unpack);
    auto r = ensure_now();
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(mode_of(s.env().state()), 0751u);
  }
}

}  // namespace
}  // namespace vel::gateway
