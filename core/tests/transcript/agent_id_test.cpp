/*
 * Runs normalize_agent_id over one table of inputs and expected results: an accepted id comes back
 * trimmed with its letter case kept, and a refused or absent one gives nullopt.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vel/client/agent_id.hpp"

namespace vel {
namespace {

TEST(NormalizeAgentId, AcceptsOnlyShortIdsOfLettersDigitsUnderscoreAndHyphen) {
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> out;
  };
  // 128 bytes is the longest accepted length, so max passes unchanged and one more letter is
  // refused.
  const std::string max(128, 'a');
  const Case cases[] = {
      {" main ", "main"},
      {"Ops_bot-2", "Ops_bot-2"},
      {"\t\xC2\xA0main\xE3\x80\x80\n", "main"},  // Unicode white space is trimmed too
      {max, max},                                 // 128 bytes
      {max + "a", std::nullopt},                  // 129 bytes
      {"ops.bot", std::nullopt},                  // "." is refused: no "..", no extensions
      {"..", std::nullopt},
      {"a/b", std::nullopt},
      {"ops bot", std::nullopt},
      {"caf\xC3\xA9", std::nullopt},  // "café": ASCII only
      {"", std::nullopt},
      {"   ", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.value_or("<none>"));
    EXPECT_EQ(normalize_agent_id(c.in), c.out);
  }
}

}  // namespace
}  // namespace vel
