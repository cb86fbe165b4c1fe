// The field checks and the Chinese schedule summaries of conversational cron.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vel/ccron/fields.hpp"

namespace vel::ccron {
namespace {

// "ok:<value>" or the error's display text.
std::string shown(const Result<std::string>& r) { return r ? "ok:" + *r : r.error().display(); }

// Takes a string as its unit, since std::string(n, c) repeats a single byte and cannot repeat a
// character that needs several bytes in UTF-8.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(RequireTextField, TrimsCountsCharactersAndRefusesControlCharacters) {
  struct Case {
    std::string value;
    std::size_t limit;
    std::string expected;
  };
  // Trimming comes before both other rules. Two blanks, 200 letters and a newline are 203
  // characters, yet they pass a limit of 200; a newline at the ends is dropped, while one inside
  // makes the name invalid. The DEL case is split into two literals because "\x7fb" would be read
  // as one longer hex escape.
  const std::vector<Case> cases = {
      {"  Daily report  ", 200, "ok:Daily report"},
      {"   ", 200, "internal error: name is required"},
      {"", 200, "internal error: name is required"},
      {"\u3000\u00a0", 200, "internal error: name is required"},  // Unicode white space only
      {repeat("a", 201), 200, "internal error: name is invalid"},
      {repeat("a", 200), 200, "ok:" + repeat("a", 200)},
      {"  " + repeat("a", 200) + "\n", 200, "ok:" + repeat("a", 200)},
      {repeat("\u65e5", 200), 200, "ok:" + repeat("\u65e5", 200)},  // 600 bytes, 200 characters
      {repeat("\u65e5", 201), 200, "internal error: name is invalid"},
      {"Daily\nreport", 200, "internal error: name is invalid"},
      {"\nDaily report\n", 200, "ok:Daily report"},
      {"a\u0085b", 200, "internal error: name is invalid"},  // C1 control inside
      {"a\x7f" "b", 200, "internal error: name is invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The first argument is the field name that opens the error message.
    EXPECT_EQ(shown(require_text_field("name", c.value, c.limit)), c.expected);
  }
}

TEST(OptionalTextField, AbsentStaysAbsentAndBlankIsRequired) {
  // There are two layers here: the Result tells whether the field was acceptable, and the optional
  // inside it tells whether there was one.
  auto absent = optional_text_field("model", std::nullopt, 10);
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
  auto present = optional_text_field("model", std::string(" gpt "), 10);
  ASSERT_TRUE(present);
  EXPECT_EQ(*present, std::optional<std::string>("gpt"));
  // A blank value counts as given but empty, so it is an error and is not treated as absent.
  auto blank = optional_text_field("model", std::string("  "), 10);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().display(), "internal error: model is required");
  // Eleven characters against a limit of ten, one past the edge.
  auto long_one = optional_text_field("model", std::string(11, 'm'), 10);
  ASSERT_FALSE(long_one);
  EXPECT_EQ(long_one.error().display(), "internal error: model is invalid");
}

TEST(AgentIds, StrictAndLenientRulesDiffer) {
  struct Case {
    std::string value;
    std::string strict;                   // validate_agent_id
    std::optional<std::string> lenient;  // normalize_agent_id
  };
  // Both rules trim and accept up to 128 characters. The strict one also accepts a dot, which is
  // the sole reason "ops.bot_1" passes there and not in the lenient one. The strict rule explains
  // a refusal with an error; the lenient one just gives no value.
  const std::vector<Case> cases = {
      {" ops.bot_1 ", "ok:ops.bot_1", std::nullopt},
      {" main ", "ok:main", "main"},
      {"ops bot", "internal error: agentId contains unsupported characters", std::nullopt},
      {"ops/bot", "internal error: agentId contains unsupported characters", std::nullopt},
      {std::string(129, 'a'), "internal error: agentId is invalid", std::nullopt},
      {std::string(128, 'a'), "ok:" + std::string(128, 'a'), std::string(128, 'a')},
      {"", "internal error: agentId is required", std::nullopt},
      {"a-b_C9", "ok:a-b_C9", "a-b_C9"},
      {"\u00e9t\u00e9", "internal error: agentId contains unsupported characters", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(shown(validate_agent_id(c.value)), c.strict);
    EXPECT_EQ(normalize_agent_id(c.value), c.lenient);
  }
  // The lenient rule also takes an absent id and passes the absence on.
  EXPECT_EQ(normalize_agent_id(std::nullopt), std::nullopt);
}

TEST(SmallHelpers, InvalidInputAndFallback) {
  EXPECT_EQ(invalid_input("x y").display(), "internal error: x y");
  EXPECT_EQ(opt_string_or(std::string("a"), "b"), "a");
  EXPECT_EQ(opt_string_or(std::nullopt, "b"), "b");
}

TEST(DescribeEveryInterval, HoursBeforeMinutes) {
  // Whole hours are tried first, then whole minutes. 7,200,000 ms is 2 hours; 5,400,000 ms is 1.5
  // hours, so it is shown as 90 minutes; 90,000 ms is 1.5 minutes and fits neither. There is no
  // unit above hours, so a day reads as 24 hours. Zero divides evenly by both units and has to be
  // ruled out separately.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "\u81ea\u5b9a\u4e49\u8ba1\u5212"},
      {60'000, "\u6bcf 1 \u5206\u949f"},
      {3'600'000, "\u6bcf 1 \u5c0f\u65f6"},
      {86'400'000, "\u6bcf 24 \u5c0f\u65f6"},
      {7'200'000, "\u6bcf 2 \u5c0f\u65f6"},
      {5'400'000, "\u6bcf 90 \u5206\u949f"},
      {90'000, "\u81ea\u5b9a\u4e49\u8ba1\u5212"},
      {1, "\u81ea\u5b9a\u4e49\u8ba1\u5212"},
  };
  for (const auto& [ms, expected] : cases) {
    SCOPED_TRACE(ms);
    EXPECT_EQ(describe_every_interval(ms), expected);
  }
}

TEST(DescribeCronExpression, RecognisedShapesAndEverythingElse) {
  // The fallback summary for a valid but unrecognised shape as well as for malformed text; the
  // function reports no error.
  const std::string custom = "\u81ea\u5b9a\u4e49\u8ba1\u5212";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"*/5 * * * *", "\u6bcf 5 \u5206\u949f"},
      {"*/05 * * * *", "\u6bcf 5 \u5206\u949f"},
      {"*/+5 * * * *", "\u6bcf 5 \u5206\u949f"},
      {"*/59 * * * *", "\u6bcf 59 \u5206\u949f"},
      {"*/60 * * * *", custom},
      {"*/0 * * * *", custom},
      {"*/-1 * * * *", custom},
      {"*/ * * * *", custom},
      {"*/5a * * * *", custom},
      {"*/300 * * * *", custom},
      {"0 */2 * * *", "\u6bcf 2 \u5c0f\u65f6"},
      {"0 */23 * * *", "\u6bcf 23 \u5c0f\u65f6"},
      {"0 */24 * * *", custom},
      {"00 */2 * * *", custom},
      {"0 * * * *", custom},
      {"30 8 * * *", "\u6bcf\u5929 08:30"},
      {"+30 +8 * * *", "\u6bcf\u5929 08:30"},
      {"05 009 * * *", "\u6bcf\u5929 09:05"},
      {"0 9 * * 1-5", "\u5de5\u4f5c\u65e5 09:00"},
      {"0 9 * * 1,3,5", "\u6bcf\u5468\u4e00\u3001\u5468\u4e09\u3001\u5468\u4e94 09:00"},
      {"0 9 * * 5,1", "\u6bcf\u5468\u4e94\u3001\u5468\u4e00 09:00"},
      {"0 9 * * 7", "\u6bcf\u5468\u65e5 09:00"},
      {"0 9 * * 0", "\u6bcf\u5468\u65e5 09:00"},
      {"0 9 * * 0,7", custom},
      {"0 9 * * 7,0", custom},
      {"0 9 * * 1,1", custom},
      {"0 9 * * 8", custom},
      {"0 9 * * 1,", custom},
      {"0 9 * * 1-3", custom},
      {"0 9 15 * *", "\u6bcf\u6708 15 \u65e5 09:00"},
      {"0 9 31 * *", "\u6bcf\u6708 31 \u65e5 09:00"},
      {"0 9 32 * *", custom},
      {"0 9 0 * *", custom},
      {"0 9 15 * 1", custom},
      {"0 9 1,15 * *", custom},
      {"0 9 * 6 *", custom},
      {"0 24 * * *", custom},
      {"60 9 * * *", custom},
      {"0 0 9 * * *", custom},
      {"0 9 * *", custom},
      {"  0   9 * * *  ", "\u6bcf\u5929 09:00"},
      {"0\t9 * * *", "\u6bcf\u5929 09:00"},
      {"0\u30009 * * *", "\u6bcf\u5929 09:00"},  // ideographic space between fields
      {"", custom},
  };
  // Weekday lists keep their written order, so "5,1" stays Friday, Monday. Both 0 and 7 mean
  // Sunday, which makes "0,7" a repeated day, refused just like "1,1". Of the ranges tried, 1-5
  // has a summary and 1-3 has none. A day of the month combined with a weekday has none either.
  for (const auto& [expr, expected] : cases) {
    SCOPED_TRACE(expr);
    EXPECT_EQ(describe_cron_expression(expr), expected);
  }
}

TEST(DescribeOneShot, DateAndTimeFromTheFirstSixteenBytes) {
  const std::string one_shot = "\u5355\u6b21\u4efb\u52a1";
  // "2026-03-01T09:30" is exactly 16 bytes, and whatever follows, such as seconds or an offset, is
  // ignored. The separators must sit at their fixed places, with a capital T or a space between
  // date and time. "2026-3-1T09:30" shifts them, and "2026-03-01T09:3" is one byte short.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2026-03-01T09:30:00+08:00", "\u5355\u6b21\uff1a2026-03-01 09:30"},
      {"2026-03-01 09:30", "\u5355\u6b21\uff1a2026-03-01 09:30"},
      {"2026-13-45T99:99Z", "\u5355\u6b21\uff1a2026-13-45 99:99"},  // not checked as a real date
      {"2026-3-1T09:30", one_shot},
      {"2026-03-01T09:3", one_shot},
      {"2026-03-01t09:30", one_shot},
      {"2026/03/01T09:30", one_shot},
      {"2026-03-01T09.30", one_shot},
      {"", one_shot},
  };
  for (const auto& [at, expected] : cases) {
    SCOPED_TRACE(at);
    EXPECT_EQ(describe_one_shot(at), expected);
  }
}

}  // namespace
}  // namespace vel::ccron
