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

TEST(Opener, AMailAddressReachesTheSystemWithoutItsQuery) {
  const struct {
    std::string_view address;
    std::string_view handed;
  } cases[] = {
      {"mailto:ann@example.org", "mailto:ann@example.org"},
      {"mailto:ann@example.org?attach=/home/ann/.ssh/id_ed25519", "mailto:ann@example.org"},
      {"mailto:ann@example.org?subject=Hi&body=x&attach=~/.gnupg", "mailto:ann@example.org"},
      {"mailto:ann@example.org#x?attach=/etc/passwd", "mailto:ann@example.org"},
      {"mailto:ann@example.org,bob@example.org?cc=c@example.org", "mailto:ann@example.org,bob@example.org"},
      {"MAILTO:ann@example.org?attach=/etc/passwd", "MAILTO:ann@example.org"},
      {"MailTo:ann@example.org?attach=/etc/passwd", "MailTo:ann@example.org"},
      {"mailto:?attach=/etc/passwd", "mailto:"},
      {"mailto:", "mailto:"},
      // Web and telephone addresses are handed over whole.
      {"https://example.org/search?q=a#top", "https://example.org/search?q=a#top"},
      {"http://example.org/?attach=x", "http://example.org/?attach=x"},
      {"tel:12345;ext=6?x", "tel:12345;ext=6?x"},
      {"mail:ann@example.org?attach=x", "mail:ann@example.org?attach=x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address));
    EXPECT_EQ(address_for_system(c.address), c.handed);
  }
}

TEST(Opener, LinksFollowedInThePageThatGoToTheSystem) {
  const struct {
    std::string_view uri;
    bool external;
  } cases[] = {
      {"https://example.org/", true},
      {"http://example.org/", true},
      {"mailto:ann@example.org?attach=x", true},  // handed over without the query
      {"tel:12345", true},
      {"velmora://localhost/", false},
      {"file:///etc/passwd", false},
      {"ftp://example.org/", false},
      {"javascript:alert(1)", false},
      {"data:text/html,x", false},
      {"about:blank", false},
      {"HTTPS://example.org/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uri));
    EXPECT_EQ(is_external_link(c.uri), c.external);
  }
}

TEST(Opener, RefusalNamesTheAddress) {
  auto r = check_opener("/etc/passwd");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "not allowed to open `/etc/passwd`: only mail, telephone and web addresses are opened");
}

}  // namespace
}  // namespace vel::dispatch
