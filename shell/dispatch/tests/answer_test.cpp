/*
 * Pins how a command's result becomes the answer the page receives: a success flag and a JSON
 * text. Values are written as they are, while errors become one JSON string, so the expected texts
 * of failures carry their own quotes. The last tests cover bytes that are not UTF-8 and the text
 * for an unknown command.
 */
#include "vel/dispatch/answer.hpp"

#include <gtest/gtest.h>

namespace vel::dispatch {
namespace {

using commands::CommandError;
using commands::CommandResult;
using nlohmann::ordered_json;

TEST(Answer, ConvertsValuesAndFailuresToWhatThePageReceives) {
  const struct {
    const char* name;
    CommandResult result;
    Answer expected;
  } cases[] = {
      {"null for a command without a value", ordered_json(nullptr), {true, "null"}},
      {"an object keeps its key order", ordered_json{{"kind", "connected"}, {"a", 1}}, {true, R"({"kind":"connected","a":1})"}},
      {"a list", ordered_json::array({1, "x", false}), {true, R"([1,"x",false])"}},
      {"text", ordered_json("0.6.48"), {true, R"("0.6.48")"}},
      {"not authenticated", std::unexpected(CommandError(CoreError::not_authenticated())), {false, R"("not authenticated")"}},
      {"internal", std::unexpected(CommandError(CoreError::internal("boom"))), {false, R"("internal error: boom")"}},
      {"keychain", std::unexpected(CommandError(CoreError::keychain("locked"))), {false, R"("keychain error: locked")"}},
      {"the layer's own text, no prefix",
       std::unexpected(CommandError::layer("invalid args `id` for command `x`: command x missing required key id")),
       {false, R"("invalid args `id` for command `x`: command x missing required key id")"}},
      {"quotes and line breaks are escaped", std::unexpected(CommandError::layer("a \"b\"\nc")), {false, R"("a \"b\"\nc")"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_answer(c.result), c.expected);
  }
}

TEST(Answer, AValueThatCannotBeWrittenAnswersTheWritersMessage) {
  // The command succeeded, but its value cannot be written as JSON, so the answer turns into a
  // failure. The index counts bytes from 0: "o" is 0, "k" is 1 and the bad byte is 2.
  const Answer a = to_answer(ordered_json{{"title", std::string("ok\xff")}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, R"("invalid UTF-8 byte at index 2: 0xFF")");
}

TEST(Answer, AnErrorTextThatIsNotUtf8StillAnswersAString) {
  const Answer a = error_answer("stat /tmp/\xff: No such file");
  EXPECT_FALSE(a.ok);
  // Unlike a value, an error text is repaired: the bad byte becomes U+FFFD, the three bytes EF BF
  // BD. Parsing first leaves open whether that character is escaped.
  EXPECT_EQ(nlohmann::json::parse(a.json), "stat /tmp/\xEF\xBF\xBD: No such file");
}

TEST(Answer, NotFoundNamesTheCommandAsGiven) {
  // The trailing space is kept, hence the two spaces before "not".
  EXPECT_EQ(not_found_text("Gateway_status "), "Command Gateway_status  not found");
}

}  // namespace
}  // namespace vel::dispatch
