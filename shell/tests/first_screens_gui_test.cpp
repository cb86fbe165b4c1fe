// The sign-in and first-run screens in the real program: a device-code sign-in against the fake
// account service, the first run that finds the real gateway and goes on to the dashboard (and
// does so again at the next start), and the first run that finds no gateway at all.
#include <gtest/gtest.h>

#include <string>

#include "vel/auth/keychain.hpp"
#include "vel/platform/credential_store.hpp"
#include "vel/testing/app_fixture.hpp"

namespace {

using vel::testing::AppFixture;
using vel::testing::AppOptions;
using vel::testing::by_test_id;
using vel::testing::Json;
using vel::testing::PageReply;

std::string route(AppFixture& app) { return app.session().execute("return window.__velTest.route()"); }

// The first-run screen's phase once it has settled on `phase`.
void wait_phase(AppFixture& app, const std::string& phase) {
  vel::testing::wait_for(
      "first-run phase " + phase,
      [&] { return app.session().find_test_id("provision-screen").attribute("data-phase"); },
      [&](const Json& v) { return v == phase; });
}

TEST(FirstScreens, SignInByDeviceCodeThenFirstRunReachesTheDashboardAndDoesSoAgainAtTheNextStart) {
  AppOptions options{.real_gateway = true, .account_service = true};
  options.account.pending_polls = 1;  // the code stays on screen for one poll
  AppFixture app(options);
  app.start();

  app.session().wait_element(by_test_id("login-start")).click();
  const std::string code = app.session().wait_element(by_test_id("login-device-code")).text();
  EXPECT_FALSE(code.empty());

  // Confirmed at the second poll: the token is in the credential store, and first run finds
  // the gateway on the local port and goes on by itself.
  app.session().wait_element(by_test_id("dashboard"), {.timeout = std::chrono::seconds(60)});
  EXPECT_EQ(route(app), "dashboard");
  EXPECT_EQ(app.invoke("is_authenticated"), (PageReply{true, "true"}));
  // The screen polled the account service every 3 s with the code it showed.
  const auto polls = app.account().requests("/api/auth/device-poll");
  ASSERT_GE(polls.size(), 2u);
  for (const auto& poll : polls) EXPECT_EQ(poll.query_value("device_code"), code);
  // The probe that found the gateway also paired this device with it: the gateway's token for
  // it is in the credential store.
  auto device_token =
      vel::platform::credential_store()->get(app.keyring_service(), vel::auth::kGatewayDeviceTokenAccount);
  ASSERT_TRUE(device_token.has_value()) << device_token.error();
  EXPECT_FALSE(device_token->empty());
  const std::string log = app.log();
  EXPECT_NE(log.find("command start name=probe_gateway_url"), std::string::npos) << log;
  // The page kept nothing of the token.
  const Json stored = app.session().execute("return Object.values(localStorage)");
  ASSERT_TRUE(stored.is_array()) << stored;
  for (const Json& value : stored) EXPECT_FALSE(app.account().access_token_known(value.get<std::string>())) << value;

  // The next start goes through the first-run check to the dashboard with no one acting.
  app.restart();
  app.session().wait_element(by_test_id("dashboard"), {.timeout = std::chrono::seconds(60)});
  EXPECT_TRUE(app.wait_log("page drew its first screen screen=provision")) << app.log();
  EXPECT_TRUE(app.session().find_all_test_id("login-screen").empty());
}

TEST(FirstScreens, WithNoGatewayFirstRunOffersSetupAndShowsWhyItFailed) {
  AppFixture app(AppOptions{.signed_in = true});  // the gateway URL is a closed local port
  app.start();
  wait_phase(app, "intro");
  EXPECT_EQ(app.session().find_test_id("provision-title").text(), "Set up your local gateway");
  EXPECT_EQ(app.session().find_all(by_test_id("provision-steps") + " li").size(), 4u);
  EXPECT_EQ(app.invoke("gateway_status"), (PageReply{true, R"({"kind":"disconnected"})"}));

  // Setting up cannot finish in this test's world (only /usr/bin's Node 20 on the search path,
  // which the gateway cannot run on, and no packaged runtime beside this build): the failure box
  // shows the program's own reason, with Try again and Force repair.
  app.session().find_test_id("provision-setup").click();
  wait_phase(app, "error");
  const std::string why = app.session().find_test_id("provision-error").text();
  EXPECT_NE(why.find("Setup didn't finish"), std::string::npos) << why;
  EXPECT_NE(why.find("Node.js was not found"), std::string::npos) << why;
  EXPECT_EQ(app.session().find_test_id("provision-setup").text(), "Try again");
  EXPECT_FALSE(app.session().find_all_test_id("provision-repair").empty());
  EXPECT_NE(app.log().find("name=provision_local_gateway"), std::string::npos) << app.log();

  app.session().find_test_id("provision-connect-own").click();
  app.session().wait_element(by_test_id("dashboard"));
  EXPECT_EQ(route(app), "dashboard");
}

}  // namespace
