// The model menu in the real program, with the real gateway and the fake model behind it: a
// model picked before the conversation exists is the one the conversation's session reports and
// the one its first message reaches the model service with.
#include <gtest/gtest.h>

#include <string>

#include "vel/testing/app_fixture.hpp"
#include "vel/testing/fake_model_service.hpp"
#include "vel/testing/model_script.hpp"
#include "vel/testing/real_gateway.hpp"
#include "vel/testing/support.hpp"

namespace {

using vel::testing::AppFixture;
using vel::testing::AppOptions;
using vel::testing::by_test_id;
using vel::testing::Json;
using vel::testing::ModelScript;
using namespace std::chrono_literals;

constexpr const char* kSecondModel = "velmora/deepseek-v4-flash";

// A gateway method called through the gateway's own command line; its JSON answer.
Json gateway_call(AppFixture& app, const std::string& method, const Json& params) {
  auto called = app.gateway().openclaw({"gateway", "call", method, "--params", params.dump(), "--json"});
  if (!called || !called->ok()) throw std::runtime_error(method + " failed: " + (called ? called->err : std::string()));
  return Json::parse(called->out, nullptr, false);
}

// The model reference the menu's button names (its data-ref).
Json button_ref(AppFixture& app) {
  return app.session().execute(R"(
    return document.querySelector('[data-testid="model-menu-button"]')?.dataset.ref ?? null)");
}

void wait_button_ref(AppFixture& app, const std::string& what, const std::string& ref) {
  vel::testing::wait_for(
      what, [&] { return button_ref(app); }, [&](const Json& v) { return v == ref; }, {.timeout = 60s});
}

TEST(ModelMenu, AModelPickedBeforeTheConversationExistsIsTheOneItsFirstMessageRunsWith) {
  AppFixture app(AppOptions{.real_gateway = true, .signed_in = true});
  app.model().reset();
  const pid_t gateway_pid = app.gateway().pid();
  app.start();
  app.session().wait_element(by_test_id("chat-view"), {.timeout = 60s});

  // No conversation is open: the menu names the gateway's default model and lists both.
  wait_button_ref(app, "the menu to name the default model", "velmora/glm-5.1");
  app.session().find_test_id("model-menu-button").click();
  app.session().wait_element(by_test_id("model-option") + "[data-ref=\"" + kSecondModel + "\"]").click();
  wait_button_ref(app, "the menu to name the picked model", kSecondModel);
  EXPECT_EQ(app.session().find_test_id("model-menu-button").find(".model-menu__name").property("textContent"), "deepseek-v4-flash");

  app.model().set_script(ModelScript{.reply = "Answered by the second model."});
  app.session().find_test_id("composer-input").type("which model are you?");
  app.session().find_test_id("composer-send").click();
  vel::testing::wait_for(
      "the reply",
      [&] {
        return app.session().execute(R"(
          const b = [...document.querySelectorAll('[data-testid="chat-bubble"]')].pop();
          return b && b.dataset.streaming !== 'true' ? b.textContent : null)");
      },
      [](const Json& v) { return v.is_string() && v.get<std::string>().find("Answered by the second model.") != std::string::npos; },
      {.timeout = 60s});

  // The gateway's session of the new conversation runs the second model ...
  const Json listed = app.invoke("list_conversations").value();
  ASSERT_TRUE(listed.is_array() && listed.size() == 1) << listed;
  const std::string conversation = listed[0].value("id", "");
  const Json described = gateway_call(app, "sessions.describe", {{"key", conversation}});
  ASSERT_TRUE(described.contains("session") && described["session"].is_object()) << described;
  EXPECT_EQ(described["session"].value("model", ""), "deepseek-v4-flash") << described;
  EXPECT_EQ(described["session"].value("modelProvider", ""), "velmora") << described;

  // ... the message reached the model service for it ...
  const auto requests = app.model().chat_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].json.value("model", ""), "deepseek-v4-flash");

  // ... and the menu, now for the open conversation, names it too.
  wait_button_ref(app, "the menu to name the session's model", kSecondModel);

  // The first menu refreshed the account's models once, which matched the gateway's: no restart.
  EXPECT_TRUE(app.wait_log("command refresh_account_models answered ok=true")) << app.log();
  EXPECT_EQ(app.account().count("/api/user/profile"), 1u);
  EXPECT_EQ(app.gateway().pid(), gateway_pid);
}

}  // namespace
