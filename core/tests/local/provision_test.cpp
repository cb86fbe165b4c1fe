// First-run provisioning of the local gateway over the scripted runtime: the steps the page
// hears, what was asked of the runtime and what openclaw.json holds when each step fails, and a
// whole run ending in an administrator connection to a scripted gateway on the local port. The
// account service is the fake one. (From nothing to the real gateway:
// commands/tests/install/provision_registry_test.cpp.)
#include "vel/local/provision.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "local_fixture.hpp"
#include "vel/auth/auth_token.hpp"
#include "vel/connection/manager.hpp"
#include "vel/gateway/install/node_version.hpp"
#include "vel/gateway/process/port_holder.hpp"
#include "vel/testing/fake_account.hpp"
#include "vel/testing/fake_gateway.hpp"

namespace vel::local {
namespace {

using test::Json;
using test::LocalFixture;
using test::Steps;
using vel::testing::AccountReply;

Json profile(Json api_keys) {
  return {{"user_id", "u1"},
          {"nickname", "Ann"},
          {"membership", {{"level", "pro"}, {"models", Json::array()}}},
          {"api_keys", std::move(api_keys)}};
}
// The run, then the connection it made closed, so that nothing keeps the test's loop running.
boost::asio::awaitable<VoidResult> provision_and_disconnect(CoreClient client, ProvisionProgress progress) {
  auto done = co_await provision_local_gateway(client, std::move(progress));
  co_await connection::teardown_connection(client);
  co_return done;
}

const Json kKeys = {{{"key_id", "k1"}, {"key", "sk-account"}, {"status", 1}, {"models", {"glm-5.1"}}}};

class Provisioning : public ::testing::Test {
 protected:
  // The scripted gateway on the local port is served by this test program: the port check
  // takes it for the gateway process.
  void SetUp() override { gateway::set_gateway_process_seam([](pid_t pid) { return pid == ::getpid(); }); }
  void TearDown() override { gateway::set_gateway_process_seam({}); }

  // A client of the account service, signed in.
  struct Run : LocalFixture {
    explicit Run(const vel::testing::FakeAccountService& account)
        : LocalFixture(std::string(gateway::kLocalGatewayUrl), account.base_url()) {
      const std::int64_t in_an_hour = auth::unix_seconds_now() + 3600;
      if (!auth::save_auth_token(auth::AuthToken{"at-live", "rt-live", in_an_hour, "Ann"}))
        throw std::runtime_error("token not saved");
    }
    // The progress heard, "step status" each.
    Result<Steps> provision() {
      auto heard = std::make_shared<Steps>();
      auto mu = std::make_shared<std::mutex>();
      auto done = await([heard, mu](CoreClient c) {
        return provision_and_disconnect(c, [heard, mu](std::string_view step, std::string_view status) {
          std::lock_guard lock(*mu);
          heard->push_back(std::string(step) + " " + std::string(status));
        });
      });
      if (!done) return fail(done.error());
      return *heard;
    }
  };

  vel::testing::FakeAccountService account_;
};

// Each step that fails ends the run there: no "done" for it, nothing after it asked of the
// runtime, and what the steps before it wrote stays written.
TEST_F(Provisioning, TheFirstFailingStepEndsTheRun) {
  struct Case {
    const char* name;
    VoidResult install, restart;
    AccountReply profile;
    std::string error;
    Steps heard;  // progress up to the failing step
    Steps runtime;
    bool provider_written, gateway_written;
  };
  const Steps through_runtime{"runtime running", "runtime done", "provider running"};
  const Steps through_provider{"runtime running", "runtime done", "provider running", "provider done",
                               "gateway running"};
  const Case cases[] = {
      {"runtime", fail(CoreError::internal("npm install failed")), {}, AccountReply::json(profile(kKeys)),
       "internal error: npm install failed", {"runtime running"}, {"install"}, false, false},
      {"provider: profile", {}, {}, AccountReply::text(500, "short"),
       "backend error (500): /api/user/profile: short", through_runtime, {"install"}, false, false},
      {"provider: no API key", {}, {}, AccountReply::json(profile(Json::array())),
       "internal error: " + missing_api_key_text("127.0.0.1"), through_runtime, {"install"}, false, false},
      {"gateway", {}, fail(CoreError::internal("spawn gateway: no node")), AccountReply::json(profile(kKeys)),
       "internal error: spawn gateway: no node", through_provider, {"install", "restart"}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    account_.on("GET", "/api/user/profile", c.profile);
    Run run(account_);
    run.runtime->script.install = c.install;
    run.runtime->script.restart = c.restart;
    const auto heard_or_error = run.provision();
    ASSERT_FALSE(heard_or_error);
    EXPECT_EQ(heard_or_error.error().display(), c.error);
    EXPECT_EQ(run.runtime->calls(), c.runtime);
    EXPECT_EQ(run.runtime->versions(), Steps{std::string(gateway::kBaselineOpenclawVersion)});
    const bool written = std::filesystem::exists(run.config_path());
    EXPECT_EQ(written, c.provider_written || c.gateway_written);
    if (!written) continue;
    const Json config = run.config();
    EXPECT_EQ(config["models"]["providers"].contains("velmora"), c.provider_written) << config.dump(2);
    EXPECT_EQ(config["gateway"]["mode"] == "local", c.gateway_written) << config.dump(2);
  }
}

// Nothing is undone: running it again after a failed start goes on from the configuration the
// first run wrote, and ends with an administrator connection to the local gateway by name.
TEST_F(Provisioning, ARunAfterAFailedStartConnectsToTheLocalGateway) {
  vel::testing::FakeGateway gw({.port = gateway::kLocalGatewayPort});
  account_.on("GET", "/api/user/profile", AccountReply::json(profile(kKeys)));
  Run run(account_);
  run.runtime->script.restart = fail(CoreError::internal("spawn gateway: no node"));
  ASSERT_FALSE(run.provision());
  const Json first = run.config();

  run.runtime->script.restart = VoidResult();
  auto heard = run.provision();
  ASSERT_TRUE(heard) << heard.error();
  EXPECT_EQ(*heard, (Steps{"runtime running", "runtime done", "provider running", "provider done", "gateway running",
                           "gateway done", "connect running", "connect done"}));
  // Each run installs, then starts the gateway as the user would; the administrator connect
  // that follows the start asks the runtime nothing more.
  EXPECT_EQ(run.runtime->calls(), (Steps{"install", "restart", "install", "restart"}));
  Steps by;
  for (const auto& l : run.runtime->launches())
    by.push_back(l.call + (l.launch.by == gateway::LaunchBy::user ? " by user" : " by upkeep"));
  EXPECT_EQ(by, (Steps{"restart by user", "restart by user"}));
  EXPECT_EQ(run.config()["gateway"]["auth"], first["gateway"]["auth"]) << "the token the first run made is kept";
  EXPECT_EQ(run.await([](CoreClient c) { return connection::resolved_gateway_url(c); }),
            std::string(gateway::kLocalGatewayUrlByName));
  ASSERT_FALSE(gw.connects().empty());
  EXPECT_EQ(gw.connects().back().auth_form, "token");
  EXPECT_EQ(gw.connects().back().token, first["gateway"]["auth"]["token"].get<std::string>());
}

}  // namespace
}  // namespace vel::local
