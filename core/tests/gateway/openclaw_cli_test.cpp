// The gateway's command line as the runtime runs it: the managed Node runtime first on the
// child's PATH, the spawn failure text, the version query, the time limit and the pool the runs
// wait on, against stand-in scripts and against the real CLI with the Node it needs and with
// one too old.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "gateway_env.hpp"
#include "vel/async/blocking.hpp"
#include "vel/gateway/cli/openclaw_cli.hpp"
#include "vel/testing/support.hpp"
#include "vel/testing/test_peer.hpp"

namespace vel::gateway {
namespace {

namespace fs = std::filesystem;
using platform::ProgramOutput;

void executable(const fs::path& p, const std::string& body) {
  fs::create_directories(p.parent_path());
  vel::testing::write_file(p, "#!/bin/sh\n" + body + "\n");
  fs::permissions(p, fs::perms::owner_all);
}

std::optional<std::string> version_now() {
  std::optional<std::string> v;
  vel::testing::run_coro([&]() -> boost::asio::awaitable<void> { v = co_await openclaw_version(); });
  return v;
}

Result<ProgramOutput> run_now(std::vector<std::string> args) {
  Result<ProgramOutput> out = fail(CoreError::internal("not run"));
  vel::testing::run_coro([&]() -> boost::asio::awaitable<void> { out = co_await run_openclaw(std::move(args)); });
  return out;
}

TEST(OpenclawCli, TheManagedNodeRuntimeGoesFirstOnTheChildsPath) {
  const std::optional<fs::path> bin = fs::path("/s/node/bin");
  EXPECT_EQ(openclaw_child_path(bin, "/usr/bin:/bin"), "/s/node/bin:/usr/bin:/bin");
  EXPECT_EQ(openclaw_child_path(bin, ""), "/s/node/bin");  // never an empty element
  EXPECT_EQ(openclaw_child_path(std::nullopt, "/usr/bin"), std::nullopt);
}

TEST(OpenclawCli, UsesTheManagedRuntimeWhenItHoldsNodeOrTheCli) {
  // Node with its npm and the CLI (the packaged runtime), or only the CLI that npm installed
  // there for the system's Node.
  const struct {
    const char* name;
    std::vector<const char*> programs;
    bool used;
  } cases[] = {
      {"node and the cli", {"node", "openclaw"}, true},
      {"only the cli", {"openclaw"}, true},
      {"only node", {"node"}, true},
      {"neither", {"npm"}, false},
      {"no folder", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::GatewayEnv env;
    const fs::path bin = env.state() / "node" / "bin";
    for (const char* p : c.programs) executable(bin / p, std::string("echo ") + p + " \"$@\"");
    vel::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
    EXPECT_EQ(managed_node_bin(), c.used ? std::optional<fs::path>(bin) : std::nullopt);
    EXPECT_EQ(openclaw_tool_call("npm", {"i", "-g", "openclaw@2026.7.1"}).argv,
              (std::vector<std::string>{"npm", "i", "-g", "openclaw@2026.7.1"}));
    EXPECT_EQ(openclaw_tool_call("openclaw", {"--version"}).path,
              c.used ? std::optional<std::string>(bin.string() + ":/usr/bin:/bin") : std::nullopt);
    if (std::find(c.programs.begin(), c.programs.end(), std::string_view("openclaw")) != c.programs.end()) {
      auto run = run_now({"gateway", "restart", "--help"});
      ASSERT_TRUE(run.has_value()) << run.error().display();
      EXPECT_EQ(run->out, "openclaw gateway restart --help\n");
    }
  }
}

TEST(OpenclawCli, AProgramThatCannotStartNamesTheCommand) {
  testing::GatewayEnv env;
  vel::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
  auto run = run_now({"--version"});
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error(), CoreError::internal("spawn `openclaw --version`: No such file or directory (os error 2)"));
  EXPECT_EQ(version_now(), std::nullopt);
}

TEST(OpenclawCli, TheVersionIsWhatACleanRunPrints) {
  const struct {
    const char* script;
    std::optional<std::string> version;
  } cases[] = {
      {"echo 'OpenClaw 2026.7.1 (2d2ddc4)'", "OpenClaw 2026.7.1 (2d2ddc4)"},
      {"printf '  2026.9.6 \\n\\n'", "2026.9.6"},
      {"echo 'OpenClaw 2026.7.1'; exit 1", std::nullopt},  // a version with a failure
      {"printf ' \\n\\t'", std::nullopt},                     // white space only
      {"echo 'OpenClaw 2026.7.1' >&2", std::nullopt},         // on the wrong stream
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    testing::GatewayEnv env;
    executable(env.state() / "node" / "bin" / "node", "true");
    executable(env.state() / "node" / "bin" / "openclaw", c.script);
    vel::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
    EXPECT_EQ(version_now(), c.version);
  }
}

// A run told to leave out the gateway's bundled plugins (here by our own environment) keeps its
// temporary files in the state folder's private temp folder, where the shared one would let
// another account choose the plugins it loads; any other run keeps the temp folder it inherits.
TEST(OpenclawCli, ARunWithoutTheBundledPluginsGetsThePrivateTempFolder) {
  for (const bool off : {false, true}) {
    SCOPED_TRACE(off ? "bundled plugins off" : "bundled plugins on");
    testing::GatewayEnv env;
    executable(env.state() / "node" / "bin" / "openclaw", "printf '%s' \"$TMPDIR\"");
    vel::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
    vel::testing::ScopedEnv shared("TMPDIR", "/tmp");
    vel::testing::ScopedEnv plugins("OPENCLAW_DISABLE_BUNDLED_PLUGINS", off ? "1" : nullptr);
    const auto out = run_now({"plugins", "list"});
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->out, off ? (env.state() / "tmp").string() : "/tmp");
    EXPECT_EQ(fs::exists(env.state() / "tmp"), off);
  }
}

// A command line that hangs (a gateway that never answers it, a lock it waits for) is killed at
// the limit of a query: preparing a connect never waits longer than that for it.
TEST(OpenclawCli, AHangingCommandLineIsStoppedAtTheQueryLimit) {
  testing::GatewayEnv env;
  const fs::path pid = env.tmp().path() / "cli.pid";
  executable(env.state() / "node" / "bin" / "openclaw", "echo $$ > '" + pid.string() + "'; exec sleep 600");
  vel::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
  auto run = run_now({"config", "validate", "--json"});
  EXPECT_EQ(run, fail(CoreError::internal("`openclaw config validate --json` did not finish within 10 s")));
  EXPECT_NE(::kill(std::stoi(vel::testing::read_file(pid)), 0), 0);  // killed and reaped
}

boost::asio::awaitable<void> run_into(std::optional<Result<ProgramOutput>>& out, std::chrono::milliseconds limit) {
  std::vector<std::string> args{"plugins", "list", "--json"};
  out = co_await run_openclaw(std::move(args), limit);
}

boost::asio::awaitable<void> database_work(std::optional<std::size_t>& hung_done_then,
                                           const std::vector<std::optional<Result<ProgramOutput>>>& hung) {
  auto task = []() -> Result<int> { return 1; };
  (void)co_await async::spawn_blocking(std::move(task));
  hung_done_then = static_cast<std::size_t>(std::count_if(hung.begin(), hung.end(), [](const auto& r) { return r.has_value(); }));
}

// Command lines run on a pool of their own: more hung runs than the blocking pool has threads
// leave the database's pool free.
TEST(OpenclawCli, HungRunsLeaveTheBlockingPoolFree) {
  testing::GatewayEnv env;
  executable(env.state() / "node" / "bin" / "openclaw", "exec sleep 600");
  vel::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
  const std::size_t blocking_threads = std::max(4u, std::thread::hardware_concurrency());
  std::vector<std::optional<Result<ProgramOutput>>> hung(blocking_threads + 1);
  std::optional<std::size_t> hung_done_then;
  vel::testing::run_coro([&]() -> boost::asio::awaitable<void> {
    auto ex = co_await boost::asio::this_coro::executor;
    for (auto& out : hung) boost::asio::co_spawn(ex, [&out] { return run_into(out, std::chrono::seconds(1)); }, boost::asio::detached);
    boost::asio::steady_timer settle(ex, std::chrono::milliseconds(200));  // the runs have taken their threads
    co_await settle.async_wait(boost::asio::use_awaitable);
    co_await database_work(hung_done_then, hung);
  });
  EXPECT_EQ(hung_done_then, std::optional<std::size_t>(0));  // none of the hung runs had to end first
  for (const auto& r : hung) {
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, fail(CoreError::internal("`openclaw plugins list --json` did not finish within 1 s")));
  }
}

