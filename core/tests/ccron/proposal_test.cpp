// The confirmation words, the state's map operations, the validation of a proposed job, its
// managed-cron form and the target revision.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vel/ccron/proposal.hpp"

namespace vel::ccron {
namespace {

using nlohmann::json;

// Trimming covers tabs, newlines and the ideographic space U+3000, while letter case is folded for
// ASCII only. After that the whole message has to equal one of the known words, so anything added,
// even a full stop, makes it Other.
TEST(ConfirmationWords, ExactWordsAfterTrimmingAsciiCaseOnly) {
  using W = ConfirmationWord;
  // The near misses set the limits. English takes "confirm delete" with one plain space or none,
  // but two spaces or a tab give Other. The Chinese delete word takes no inner space at all.
  // Full-width Latin letters are not folded to ASCII, and an empty message is Other.
  const std::vector<std::pair<std::string, W>> cases = {
      {"\u786e\u8ba4", W::Confirm},
      {"  \u786e\u8ba4 \u3000", W::Confirm},
      {"\u786e\u8ba4\u5220\u9664", W::ConfirmDelete},
      {"\u786e\u8ba4 \u5220\u9664", W::Other},
      {"\u53d6\u6d88", W::Cancel},
      {"\t\u53d6\u6d88\n", W::Cancel},
      {"confirm", W::Confirm},
      {"CoNfIrM", W::Confirm},
      {" CONFIRM ", W::Confirm},
      {"confirm delete", W::ConfirmDelete},
      {"CONFIRM DELETE", W::ConfirmDelete},
      {"Confirm Delete", W::ConfirmDelete},
      {"confirmdelete", W::ConfirmDelete},
      {"ConfirmDELETE", W::ConfirmDelete},
      {"confirm  delete", W::Other},
      {"confirm\tdelete", W::Other},
      {"\uff43\uff4f\uff4e\uff46\uff49\uff52\uff4d", W::Other},  // full-width Latin letters
      {"cancel", W::Cancel},
      {"CANCEL", W::Cancel},
      {"cancel it", W::Other},
      {"\u786e\u8ba4\u3002", W::Other},
      {"", W::Other},
  };
  for (const auto& [message, expected] : cases) {
    // The trace names the message in a failure report, and EXPECT lets the loop go on, so one
    // wrong word does not hide the rest.
    SCOPED_TRACE(message);
    EXPECT_EQ(classify_confirmation_word(message), expected);
  }
}

TEST(MapOperations, DialogKeepsTheNewestTwelveTurns) {
  ParserDialogs dialogs;
  // Thirteen turns go in, one more than the dialog holds, so exactly one has to fall out and it
  // must be the oldest.
  for (int i = 1; i <= 13; ++i) append_parser_dialog_turn(dialogs, "c", "u" + std::to_string(i), "a" + std::to_string(i));
  // A turn under a second id shows that the limit and the later removal work per conversation.
  append_parser_dialog_turn(dialogs, "other", "x", "y");
  auto turns = take_parser_dialog(dialogs, "c");
  ASSERT_TRUE(turns);
  // The size is asserted, not just expected, because the loop below indexes twelve entries.
  ASSERT_EQ(turns->size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    // With turn 1 dropped, index 0 holds u2 and index 11 holds u13, which also proves the order is
    // oldest first.
    EXPECT_EQ((*turns)[i].user, "u" + std::to_string(i + 2));
    EXPECT_EQ((*turns)[i].assistant, "a" + std::to_string(i + 2));
  }
  EXPECT_FALSE(take_parser_dialog(dialogs, "c"));  // taken
  EXPECT_TRUE(take_parser_dialog(dialogs, "other"));
}

// Looking returns a pointer into the map and leaves the entry alone, while taking hands the
// proposal out and erases it. Ids are compared as they stand, with no trimming or case folding.
TEST(MapOperations, ProposalsByExactConversationId) {
  PendingProposals pending;
  PendingCronProposal p;
  p.source_conversation_id = "Conv";
  p.version = 7;
  p.rows = {{"l", "v"}};
  pending["Conv"] = p;
  EXPECT_EQ(pending_proposal_for(pending, "conv"), nullptr);
  EXPECT_EQ(pending_proposal_for(pending, " Conv"), nullptr);
  // This has to be an ASSERT, since the lines after it dereference the pointer.
  ASSERT_NE(pending_proposal_for(pending, "Conv"), nullptr);
  EXPECT_EQ(pending_proposal_for(pending, "Conv")->version, 7u);  // looking leaves it there
  PendingCronProposal copy = clone_pending_cron_proposal(*pending_proposal_for(pending, "Conv"));
  // Editing a row of the clone must not reach the stored proposal, so the rows have to be copied
  // and not shared.
  copy.rows[0].value = "changed";
  EXPECT_EQ(pending_proposal_for(pending, "Conv")->rows[0].value, "v");
  auto taken = take_pending_proposal(pending, "Conv");
  ASSERT_TRUE(taken);
  // Equality with the original p shows that neither the lookups nor the edit to the clone altered
  // the stored entry.
  EXPECT_EQ(*taken, p);
  EXPECT_FALSE(take_pending_proposal(pending, "Conv"));
  EXPECT_TRUE(pending.empty());
}

// A spec that passes validation as it stands, so a case that changes one thing fails for that
// reason alone. The padding around name and message is deliberate and lets the tests see whether
// trimming took place.
ConversationalCronSpec base_spec() {
  ConversationalCronSpec s;
  s.name = "  Water  ";
  // 3,600,000 ms is one hour, which is where the recomputed summary gets its number 1. No anchor
  // is set.
  s.schedule = {ConversationalCronSchedule::Every{3'600'000, std::nullopt}};
  // The text is replaced later but cannot be left blank, because a blank summary is rejected
  // before it is recomputed.
  s.schedule_summary = "whatever the parser said";
  s.message = " drink ";
  s.conversation_title = "ignored";
  return s;
}

TEST(ValidateCronSpec, NormalisesAndRecomputes) {
  ConversationalCronSpec s = base_spec();
  // An incoming format version is not an error. Validation overwrites it, here 9 with 1.
  s.format_version = 9;
  s.agent_id = " ops.bot ";
  s.model = " m ";
  // A main route may arrive with channel and target filled in. They are discarded on success,
  // though a blank channel would still be refused even on a main route.
  s.output = CronOutputConfig{CronOutputMode::Main, std::string("dingtalk"), std::nullopt, std::string(" t ")};
  s.dingtalk_target_kind = cron::DingtalkTargetKind::UserId;
  auto v = validate_cron_spec(s);
  // Later lines dereference the result, so a failure has to stop the test here and print its
  // error.
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->format_version, 1u);
  EXPECT_EQ(v->name, "Water");
  EXPECT_EQ(v->message, "drink");
  EXPECT_EQ(v->agent_id, "ops.bot");
  EXPECT_EQ(v->model, "m");
  EXPECT_EQ(v->schedule_summary, "\u6bcf 1 \u5c0f\u65f6");
  // The title is a fixed prefix followed by the trimmed name, so the incoming title "ignored"
  // leaves no trace.
  EXPECT_EQ(v->conversation_title, "\u5b9a\u65f6\u4efb\u52a1\uff5cWater");
  EXPECT_EQ(v->output, CronOutputConfig{});  // a main route carries nothing
  EXPECT_FALSE(v->dingtalk_target_kind);
}

// Builds an external route in which any part can be left out with nullopt, which the cases about
// missing parts depend on.
CronOutputConfig external(std::optional<std::string> channel, std::optional<std::string> account,
                          std::optional<std::string> target) {
  return CronOutputConfig{CronOutputMode::External, std::move(channel), std::move(account), std::move(target)};
}

// Validation reports only the first fault it meets, so the order of its checks is part of what
// callers see. Cases with two faults pin that order down.
TEST(ValidateCronSpec, FailuresInOrderWithTheirTexts) {
  struct Case {
    const char* name;
    // Takes the spec by reference, since each case works by altering the copy made for it in the
    // loop.
    std::function<void(ConversationalCronSpec&)> change;
    // An empty text means the changed spec must still pass.
    std::string expected;
  };
  // Lengths are tried one past what is allowed: 2001 for the description, 257 for the time zone
  // and the channel. For external routes a missing channel or target is reported first, then a
  // missing account, and only then the word "last". That word is matched after trimming but by
  // exact case, so " last " fails and "Last" passes.
  const std::vector<Case> cases = {
      {"blank job id", [](auto& s) { s.job_id = " "; }, "jobId is required"},
      {"blank name before every later check",
       [](auto& s) {
         s.name = "";
         // A second fault on purpose: the timeout of 0 is also invalid, yet the blank name must be
         // the one reported.
         s.timeout_seconds = 0;
       },
       "name is required"},
      {"long description", [](auto& s) { s.description = std::string(2001, 'd'); }, "description is invalid"},
      {"every 0", [](auto& s) { s.schedule = {ConversationalCronSchedule::Every{0, 5}}; },
       "schedule.everyMs must be greater than zero"},
      {"blank at", [](auto& s) { s.schedule = {ConversationalCronSchedule::At{" "}}; }, "schedule.at is required"},
      {"blank expr", [](auto& s) { s.schedule = {ConversationalCronSchedule::Cron{"", "UTC"}}; },
       "schedule.expr is required"},
      {"long tz", [](auto& s) { s.schedule = {ConversationalCronSchedule::Cron{"0 9 * * *", std::string(257, 'z')}}; },
       "schedule.tz is invalid"},
      {"blank summary although it is recomputed", [](auto& s) { s.schedule_summary = "  "; },
       "scheduleSummary is required"},
      {"agent id", [](auto& s) { s.agent_id = "ops bot"; }, "agentId contains unsupported characters"},
      {"blank message", [](auto& s) { s.message = "\n"; }, "message is required"},
      {"control in thinking", [](auto& s) { s.thinking = "a\x01" "b"; }, "thinking is invalid"},
      {"timeout 0 before the conversation id",
       [](auto& s) {
         s.timeout_seconds = 0;
         // Blank as well, but the timeout is checked earlier and wins.
         s.conversation_id = "  ";
       },
       "timeoutSeconds must be greater than zero"},
      {"blank conversation id", [](auto& s) { s.conversation_id = ""; }, "conversationId is required"},
      {"channel over 256", [](auto& s) { s.output = external(std::string(257, 'c'), "a", "t"); },
       "output.channel is invalid"},
      {"blank channel on a main route", [](auto& s) { s.output.channel = " "; }, "output.channel is required"},
      {"external without target", [](auto& s) { s.output = external("ch", "a", std::nullopt); },
       "external output requires an explicit channel and target"},
      {"external without channel", [](auto& s) { s.output = external(std::nullopt, "a", "t"); },
       "external output requires an explicit channel and target"},
      {"external without account, target last", [](auto& s) { s.output = external("ch", std::nullopt, "last"); },
       "external output requires an explicit channel account"},
      {"channel last", [](auto& s) { s.output = external(" last ", "a", "t"); },
       "external output cannot use a recent target"},
      {"account last", [](auto& s) { s.output = external("ch", "last", "t"); },
       "external output cannot use a recent target"},
      {"target last", [](auto& s) { s.output = external("ch", "a", "last"); },
       "external output cannot use a recent target"},
      {"Last is not last", [](auto& s) { s.output = external("ch", "a", "Last"); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh spec for each case keeps one change from leaking into the next.
    ConversationalCronSpec s = base_spec();
    c.change(s);
    auto v = validate_cron_spec(std::move(s));
    if (c.expected.empty()) {
      EXPECT_TRUE(v) << v.error();
    } else {
      ASSERT_FALSE(v);
      // Compares the whole error with one built by CoreError::internal, not just its text.
      EXPECT_EQ(v.error(), CoreError::internal(c.expected));
    }
  }
}

// The recipient kind survives only when the trimmed channel is exactly "dingtalk-connector". Case
// counts, so "DingTalk-Connector" loses it.
TEST(ValidateCronSpec, RecipientKindOnlyForTheDingtalkConnector) {
  for (const auto& [channel, kept] : std::vector<std::pair<std::string, bool>>{
           {"dingtalk-connector", true}, {" dingtalk-connector ", true}, {"dingtalk", false},
           {"DingTalk-Connector", false}}) {
    SCOPED_TRACE(channel);
    ConversationalCronSpec s = base_spec();
    // The route is complete, so validation succeeds in all four cases and the kind is the only
    // thing that varies.
    s.output = CronOutputConfig{CronOutputMode::External, channel, std::string("acc"), std::string("user:u1")};
    s.dingtalk_target_kind = cron::DingtalkTargetKind::EmployeeNumber;
    auto v = validate_cron_spec(s);
    ASSERT_TRUE(v) << v.error();
    // A kind that does not fit the channel is dropped silently, not reported as an error.
    EXPECT_EQ(v->dingtalk_target_kind.has_value(), kept);
  }
}

// The conversion runs here on a spec that was never validated, so name and message arrive with
// their padding intact. It copies and does not normalise, which makes validation a separate step
// to run beforehand.
TEST(SpecToManagedCronInput, CopiesFieldsAndBuildsTheGatewaySchedule) {
  ConversationalCronSpec s = base_spec();
  s.description = "d";
  s.agent_id = "ops";
  s.model = "m";
  s.thinking = "high";
  s.timeout_seconds = 30;
  s.enabled = false;
  s.output = CronOutputConfig{CronOutputMode::External, std::string("ch"), std::string("a"), std::string("t")};
  // A missing anchor is left out of the object instead of being written as null, and a negative
  // one such as -7 passes through. Keys appear in alphabetical order because plain nlohmann json
  // sorts them.
  const std::vector<std::pair<ConversationalCronSchedule, std::string>> schedules = {
      {{ConversationalCronSchedule::At{"2026-03-01T09:30:00Z"}}, R"({"at":"2026-03-01T09:30:00Z","kind":"at"})"},
      {{ConversationalCronSchedule::Every{60'000, std::nullopt}}, R"({"everyMs":60000,"kind":"every"})"},
      {{ConversationalCronSchedule::Every{60'000, -7}}, R"({"anchorMs":-7,"everyMs":60000,"kind":"every"})"},
      {{ConversationalCronSchedule::Cron{"0 9 * * *", "Asia/Shanghai"}},
       R"({"expr":"0 9 * * *","kind":"cron","tz":"Asia/Shanghai"})"},
  };
  for (const auto& [schedule, expected] : schedules) {
    SCOPED_TRACE(expected);
    s.schedule = schedule;
    const cron::ManagedTaskSpec m = spec_to_managed_cron_input(s);
    EXPECT_EQ(m.schedule.dump(), expected);
    EXPECT_EQ(m.name, s.name);
    EXPECT_EQ(m.description, "d");
    EXPECT_EQ(m.agent_id, "ops");
    EXPECT_EQ(m.message, s.message);
    EXPECT_EQ(m.model, "m");
    EXPECT_EQ(m.thinking, "high");
    EXPECT_EQ(m.timeout_seconds, 30u);
    EXPECT_EQ(m.output, s.output);
    EXPECT_FALSE(m.enabled);
  }
}

// The inner pair starts with a string, so nlohmann json reads the braces as an object with one
// member, "jobs", holding the array.
json list_of(std::vector<json> jobs) { return json{{"jobs", std::move(jobs)}}; }

TEST(TargetRevision, HashOfTheNineMembersSortedAndCompact) {
  // Only four of the nine hashed members are present, and the other five count as null. The
  // schedule keys are out of order and "extra" lies outside the nine, so sorting and filtering
  // both have to work for the hash to match.
  const json job = json::parse(
      R"({"extra":1,"schedule":{"tz":"UTC","kind":"cron","expr":"0 9 * * *"},"enabled":true,"name":"N","id":"j1"})");
  // The wanted job comes second, so the search has to get past j0.
  auto revision = target_revision_for(list_of({json{{"id", "j0"}}, job}), true, std::string("j1"));
  ASSERT_TRUE(revision) << revision.error();
  // sha256 of {"agentId":null,"delivery":null,"description":null,"enabled":true,"id":"j1","name":"N",
  // "payload":null,"schedule":{"expr":"0 9 * * *","kind":"cron","tz":"UTC"},"sessionTarget":null}
  EXPECT_EQ(*revision, std::optional<std::string>("2803e276b8502e6e200b3191b305ec7f8e08c562ae0f410d306418c74fff603b"));

  // Key order and members outside the nine change nothing; a changed member does.
  const json reordered = json::parse(
      R"({"id":"j1","name":"N","enabled":true,"schedule":{"expr":"0 9 * * *","kind":"cron","tz":"UTC"},)"
      R"("state":{"nextRunAtMs":5},"updatedAtMs":99})");
  // Compares whole results, so an error here would fail the test as well.
  EXPECT_EQ(target_revision_for(list_of({reordered}), true, std::string("j1")), revision);
  json disabled = job;
  disabled["enabled"] = false;
  auto other = target_revision_for(list_of({disabled}), true, std::string("j1"));
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *revision);
}

// The result has two layers. An error means the request does not fit the list, while a success may
// still hold no revision, which is the normal answer for a create.
TEST(TargetRevision, CreateAndMissingJobs) {
  // Only the first job can be found. The second has a number as its id and the third has no "id"
  // member, so neither matches a text id.
  const json list = list_of({json{{"id", "j1"}}, json{{"id", 5}}, json{{"jobId", "j2"}}});
  struct Case {
    const char* name;
    json reply;
    // True for actions on an existing job, which need a job id; false for a create, which must not
    // have one.
    bool is_not_create;
    std::optional<std::string> job_id;
    std::string expected;  // "none", "some" or the error's text
  };
  // A reply with no "jobs" member, or with one that is not an array, gives the same error as a job
  // that is gone. Ids are matched by exact case, and the number 5 is not taken for the text "5".
  const std::vector<Case> cases = {
      {"create without job", list, false, std::nullopt, "none"},
      {"create with job", list, false, std::string("j1"), "a create proposal cannot target an existing job"},
      {"update without job", list, true, std::nullopt, "an existing-task action requires jobId"},
      {"present", list, true, std::string("j1"), "some"},
      {"case differs", list, true, std::string("J1"), "Cron task 'J1' no longer exists"},
      {"id not a text", list, true, std::string("5"), "Cron task '5' no longer exists"},
      {"jobId is not id", list, true, std::string("j2"), "Cron task 'j2' no longer exists"},
      {"no jobs member", json::object(), true, std::string("j1"), "Cron task 'j1' no longer exists"},
      {"jobs not a list", json{{"jobs", json::object()}}, true, std::string("j1"), "Cron task 'j1' no longer exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = target_revision_for(c.reply, c.is_not_create, c.job_id);
    if (c.expected == "none") {
      ASSERT_TRUE(r);
      // The outer success was asserted above; this looks at the inner optional, which must be
      // empty.
      EXPECT_FALSE(*r);
    } else if (c.expected == "some") {
      ASSERT_TRUE(r);
      ASSERT_TRUE(*r);
      // A SHA-256 hash written in hex has 64 characters.
      EXPECT_EQ((*r)->size(), 64u);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), CoreError::internal(c.expected));
    }
  }
}

TEST(Clock, NowIsAfterTheEpochAndDetailRowsCopy) {
  // The bound is a moment in 2020 in milliseconds. A clock that returned seconds would be about a
  // thousand times too small and fail.
  EXPECT_GT(now_unix_ms(), 1'600'000'000'000);
  std::string label = "l";
  const CronDetailRow row = detail_row(label, "v");
  // Changing the source string after the row is built shows that the row holds its own copy.
  label = "changed";
  EXPECT_EQ(row, (CronDetailRow{"l", "v"}));
}

}  // namespace
}  // namespace vel::ccron
