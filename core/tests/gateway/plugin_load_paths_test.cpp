// The channel plugin folders named in plugins.load.paths, kept true for the gateway package in
// use, on real folders: the current package, an older one still there, one that is gone, and
// the user's own paths, which are never changed.
#include "vel/gateway/config/plugin_load_paths.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gateway_env.hpp"
#include "vel/testing/support.hpp"

namespace vel::gateway {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A package folder with package.json named `name` and a plugin folder for each of `plugins`.
void make_package(const fs::path& dir, const std::string& name, const std::vector<std::string>& plugins) {
  vel::testing::write_file(dir / "package.json", Json{{"name", name}}.dump());
  for (const std::string& p : plugins)
    vel::testing::write_file(dir / "dist" / "extensions" / p / "openclaw.plugin.json", Json{{"id", p}}.dump());
}

class PluginLoadPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    make_package(current(), "openclaw", {"telegram", "imessage"});
    make_package(older(), "openclaw", {"telegram", "retired"});
    make_package(tmp_ / "other", "other-package", {"telegram"});
    fs::create_directories(tmp_ / "mine" / "plugin");
    fs::create_directories(tmp_ / "unpacked" / "openclaw" / "dist" / "extensions" / "x");  // no package.json
  }

  fs::path current() const { return tmp_ / "new" / "node_modules" / "openclaw"; }
  fs::path older() const { return tmp_ / "old" / "node_modules" / "openclaw"; }
  std::string in(const fs::path& package, const std::string& folder) const {
    return (package / "dist" / "extensions" / folder).string();
  }
  std::string at(const std::string& rel) const { return (tmp_ / rel).string(); }

  vel::testing::TempDir tmp_;
};

TEST_F(PluginLoadPaths, PointsTheProgramsFoldersAtThePackageInUseAndLeavesTheUsersAlone) {
  const fs::path gone = tmp_ / "gone" / "node_modules" / "openclaw";  // removed with its folders
  const std::string cur_telegram = in(current(), "telegram");
  const struct {
    const char* name;
    Json paths;
    std::optional<Json> expected;  // none: unchanged
  } cases[] = {
      {"the package in use, folder there", {cur_telegram}, std::nullopt},
      {"the package in use, folder gone", {in(current(), "dropped"), at("mine/plugin")}, Json{at("mine/plugin")}},
      {"an older package still there", {in(older(), "telegram")}, Json{cur_telegram}},
      {"an older package's plugin the new one has not", {in(older(), "retired")}, Json::array()},
      {"a package that is gone", {in(gone, "telegram")}, Json{cur_telegram}},
      {"a package that is gone, and its plugin with it", {in(gone, "retired")}, Json::array()},
      {"the user's own paths",
       {at("mine/plugin"), at("nowhere/dist/extensions/x"), at("unpacked/openclaw/dist/extensions/x"),
        in(tmp_ / "other", "telegram"), "relative/openclaw/dist/extensions/telegram", 42},
       std::nullopt},
      {"named twice once moved", {in(older(), "telegram"), cur_telegram}, Json{cur_telegram}},
      {"in their places", {at("mine/plugin"), in(gone, "telegram"), 42, in(older(), "imessage")},
       Json{at("mine/plugin"), cur_telegram, 42, in(current(), "imessage")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json config = {{"plugins", {{"load", {{"paths", c.paths}}}, {"entries", {{"telegram", {{"enabled", true}}}}}}},
                         {"channels", {{"telegram", {{"botToken", "t"}}}}}};
    const auto mended = mended_plugin_load_paths(config, current());
    if (!c.expected) {
      EXPECT_EQ(mended, std::nullopt) << mended->dump();
      continue;
    }
    ASSERT_TRUE(mended);
    Json expected = config;
    expected["plugins"]["load"]["paths"] = *c.expected;
    EXPECT_EQ(*mended, expected);
  }
  for (const Json& config : {Json::object(), Json{{"plugins", "x"}}, Json{{"plugins", {{"load", {{"paths", "x"}}}}}}})
    EXPECT_EQ(mended_plugin_load_paths(config, current()), std::nullopt) << config.dump();
}

// openclaw.json as the start finds it: rewritten with the folders moved, for the package of the
// `openclaw` found first (the managed runtime's), and left alone when it has comments.
TEST_F(PluginLoadPaths, TheStartRewritesOpenclawJsonForThePackageInUse) {
  testing::GatewayEnv env;
  const fs::path bin = env.state() / "node" / "bin";
  vel::testing::write_file(current() / "openclaw.mjs", "#!/bin/sh\n");
  fs::permissions(current() / "openclaw.mjs", fs::perms::owner_all);
  fs::create_directories(bin);
  fs::create_symlink(current() / "openclaw.mjs", bin / "openclaw");
  vel::testing::ScopedEnv path("PATH", "/usr/bin:/bin");

  env.write_config(Json{{"plugins", {{"load", {{"paths", {in(older(), "telegram")}}}}}}}.dump());
  keep_plugin_load_paths_true();
  EXPECT_EQ(env.config_json()["plugins"]["load"]["paths"], Json{in(current(), "telegram")});

  const std::string commented = "// mine\n{\"plugins\":{\"load\":{\"paths\":[\"" + in(older(), "telegram") + "\"]}}}\n";
  env.write_config(commented);
  keep_plugin_load_paths_true();
  EXPECT_EQ(env.config_text(), commented);
}

}  // namespace
}  // namespace vel::gateway
