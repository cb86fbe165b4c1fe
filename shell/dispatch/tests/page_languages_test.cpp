// The languages handed to the page, from the locale names GLib lists.
#include "vel/dispatch/page_languages.hpp"

#include <gtest/gtest.h>

namespace vel::dispatch {
namespace {

TEST(PageLanguages, LocaleNamesBecomeLanguageTagsInOrder) {
  using V = std::vector<std::string>;
  const struct {
    V names;
    V tags;
  } cases[] = {
      // what g_get_language_names() gives for LANG=zh_CN.UTF-8
      {{"zh_CN.UTF-8", "zh_CN", "zh.UTF-8", "zh", "C"}, {"zh-CN", "zh"}},
      {{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en-US", "en"}},
      // LANGUAGE=de:fr with a modifier
      {{"de_DE@euro", "de_DE", "de", "fr", "C"}, {"de-DE", "de", "fr"}},
      {{"C.UTF-8", "C"}, {}},
      {{"POSIX"}, {}},
      {{"x", "toolong_XX", "en_U$", "../etc", "es_419"}, {"es-419"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.names));
    EXPECT_EQ(page_languages(c.names), c.tags);
  }
}

}  // namespace
}  // namespace vel::dispatch
