// Installing the real gateway command line from an empty state folder, both ways: from the
// packaged runtime that scripts/setup makes with scripts/package-runtime (in the development
// cache), and by name for a supported Node on the search path (the cache's Node 24). The
// package's dependencies come from the npm registry: each install takes about half a minute.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "gateway_env.hpp"
#include "vel/gateway/cli/openclaw_cli.hpp"
#include "vel/gateway/install/node_install.hpp"
#include "vel/platform/program_runner.hpp"
#include "vel/testing/support.hpp"
#include "vel/testing/test_peer.hpp"

namespace vel::gateway {
namespace {

namespace fs = std::filesystem;

VoidResult ensure_now() {
  VoidResult r = fail(CoreError::internal("not run"));
  vel::testing::run_coro([&]() -> boost::asio::awaitable<void> {
    r = co_await ensure_openclaw_install(std::string(kBaselineOpenclawVersion));
  });
  return r;
}

std::optional<std::string> cli_version_now() {
  std::optional<std::string> v;
  vel::testing::run_coro([&]() -> boost::asio::awaitable<void> { v = co_await openclaw_version(); });
  return v;
}

// The CLI of the managed runtime, run with that runtime's bin folder first on its PATH.
std::string managed_cli_version(const fs::path& node_dir, const std::string& rest_of_path) {
  auto run = platform::run_program({.argv = {(node_dir / "bin" / "openclaw").string(), "--version"},
                                    .path = (node_dir / "bin").string() + ":" + rest_of_path});
  if (!run) return run.error().text;
  return run->out + run->err;
}

TEST(NodeInstallRegistry, ThePackagedRuntimeInstallsTheCliIntoAnEmptyState) {
  const fs::path runtime = vel::testing::dev_cache_dir() / "runtime";
  ASSERT_TRUE(newest_packaged_file(runtime, kNodeArchivePrefix, kNodeArchiveSuffix))
      << "no packaged runtime in " << runtime << ": run scripts/setup (it runs scripts/package-runtime)";
  testing::GatewayEnv env;
  // A `node` first on the search path that the gateway cannot run on (as the system's Node 20).
  vel::testing::write_file(env.tmp().path() / "old" / "node", "#!/bin/sh\necho v20.20.2\n");
  fs::permissions(env.tmp().path() / "old" / "node", fs::perms::owner_all);
  const std::string path = (env.tmp().path() / "old").string() + ":/usr/bin:/bin";
  vel::testing::ScopedEnv path_env("PATH", path.c_str());
  vel::testing::ScopedEnv runtime_env(std::string(kRuntimeDirEnv), runtime.c_str());

  auto r = ensure_now();
  ASSERT_TRUE(r.has_value()) << r.error().display();
  const fs::path node_dir = env.state() / "node";
  EXPECT_TRUE(fs::is_regular_file(node_dir / "bin" / "node"));
  EXPECT_TRUE(fs::is_regular_file(node_dir / "lib" / "node_modules" / "npm" / "package.json"));
  EXPECT_NE(managed_cli_version(node_dir, path).find("2026.7.1"), std::string::npos);
  const auto v = cli_version_now();
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->starts_with("OpenClaw 2026.7.1")) << *v;
  EXPECT_FALSE(fs::exists(env.state() / "node.staging"));
}

TEST(NodeInstallRegistry, ASupportedNodeOnTheSearchPathInstallsTheCliByNameWithoutTheSystemPrefix) {
  const auto peer = vel::testing::find_test_peer();  // before HOME moves to the scratch folder
  ASSERT_TRUE(peer) << peer.error();
  testing::GatewayEnv env;
  // The cache's Node 24 first; npm is the system's, run by that Node.
  const std::string path = peer->node_bin_dir.string() + ":/usr/bin:/bin";
  vel::testing::ScopedEnv path_env("PATH", path.c_str());
  vel::testing::ScopedEnv runtime_env(std::string(kRuntimeDirEnv), (env.tmp().path() / "no-runtime").c_str());

  auto r = ensure_now();
  ASSERT_TRUE(r.has_value()) << r.error().display();
  const fs::path node_dir = env.state() / "node";
  EXPECT_FALSE(fs::exists(node_dir / "bin" / "node"));
  EXPECT_TRUE(fs::is_directory(node_dir / "lib" / "node_modules" / "openclaw"));
  // The gateway's tools find the CLI in <state>/node/bin and run it on the search path's Node.
  const auto v = cli_version_now();
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->starts_with("OpenClaw 2026.7.1")) << *v;
}

}  // namespace
}  // namespace vel::gateway
