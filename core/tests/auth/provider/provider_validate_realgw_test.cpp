// What the provider writer leaves in openclaw.json is accepted by the real gateway's own
// configuration check. No gateway is started: `openclaw config validate --json` reads the file
// named by OPENCLAW_CONFIG_PATH, with a scratch home and state folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vel/auth/catalog.hpp"
#include "vel/auth/profile.hpp"
#include "vel/auth/provider.hpp"
#include "vel/gateway/config/provider_config.hpp"
#include "vel/testing/config_validation.hpp"
#include "vel/testing/support.hpp"
#include "vel/testing/test_peer.hpp"

namespace vel::gateway {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class GatewayValidation : public ::testing::Test {
 protected:
  // Found before a test points HOME at its scratch folder: the peer lives in the real cache.
  static void SetUpTestSuite() { peer_ = new Result<vel::testing::TestPeer>(vel::testing::find_test_peer()); }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(*peer_) << peer_->error();
    fs::create_directories(home());
    fs::create_directories(state());
    fs::create_directories(config().parent_path());
  }

  fs::path home() const { return tmp_.path() / "home"; }
  fs::path state() const { return tmp_.path() / "state"; }
  fs::path config() const { return tmp_.path() / "cfg" / "openclaw.json"; }

  // The gateway's verdict on config(), as its JSON report.
  Json validate() const {
    auto r = vel::testing::run_config_validate(
        **peer_, {.home = home(), .state = state(), .config = config(), .scratch = tmp_.path() / "cli"});
    EXPECT_TRUE(r) << r.error();
    if (!r) return Json();
    EXPECT_TRUE(r->ok()) << *r;
    Json report = vel::testing::config_validate_report(*r);
    EXPECT_FALSE(report.is_discarded()) << *r;
    if (report.is_object()) {
      EXPECT_EQ(report.value("path", ""), config().string()) << "the file we wrote was checked";
    }
    return report;
  }

  vel::testing::TempDir tmp_;
  vel::testing::ScopedEnv home_env_{"HOME", (tmp_.path() / "home").c_str()};
  vel::testing::ScopedEnv state_env_{"OPENCLAW_STATE_DIR", (tmp_.path() / "state").c_str()};
  vel::testing::ScopedEnv openclaw_home_env_{"OPENCLAW_HOME", nullptr};
  vel::testing::ScopedEnv config_env_{"OPENCLAW_CONFIG_PATH", (tmp_.path() / "cfg" / "openclaw.json").c_str()};
  static Result<vel::testing::TestPeer>* peer_;
};

Result<vel::testing::TestPeer>* GatewayValidation::peer_ = nullptr;

TEST_F(GatewayValidation, AcceptsTheGoldenFileWrittenFromTheFixtureProfile) {
  auto profile = auth::parse_profile_body(vel::testing::read_file(VEL_PROVIDER_FIXTURE_DIR "/profile.json"));
  ASSERT_TRUE(profile) << profile.error();
  auto provider = auth::provider_from_profile(*profile);
  ASSERT_TRUE(provider);
  ASSERT_TRUE(write_provider_config(*provider));
  ASSERT_EQ(vel::testing::read_file(config()),
            vel::testing::read_file(VEL_PROVIDER_GOLDEN_DIR "/openclaw_from_fixture.json"));

  Json report = validate();
  EXPECT_EQ(report.value("valid", false), true) << report.dump(2);
}

// Every catalogue row, a prefixed id and an unknown one, written over an existing
// configuration with a provider of its own.
TEST_F(GatewayValidation, AcceptsEveryCatalogueModelBesideAnotherProvider) {
  std::vector<std::string> ids;
  for (const auto& [id, _] : auth::model_catalog().items()) ids.push_back(id);
  ids.push_back("velmora/Kimi-K2.6");
  ids.push_back("acme-unlisted-model");
  vel::testing::write_file(config(), R"({
  "agents": {"defaults": {"heartbeat": {"every": "0m"}, "models": {"openai/*": {"alias": "oa"}}}},
  "models": {"providers": {"openai": {"api": "openai-completions", "apiKey": "sk-other",
                                      "baseUrl": "http://127.0.0.1:9/v1", "models": []}}},
  "update": {"checkOnStart": false}
})");
  ASSERT_TRUE(write_provider_config(auth::build_velmora_provider("sk-every", ids)));

  Json written = Json::parse(vel::testing::read_file(config()));
  ASSERT_EQ(written["models"]["providers"]["velmora"]["models"].size(), 33u);
  Json report = validate();
  EXPECT_EQ(report.value("valid", false), true) << report.dump(2);
}

}  // namespace
}  // namespace vel::gateway
