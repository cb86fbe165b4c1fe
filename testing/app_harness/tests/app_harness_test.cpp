// The harness against the real program: each test drives it through the page's command channel
// and checks an effect outside the page (the account service, the gateway and the credential
// store, the data folder, the process and its log).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "vel/auth/keychain.hpp"
#include "vel/platform/credential_store.hpp"
#include "vel/testing/app_fixture.hpp"
#include "vel/testing/child_process.hpp"

namespace {

using vel::testing::AppFixture;
using vel::testing::Json;
using vel::testing::PageReply;

TEST(AppHarness, AUserSignedInThroughVelInvokeIsSignedInInTheProgram) {
  AppFixture app({.lang = "zh_CN.UTF-8", .signed_in = true});
  app.start();
  EXPECT_EQ(app.session().title(), "Velmora");
  EXPECT_EQ(app.session().url(), "velmora://localhost/");

  EXPECT_EQ(app.invoke("is_authenticated"), (PageReply{true, "true"}));
  const PageReply token = app.invoke("current_auth_token");
  ASSERT_TRUE(token.ok) << token;
  const Json t = token.value();
  EXPECT_EQ(t["user_display_name"], "Test User") << t;
  ASSERT_TRUE(t["access_token"].is_string()) << t;
  EXPECT_TRUE(app.account().access_token_known(t["access_token"].get<std::string>()))
      << "the token the program holds is one the account service issued at the sign-in";
  EXPECT_EQ(app.account().count("/api/auth/device-poll"), 1u);
  // The language the test chose reached the program (and vel-invoke before it).
  EXPECT_NE(app.log().find("locale=zh-CN"), std::string::npos) << app.log();
  EXPECT_EQ(Json::parse(app.account().requests("/api/auth/device-register").at(0).body)["language"], "zh-CN");
}

TEST(AppHarness, WithTheRealGatewayTheProgramConnectsAndIsPaired) {
  AppFixture app({.real_gateway = true});
  app.start();
  EXPECT_EQ(app.invoke("connect_gateway"), (PageReply{true, R"({"kind":"connected"})"}));
  EXPECT_EQ(app.invoke("gateway_status"), (PageReply{true, R"({"kind":"connected"})"}));
  // The gateway paired the program's device and issued it a token, which the program keeps in
  // the credential store under this run's service name.
  auto stored = vel::platform::credential_store()->get(app.keyring_service(), vel::auth::kGatewayDeviceTokenAccount);
  ASSERT_TRUE(stored.has_value()) << stored.error();
  EXPECT_FALSE(stored->empty());
}

TEST(AppHarness, AnAbruptEndAndARestartKeepTheDataFolder) {
  AppFixture app;
  app.start();
  const pid_t first = app.pid();
  const PageReply made = app.invoke("create_conversation", {{"title", "Kept across a restart"}});
  ASSERT_TRUE(made.ok) << made;
  const Json id = made.value()["id"];
  ASSERT_TRUE(id.is_string()) << made;

  app.kill();
  EXPECT_FALSE(vel::testing::process_alive(first));
  EXPECT_TRUE(std::filesystem::exists(app.data_dir() / "conversations.sqlite"));

  app.start();
  EXPECT_NE(app.pid(), first);
  const PageReply listed = app.invoke("list_conversations");
  ASSERT_TRUE(listed.ok) << listed;
  const Json list = listed.value();
  ASSERT_TRUE(list.is_array()) << listed;
  ASSERT_EQ(list.size(), 1u) << listed;
  EXPECT_EQ(list[0]["id"], id);
  EXPECT_EQ(list[0]["title"], "Kept across a restart");
  // The log of this start, and of both.
  const std::string started = "starting Velmora";
  const std::string all = app.full_log();
  EXPECT_NE(app.log().find(started), std::string::npos) << app.log();
  EXPECT_NE(all.find(started), all.rfind(started)) << all;
}

TEST(AppHarness, TheTrayQuitPathEndsTheProgramWithCodeZero) {
  AppFixture app;
  app.start();
  const pid_t pid = app.pid();
  EXPECT_EQ(app.quit_like_tray(), 0) << app.log();
  EXPECT_FALSE(app.running());
  EXPECT_FALSE(vel::testing::process_alive(pid));
  const std::string log = app.log();
  const auto trigger = log.find("quit requested by SIGUSR2 (automation)");
  const auto quit = log.find("quit from the tray");
  ASSERT_NE(trigger, std::string::npos) << log;
  ASSERT_NE(quit, std::string::npos) << log;
  EXPECT_LT(trigger, quit) << log;
}

}  // namespace
