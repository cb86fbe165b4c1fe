// Folding a chat run's events into its reply text and into what the page receives.
#include "vel/chat/reply_text.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vel::chat {
namespace {

TEST(ReplyText, FoldOneEvent) {
  struct Case {
    const char* name;
    std::string text;  // the reply so far
    std::string delta;
    bool replace;
    std::string snapshot;  // the whole message's text
    std::string want_text;
    std::string want_delta;
    bool want_replace;
  };
  const std::vector<Case> cases = {
      {"delta extends", "Hel", "lo", false, "", "Hello", "lo", false},
      {"first delta", "", "Hi", false, "", "Hi", "Hi", false},
      {"replacing delta", "Hello", "Bye", true, "", "Bye", "Bye", true},
      {"a delta wins over a snapshot", "A", "B", false, "XYZ", "AB", "B", false},
      {"first snapshot", "", "Hi", false, "Hi", "Hi", "Hi", false},
      {"cumulative snapshot", "Hi", "", false, "Hi there", "Hi there", " there", false},
      {"the same snapshot again", "Hi", "", false, "Hi", "Hi", "", false},
      {"shorter snapshot starts again", "Hi there", "", false, "Hi", "Hi", "Hi", true},
      {"diverging snapshot starts again", "Hello", "", false, "Help", "Help", "Help", true},
      {"nothing", "Hi", "", false, "", "Hi", "", false},
      {"nothing keeps the flag", "Hi", "", true, "", "Hi", "", true},
      {"continuing snapshot keeps the flag", "Hi", "", true, "Hi!", "Hi!", "!", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyFold f = fold_reply_text(c.text, c.delta, c.replace, c.snapshot);
    EXPECT_EQ(f.text, c.want_text);
    EXPECT_EQ(f.delta_text, c.want_delta);
    EXPECT_EQ(f.replace, c.want_replace);
  }
}

// A page that applies each fold the way it is told ends with the same text as the run.
TEST(ReplyText, PageFollowsTheRun) {
  struct Event {
    std::string delta;
    bool replace;
    std::string snapshot;
  };
  const std::vector<Event> events = {{"He", false, ""},  {"", false, "Hello"}, {" w", false, ""},
                                     {"", false, "Hi"},  {"", false, ""},      {"X", true, ""},
                                     {"", false, "XYZ"}, {"!", false, ""}};
  std::string text, page;
  for (const Event& e : events) {
    ReplyFold f = fold_reply_text(std::move(text), e.delta, e.replace, e.snapshot);
    text = std::move(f.text);
    page = f.replace ? f.delta_text : page + f.delta_text;
    EXPECT_EQ(page, text);
  }
  EXPECT_EQ(text, "XYZ!");
}

}  // namespace
}  // namespace vel::chat