// The real CLI, which scripts/setup keeps outside the clone with the Node 24 it needs.
TEST(OpenclawCli, TheRealCliAnswersWithItsNodeAndNotWithAnOldOne) {
  const auto peer = vel::testing::find_test_peer();  // before HOME moves to the scratch folder
  ASSERT_TRUE(peer) << peer.error();
  testing::GatewayEnv env;
  const fs::path cli_dir = peer->openclaw.parent_path();

  {
    // Installed the way the program installs it: node and openclaw in the managed runtime.
    const fs::path bin = env.state() / "node" / "bin";
    fs::create_directories(bin);
    fs::create_symlink(peer->node_bin_dir / "node", bin / "node");
    fs::create_symlink(peer->openclaw, bin / "openclaw");
    vel::testing::ScopedEnv path("PATH", "/usr/bin:/bin");
    const auto v = version_now();
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(v->starts_with("OpenClaw 2026.")) << *v;
    fs::remove_all(env.state() / "node");
  }
  if (fs::exists("/usr/bin/node")) {
    // The system's Node 20 first: the CLI refuses to run.
    const std::string old_first = "/usr/bin:" + cli_dir.string();
    vel::testing::ScopedEnv path("PATH", old_first.c_str());
    EXPECT_EQ(version_now(), std::nullopt);
  }
}

}  // namespace
}  // namespace vel::gateway
