#include "vel/client/config.hpp"
#include "vel/client/text.hpp"
#include "vel/client/time.hpp"

#include <gtest/gtest.h>

#include "vel/testing/support.hpp"

namespace vel {
namespace {

using testing::ScopedEnv;

TEST(ClientConfig, LocaleRule) {
  const struct {
    const char* lang;
    const char* lc_all;
    std::string locale;
  } cases[] = {
      {"en_US.UTF-8", nullptr, "en-US"}, {nullptr, "de_DE", "de-DE"}, {"C.UTF-8", nullptr, "C"},
      {".UTF-8", nullptr, "zh-CN"},      {"", "fr_FR", "zh-CN"},      {nullptr, nullptr, "zh-CN"},
      {"\xff", "fr_FR", "fr-FR"},  // LANG that is not UTF-8 counts as absent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang ? c.lang : "(unset)") + " / " + (c.lc_all ? c.lc_all : "(unset)"));
    ScopedEnv lang("LANG", c.lang), lc("LC_ALL", c.lc_all);
    EXPECT_EQ(client_config_from_env().locale, c.locale);
  }
}

TEST(ClientConfig, DataFolderChainAndUrls) {
  ScopedEnv xdg("XDG_DATA_HOME", "/xdg"), home("HOME", "/home/u");
  {
    ScopedEnv d("VEL_DATA_DIR", "/data/v"), g("VEL_GATEWAY_URL", "");
    auto c = client_config_from_env();
    EXPECT_EQ(c.data_dir, "/data/v");
    EXPECT_EQ(c.gateway_url, "");  // set but empty is used as given
  }
  {
    ScopedEnv d("VEL_DATA_DIR", ""), g("VEL_GATEWAY_URL", nullptr);
    auto c = client_config_from_env();
    EXPECT_EQ(c.data_dir, "/xdg/Velmora");
    EXPECT_EQ(c.gateway_url, "ws://localhost:18789");
  }
  {
    ScopedEnv d("VEL_DATA_DIR", nullptr), x("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(client_config_from_env().data_dir, "/home/u/.local/share/Velmora");
  }
}

TEST(Text, NonEmptyTrimmed) {
  EXPECT_EQ(non_empty_trimmed(std::optional<std::string>{}), std::nullopt);
  EXPECT_EQ(non_empty_trimmed(" \t\n"), std::nullopt);
  EXPECT_EQ(non_empty_trimmed("\u3000 a b \u00a0"), "a b");
  EXPECT_EQ(non_empty_trimmed("x"), "x");
  EXPECT_EQ(trim("\xe3\x80"), "\xe3\x80");  // a cut-off sequence is not white space
}

TEST(Text, UrlForLogDropsCredentialsQueryAndFragment) {
  const std::pair<const char*, const char*> cases[] = {
      {"ws://localhost:18789", "ws://localhost:18789"},
      {"ws://127.0.0.1:9/", "ws://127.0.0.1:9/"},
      {"wss://user:secret@gw.example.org/ws?token=abc#x", "wss://gw.example.org/ws"},
      {"ws://a@b@host:1", "ws://host:1"},
      {"ws://host/path@not-userinfo", "ws://host/path@not-userinfo"},
      {"ws://host?token=abc", "ws://host"},
      {"", ""},
      {"not a url?x", "not a url"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(url_for_log(in), out);
  }
}

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("plain \u6d4b\u8bd5 \U0001F600"));
  for (std::string bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe6\xb5"})
    EXPECT_FALSE(is_valid_utf8(bad));
}

TEST(Text, AppendsEachCodePointAsUtf8) {
  std::string out;
  for (char32_t c : {U'A', U'\u00e9', U'\u6d4b', U'\U0001F600', char32_t{0xD800}, char32_t{0x110000}}) append_utf8(out, c);
  EXPECT_EQ(out, "A\u00e9\u6d4b\U0001F600\uFFFD\uFFFD");
  EXPECT_EQ(decode_utf8_lossy(out), U"A\u00e9\u6d4b\U0001F600\uFFFD\uFFFD");
}

TEST(Time, UnixMillisecondsAndBeforeTheEpoch) {
  using namespace std::chrono;
  EXPECT_EQ(unix_ms(system_clock::time_point(seconds(1) + milliseconds(234) + microseconds(999))), 1234);
  EXPECT_EQ(unix_ms(system_clock::time_point(-seconds(5))), 0);
  EXPECT_GT(now_ms(), 1'700'000'000'000);
}

}  // namespace
}  // namespace vel
