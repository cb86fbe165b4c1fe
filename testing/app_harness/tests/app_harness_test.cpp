// The harness against the real program: tests drive it through the page's command channel and
// check an effect outside the page (the account service, the gateway and the credential store,
// the data folder, the process and its log); one tries the WebDriver client on elements of its
// own and a screenshot file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "vel/auth/keychain.hpp"
#include "vel/platform/credential_store.hpp"
#include "vel/testing/app_fixture.hpp"
#include "vel/testing/child_process.hpp"
#include "vel/testing/support.hpp"

namespace {

using vel::testing::AppFixture;
using vel::testing::Json;
using vel::testing::PageReply;

// Elements of the test's own (the page's content is not the harness's business): a field, a
// button that marks itself when clicked, two items, and one more item a moment later.
constexpr const char* kTestElements = R"JS(
const box = document.createElement('div');
box.innerHTML = '<input data-testid="harness-field"><button data-testid="harness-button">Go</button>' +
                '<span data-testid="harness-item">one</span><span data-testid="harness-item">two</span>';
box.querySelector('button').addEventListener('click', (e) => e.target.setAttribute('data-clicked', 'yes'));
document.body.appendChild(box);
setTimeout(() => {
  const late = document.createElement('p');
  late.dataset.testid = 'harness-late';
  late.textContent = 'late';
  box.appendChild(late);
}, 300);
)JS";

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

TEST(AppHarness, TheWebDriverClientReachesElementsAndTakesScreenshots) {
  AppFixture app;
  app.start();
  auto& s = app.session();
  s.execute(kTestElements);

  const auto field = s.find_test_id("harness-field");
  field.type("hello, world");
  EXPECT_EQ(field.property("value"), "hello, world");
  const auto button = s.find_test_id("harness-button");
  EXPECT_EQ(button.attribute("data-clicked"), nullptr);
  button.click();
  EXPECT_EQ(button.attribute("data-clicked"), "yes");
  EXPECT_EQ(button.text(), "Go");
  const auto items = s.find_all_test_id("harness-item");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].text(), "two");
  EXPECT_EQ(s.wait_element(vel::testing::by_test_id("harness-late")).text(), "late");
  try {
    s.find_test_id("harness-absent");
    ADD_FAILURE() << "an element that is not there was found";
  } catch (const vel::testing::WebDriverError& e) {
    EXPECT_EQ(e.error(), "no such element") << e.what();
  }

  const auto file = app.root() / "shots" / "page.png";
  s.save_screenshot(file);
  const std::string png = vel::testing::read_file(file);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_GT(png.size(), 1000u);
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
