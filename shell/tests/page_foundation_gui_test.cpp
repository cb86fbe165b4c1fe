// The real page in the real program: the first screen follows the sign-in state and the
// user's language, the language can be switched as a whole, and the choice outlives an abrupt
// quit through the tray's exit path.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "vel/testing/app_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using vel::testing::AppFixture;
using vel::testing::AppOptions;
using vel::testing::Json;

// True when the text holds a CJK ideograph (UTF-8 lead bytes of U+4E00–U+9FFF).
bool has_chinese(const std::string& s) {
  for (std::size_t i = 0; i + 2 < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0xE4 && b <= 0xE9) return true;
  }
  return false;
}

// The texts of the sign-in screen, once it is shown.
struct LoginTexts {
  std::string button;
  std::string tagline;
};

LoginTexts login_texts(AppFixture& app) {
  app.session().wait_element(vel::testing::by_test_id("login-screen"));
  return {app.session().find_test_id("login-start").text(), app.session().find_test_id("login-tagline").text()};
}

std::string page_locale(AppFixture& app) { return app.session().execute("return window.__velTest.locale()"); }

TEST(PageFoundation, ANewUserSeesTheSignInScreenInTheLanguageOfTheirLocale) {
  const struct {
    const char* lang;
    const char* locale;
    const char* document_lang;  // picks the fonts: the large CJK ones only for Chinese
  } cases[] = {{"en_US.UTF-8", "en", "en"}, {"zh_CN.UTF-8", "zh-Hans", "zh-CN"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    AppFixture app(AppOptions{.lang = c.lang});
    app.start();
    const LoginTexts texts = login_texts(app);
    EXPECT_EQ(page_locale(app), c.locale);
    EXPECT_EQ(app.session().execute("return document.documentElement.lang"), c.document_lang);
    if (std::string(c.locale) == "en") {
      EXPECT_EQ(texts.button, "Sign in with Velmora");
      EXPECT_FALSE(has_chinese(texts.tagline)) << texts.tagline;
    } else {
      EXPECT_TRUE(has_chinese(texts.button)) << texts.button;
      EXPECT_TRUE(has_chinese(texts.tagline)) << texts.tagline;
    }
    // Nobody is signed in as far as the program is concerned, and it logged the first screen.
    EXPECT_EQ(app.invoke("is_authenticated").text, "false");
    EXPECT_TRUE(app.wait_log("page drew its first screen screen=login")) << app.log();
  }
}

TEST(PageFoundation, SwitchingTheLanguageChangesEveryTextAndOutlivesTheTraysQuit) {
  AppFixture app(AppOptions{.lang = "zh_CN.UTF-8"});
  app.start();
  const LoginTexts chinese = login_texts(app);
  ASSERT_EQ(page_locale(app), "zh-Hans");
  ASSERT_TRUE(has_chinese(chinese.button) && has_chinese(chinese.tagline));

  app.session().execute("window.__velTest.setLocale('en')");
  const LoginTexts english = login_texts(app);
  EXPECT_EQ(english.button, "Sign in with Velmora");
  EXPECT_FALSE(has_chinese(english.tagline)) << english.tagline;
  EXPECT_EQ(app.session().execute("return document.documentElement.lang"), "en");

  // Quit the way the tray's Quit does (the process ends at once, without tearing the window
  // down) shortly after the switch, then start again under the same Chinese locale: the
  // stored choice wins over the locale.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(app.quit_like_tray(), 0);
  app.start();
  const LoginTexts after = login_texts(app);
  EXPECT_EQ(page_locale(app), "en");
  EXPECT_EQ(after.button, english.button);
  EXPECT_EQ(after.tagline, english.tagline);
}

TEST(PageFoundation, ASignedInUserGoesPastTheSignInScreen) {
  AppFixture app(AppOptions{.signed_in = true});
  app.start();
  app.session().wait_element(vel::testing::by_test_id("provision-screen"));
  EXPECT_EQ(app.session().execute("return window.__velTest.route()"), "provision");
  EXPECT_TRUE(app.session().find_all_test_id("login-screen").empty());
  // The sign-in the page acted on is the one in the credential store.
  EXPECT_EQ(app.invoke("is_authenticated").text, "true");
  EXPECT_TRUE(app.wait_log("page drew its first screen screen=provision")) << app.log();
  // The tray icon, made once the first screen is up.
  EXPECT_TRUE(app.wait_log("tray icon made")) << app.log();
}

}  // namespace
