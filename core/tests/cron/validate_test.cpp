/*
 * Checks the validation of cron input without a gateway or a store, as tables of named cases.
 * Results are turned into short strings by the outcome() overloads, so that one comparison covers
 * both the normalised value and the exact error text. Single texts are tested first, then output
 * routes, then whole task specs, whose cases start from one valid spec and damage it. The spec
 * cases also fix the order of the checks, because only the first failure is reported.
 */
#include "vel/cron/validate.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vel::cron {
namespace {

using Json = nlohmann::json;

// `n` counts copies of the piece, not bytes, so a multi-byte character can be repeated to a given
// number of characters.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// An internal error gives its bare text, without the prefix that display() adds. An error of
// another kind is marked `other:`, so a case expecting `error:` fails even if the wording matches.
std::string outcome(const Result<std::string>& r) {
  if (r) return "ok:" + *r;
  const auto* internal = r.error().get<CoreError::Internal>();
  return internal ? "error:" + internal->text : "other:" + r.error().display();
}

// Keeps an absent value apart from a present one. The error is wrapped again as a string result so
// that the overload above formats it.
std::string outcome(const Result<std::optional<std::string>>& r) {
  if (!r) return outcome(Result<std::string>(fail(r.error())));
  return *r ? "ok:" + **r : "absent";
}

// The quotes tell an empty string from an absent one, which is shown as a bare dash.
std::string show(const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : "-"; }

// Shows mode, channel, account and target in that order, so fields dropped by normalisation are
// visible as dashes.
std::string outcome(const Result<CronOutputConfig>& r) {
  if (!r) return outcome(Result<std::string>(fail(r.error())));
  return "ok:" + std::string(conversation::to_string(r->mode)) + " " + show(r->channel) + " " + show(r->account_id) +
         " " + show(r->target);
}

// Each case carries a closure instead of an input, since the functions under test take different
// arguments and return different result types.
struct TextCase {
  const char* name;
  std::function<std::string()> run;
  std::string expected;
};

// Text is trimmed before it is judged, so white space at the ends is harmless while a control
// character inside is refused. U+0085 shows both sides: it is cut off at an end and rejected in
// the middle.
TEST(CronTextChecks, TrimLimitsAndControlCharacters) {
  // Its byte length is far above 200, so the case passes only if the limit counts characters; one
  // more character makes it fail.
  const std::string han200 = repeat("\u4efb", 199) + "a";  // 200 characters, 598 bytes
  // An optional text may be absent, but a present blank one is an error and not a second way of
  // leaving it out. Agent ids have a narrower rule: the cases accept ASCII letters, digits, dot,
  // dash and underscore, refuse an inner space or a Chinese character, and end at 128 characters.
  const std::vector<TextCase> cases = {
      {"trimmed", [] { return outcome(require_cron_text(kTaskName, "  daily report \t")); }, "ok:daily report"},
      {"unicode spaces trimmed", [] { return outcome(require_cron_text(kTaskName, "\u3000x\u00a0")); }, "ok:x"},
      {"200 multi-byte characters pass", [&] { return outcome(require_cron_text(kTaskName, han200)).substr(0, 3); },
       "ok:"},
      {"201 characters fail", [&] { return outcome(require_cron_text(kTaskName, han200 + "b")); },
       "error:invalid task name"},
      {"blank", [] { return outcome(require_cron_text(kTaskName, " \n ")); }, "error:invalid task name"},
      {"empty", [] { return outcome(require_cron_text(kTaskMessage, "")); }, "error:invalid task message"},
      {"inner tab", [] { return outcome(require_cron_text(kTaskMessage, "a\tb")); }, "error:invalid task message"},
      {"inner DEL",
       [] {
         // The literal is split because a hex escape takes in every hex digit that follows;
         // written as one piece, `b` would become part of the escape.
         return outcome(require_cron_text(kTaskModel,
                                          "a\x7f"
                                          "b"));
       },
       "error:invalid task model"},
      {"inner U+0085 (a control character)", [] { return outcome(require_cron_text(kTaskThinking, "a\u0085b")); },
       "error:invalid task thinking"},
      {"U+0085 at an end is white space", [] { return outcome(require_cron_text(kTaskThinking, "low\u0085")); },
       "ok:low"},
      {"U+00A0 inside is kept", [] { return outcome(require_cron_text(kTaskName, "a\u00a0b")); }, "ok:a\u00a0b"},
      {"message at its limit", [] { return outcome(require_cron_text(kTaskMessage, repeat("m", 20000))).substr(0, 3); },
       "ok:"},
      {"message past its limit", [] { return outcome(require_cron_text(kTaskMessage, repeat("m", 20001))); },
       "error:invalid task message"},
      {"job id past its limit", [] { return outcome(require_cron_text(kCronJobId, repeat("j", 513))); },
       "error:invalid cron job id"},
      {"absent optional", [] { return outcome(optional_cron_text(kTaskDescription, std::nullopt)); }, "absent"},
      {"blank optional is no absent one",
       [] { return outcome(optional_cron_text(kTaskDescription, std::string("   "))); },
       "error:invalid task description"},
      {"present optional trimmed", [] { return outcome(optional_cron_text(kTaskModel, std::string(" glm "))); },
       "ok:glm"},
      {"description past its limit", [] { return outcome(optional_cron_text(kTaskDescription, repeat("d", 2001))); },
       "error:invalid task description"},
      {"agent id of every allowed kind", [] { return outcome(validate_cron_agent_id(" Ops-1.b_2 ")); }, "ok:Ops-1.b_2"},
      {"agent id with a Chinese character", [] { return outcome(validate_cron_agent_id("ops\u52a9\u624b")); },
       "error:invalid agent id"},
      {"agent id with an inner space", [] { return outcome(validate_cron_agent_id("ops bot")); },
       "error:invalid agent id"},
      {"agent id blank", [] { return outcome(validate_cron_agent_id("  ")); }, "error:invalid agent id"},
      {"agent id of 128", [] { return outcome(validate_cron_agent_id(repeat("a", 128))).substr(0, 3); }, "ok:"},
      {"agent id of 129", [] { return outcome(validate_cron_agent_id(repeat("a", 129))); }, "error:invalid agent id"},
  };
  for (const auto& c : cases) {
    // Names the failing case in the output, as every row shares the one comparison below.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(), c.expected);
  }
}

struct RouteCase {
  const char* name;
  CronOutputConfig given;
  std::string expected;
};

// Lets the table pass plain literals and std::nullopt for the optional fields, in the order in
// which outcome() shows them.
CronOutputConfig route(CronOutputMode mode, std::optional<std::string> channel, std::optional<std::string> account,
                       std::optional<std::string> target) {
  return {mode, std::move(channel), std::move(account), std::move(target)};
}

// Main and none discard channel, account and target without checking them. For external, the
// channel must be present, then valid, and only then is the target examined.
TEST(CronRouteCheck, NormalisesOrRefusesWithTheExactText) {
  using enum CronOutputMode;
  // Exactly at the channel's limit; the table adds one more `c` to go past it.
  const std::string c100 = repeat("c", 100);
  // This is 3000 bytes in UTF-8, so it passes the limit of 1000 only when characters are counted.
  const std::string t1000 = repeat("\u7fa4", 1000);  // characters, not bytes
  // `last` is refused as a channel after trimming and lower-casing, so `  last ` and `LAST` fail
  // as well. The whole name has to match: `lastly` passes. A blank account counts as absent,
  // whereas a blank channel or target is an error.
  const std::vector<RouteCase> cases = {
      {"main drops channel, account and target", route(Main, "dingtalk", "acc", "user:1"), "ok:main - - -"},
      {"none drops them too", route(None, " x ", std::nullopt, "t"), "ok:none - - -"},
      {"external trimmed", route(External, " dingtalk-connector ", " acc ", " user:1 "),
       "ok:external \"dingtalk-connector\" \"acc\" \"user:1\""},
      {"external channel lower-cased as the gateway stores it", route(External, "Telegram", std::nullopt, "12345"),
       "ok:external \"telegram\" - \"12345\""},
      {"blank account becomes absent", route(External, "slack", "  ", "C1"), "ok:external \"slack\" - \"C1\""},
      {"no channel", route(External, std::nullopt, std::nullopt, "t"), "error:external cron output requires a channel"},
      {"blank channel", route(External, "   ", std::nullopt, "t"), "error:external cron output requires a channel"},
      {"last with spaces", route(External, "  last ", std::nullopt, "t"),
       "error:external cron output requires an explicit valid channel"},
      {"Last in capitals is last to the gateway", route(External, "Last", std::nullopt, "t"),
       "error:external cron output requires an explicit valid channel"},
      {"LAST", route(External, "LAST", std::nullopt, "t"),
       "error:external cron output requires an explicit valid channel"},
      {"lastly is a channel", route(External, "lastly", std::nullopt, "t"), "ok:external \"lastly\" - \"t\""},
      {"channel of 100", route(External, c100, std::nullopt, "t"), "ok:external \"" + c100 + "\" - \"t\""},
      {"channel of 101", route(External, c100 + "c", std::nullopt, "t"),
       "error:external cron output requires an explicit valid channel"},
      {"channel with a control character", route(External, "ding\x01talk", std::nullopt, "t"),
       "error:external cron output requires an explicit valid channel"},
      {"channel checked before the target", route(External, "last", std::nullopt, std::nullopt),
       "error:external cron output requires an explicit valid channel"},
      {"no target", route(External, "slack", std::nullopt, std::nullopt),
       "error:external cron output requires a target"},
      {"blank target", route(External, "slack", std::nullopt, " \t "), "error:external cron output requires a target"},
      {"target of 1000 characters", route(External, "slack", std::nullopt, t1000),
       "ok:external \"slack\" - \"" + t1000 + "\""},
      {"target of 1001", route(External, "slack", std::nullopt, t1000 + "x"),
       "error:external cron output target is invalid"},
      {"target with a tab", route(External, "slack", std::nullopt, "user\t1"),
       "error:external cron output target is invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(validate_cron_output(c.given)), c.expected);
  }
}

// A spec that passes every check. Several texts are padded and the channel has a capital, so the
// same spec also shows normalisation. Description, model, thinking and timeout are left at their
// defaults.
ManagedTaskSpec good_spec() {
  ManagedTaskSpec spec;
  spec.name = " Morning digest ";
  spec.schedule = Json{{"kind", "cron"}, {"expr", "0 8 * * *"}};
  spec.agent_id = " main ";
  spec.message = " Summarise the news ";
  spec.output = {CronOutputMode::External, " Slack ", std::nullopt, " C42 "};
  return spec;
}

// The order checked is name, description, message, agent, model, thinking, timeout, schedule,
// output. Callers see only the first failure, so moving a check changes the error they get.
TEST(CronSpecCheck, FirstFailureInOrderAndNormalisedValues) {
  struct Case {
    const char* name;
    std::function<void(ManagedTaskSpec&)> change;
    std::string expected;
  };
  // Most rows break two neighbouring checks at once, and the expected text belongs to the earlier
  // one. With both name and message empty, for example, the answer must be the name's error.
  const std::vector<Case> cases = {
      {"name before message",
       [](ManagedTaskSpec& s) {
         s.name = "";
         s.message = "";
       },
       "error:invalid task name"},
      {"description before message",
       [](ManagedTaskSpec& s) {
         // A blank description is present, so it fails; an absent one, as in good_spec(), passes.
         s.description = " ";
         s.message = "";
       },
       "error:invalid task description"},
      {"message before agent",
       [](ManagedTaskSpec& s) {
         s.message = "\x02";
         s.agent_id = "a b";
       },
       "error:invalid task message"},
      {"agent before model",
       [](ManagedTaskSpec& s) {
         s.agent_id = "a b";
         // Assigning an empty string makes the optional model present, which is enough for it to
         // be refused.
         s.model = "";
       },
       "error:invalid agent id"},
      {"model before thinking",
       [](ManagedTaskSpec& s) {
         s.model = "";
         s.thinking = "";
       },
       "error:invalid task model"},
      {"thinking before timeout",
       [](ManagedTaskSpec& s) {
         s.thinking = "";
         // Zero is the refused value next to the limit; the last row shows that 1 is accepted.
         s.timeout_seconds = 0;
       },
       "error:invalid task thinking"},
      {"timeout before schedule",
       [](ManagedTaskSpec& s) {
         s.timeout_seconds = 0;
         // This stores a JSON null in the schedule, which fails the test for an object.
         s.schedule = nullptr;
       },
       "error:cron timeout must be greater than zero"},
      {"schedule null", [](ManagedTaskSpec& s) { s.schedule = nullptr; }, "error:cron schedule must be a JSON object"},
      {"schedule array before output",
       [](ManagedTaskSpec& s) {
         // An empty array is valid JSON but not an object. The output is broken too, which shows
         // that the schedule is checked before it.
         s.schedule = Json::array();
         // The mode stays External from good_spec(), and only in that mode is the channel checked
         // at all.
         s.output.channel = "last";
       },
       "error:cron schedule must be a JSON object"},
      {"output last", [](ManagedTaskSpec& s) { s.output.channel = "last"; },
       "error:external cron output requires an explicit valid channel"},
      {"timeout of one passes", [](ManagedTaskSpec& s) { s.timeout_seconds = 1; }, "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new copy for each case, so one row's damage does not carry over to the next.
    ManagedTaskSpec spec = good_spec();
    c.change(spec);
    auto r = validate_managed_task_spec(spec);
    // A passing case yields just `ok`; the normalised values are compared once, below the loop.
    EXPECT_EQ(r ? std::string("ok") : outcome(Result<std::string>(fail(r.error()))), c.expected);
  }

  auto checked = validate_managed_task_spec(good_spec());
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_EQ(checked->name, "Morning digest");
  EXPECT_EQ(checked->agent_id, "main");
  EXPECT_EQ(checked->message, "Summarise the news");
  // The schedule comes back as it was given: the check asks for an object and does not rewrite its
  // contents.
  EXPECT_EQ(checked->schedule, good_spec().schedule);
  // The route inside a spec gets the same normalisation as one checked alone, so ` Slack ` becomes
  // `slack`. The outer parentheses keep the macro from splitting its argument at the commas
  // between the braces.
  EXPECT_EQ(checked->output, (CronOutputConfig{CronOutputMode::External, "slack", std::nullopt, "C42"}));
  // good_spec() never sets this field, so the default of true has to survive validation.
  EXPECT_TRUE(checked->enabled);
}

}  // namespace
}  // namespace vel::cron
