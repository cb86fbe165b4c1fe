#include "vel/dispatch/opener.hpp"

#include <gtest/gtest.h>

namespace vel::dispatch {
namespace {

TEST(Opener, AcceptsOnlyMailTelephoneAndWebAddresses) {
  const struct {
    std::string_view address;
    bool accepted;
  } cases[] = {
      {"https://velmora.app/member/account/", true},
      {"http://localhost:1420", true},
      {"mailto:someone@example.com", true},
      {"tel:+12345", false},  // "+" is not a word character
      {"tel:12345", true},
      {"https://ab", true},   // a word character, then one more character
      {"https://a/", true},
      {"https://a", false},   // nothing after the only word character
      {"mailto:x", false},
      {"https://", false},
      {"https:///etc/passwd", false},
      {"https://-x.example", false},
      {"https://_x", true},    // "_" is a word character
      {"https://é.example", true},  // so is a letter outside ASCII
      {"https://例子.测试", true},
      {"https://\xe2\x80\xbfx", true},  // connector punctuation
      {"https://\xe2\x93\x90" "b", true},  // a circled letter counts as alphabetic
      {"https://\xe2\x82\xac\x61", false},  // a currency sign does not
      {"https://a\nb", false},  // the character after must not be a line feed
      {"https://ab\nc", true},
      {"HTTPS://example.com", false},  // exact case
      {"Mailto:x@y", false},
      {" https://example.com", false},  // anchored at the start
      {"ftp://example.com", false},
      {"file:///home/user/notes.txt", false},
      {"/home/user/notes.txt", false},
      {"C:\\Users\\x", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"https://a\xff", false},  // not UTF-8
      {std::string_view("https://ab\0c", 12), false},  // no NUL reaches the system handler
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address));
    EXPECT_EQ(opener_accepts(c.address), c.accepted);
    EXPECT_EQ(check_opener(c.address).has_value(), c.accepted);
  }
}

TEST(Opener, RefusalNamesTheAddress) {
  auto r = check_opener("/etc/passwd");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "not allowed to open `/etc/passwd`: only mail, telephone and web addresses are opened");
}

}  // namespace
}  // namespace vel::dispatch
