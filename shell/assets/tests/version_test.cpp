// The version text has one source, the project version in the top CMakeLists.txt; the core's
// generated header and the page's package files must say the same.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vel/client/build_settings.hpp"
#include "vel/testing/support.hpp"

namespace {

TEST(Version, ProjectCoreAndPageAgree) {
  const std::string project = VEL_PROJECT_VERSION;
  EXPECT_EQ(project, "0.6.48");
  EXPECT_EQ(vel::build::app_version, project);

  const std::string web = VEL_WEB_DIR;
  const auto package = nlohmann::json::parse(vel::testing::read_file(web + "/package.json"));
  EXPECT_EQ(package.at("version"), project);
  const auto lock = nlohmann::json::parse(vel::testing::read_file(web + "/package-lock.json"));
  EXPECT_EQ(lock.at("version"), project);
  EXPECT_EQ(lock.at("packages").at("").at("version"), project);
}

}  // namespace
