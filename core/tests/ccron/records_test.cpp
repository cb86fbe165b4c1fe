// Reading and writing the conversational-cron records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vel/ccron/records.hpp"

namespace vel::ccron {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Holds just the members without a default. It has to end in its closing brace, because spec_with
// cuts off the last character to add more.
constexpr const char* kMinimalSpec =
    R"({"name":"Water","schedule":{"kind":"cron","expr":"0 9 * * *","tz":"Asia/Shanghai"},)"
    R"("scheduleSummary":"s","message":"drink","conversationTitle":"t"})";

// A minimal spec with `extra` members spliced in before the closing brace.
std::string spec_with(const std::string& extra) {
  // Working on text instead of a parsed tree lets a case repeat a key, which a json object could
  // not hold.
  std::string text = kMinimalSpec;
  text.pop_back();
  return text + "," + extra + "}";
}

// Joins the top-level keys in the order they are stored. The parameter is ordered_json because
// that type keeps insertion order, while plain json would sort the keys and hide a wrong writing
// order.
std::string keys_of(const ordered_json& v) {
  std::string out;
  // The comma goes in only once there is text before it, so the first key gets none.
  for (const auto& [k, _] : v.items()) out += (out.empty() ? "" : ",") + k;
  return out;
}

// Members that are absent take defaults: version 1, enabled, agent "main" and a main output.
TEST(SpecReading, MinimalSpecGetsItsDefaultsAndWritesNineKeys) {
  auto spec = read_conversational_cron_spec(std::string_view(kMinimalSpec));
  ASSERT_TRUE(spec) << spec.error().message;
  EXPECT_EQ(spec->format_version, 1u);
  EXPECT_TRUE(spec->enabled);
  EXPECT_EQ(spec->agent_id, "main");
  EXPECT_EQ(spec->output, CronOutputConfig{});
  // One check over all the optional fields, so a single one that is set makes it fail.
  EXPECT_FALSE(spec->job_id || spec->description || spec->model || spec->thinking || spec->timeout_seconds ||
               spec->conversation_id || spec->dingtalk_target_kind || spec->created_at_ms || spec->updated_at_ms ||
               spec->confirmed_at_ms);
  const ordered_json written = to_json(*spec);
  // Optional fields without a value are left out and not written as null, which is why only nine
  // keys remain.
  EXPECT_EQ(keys_of(written),
            "formatVersion,name,enabled,schedule,scheduleSummary,agentId,message,conversationTitle,output");
  EXPECT_EQ(written["output"].dump(), R"({"mode":"main"})");
  EXPECT_EQ(written["schedule"].dump(), R"({"kind":"cron","expr":"0 9 * * *","tz":"Asia/Shanghai"})");
}

TEST(SpecReading, EveryFieldWrittenInDeclaredOrderAndReadBack) {
  // The keys stand in exactly the reverse of the declared order, so the order written below cannot
  // have been carried over from the input. All the optional fields are filled in.
  const std::string full =
      R"({"confirmedAtMs":3,"updatedAtMs":2,"createdAtMs":-5,"dingtalkTargetKind":"employee_number",)"
      R"("output":{"mode":"external","channel":"dingtalk-connector","accountId":"acc","target":"123"},)"
      R"("conversationTitle":"t","conversationId":"c","timeoutSeconds":30,"thinking":"low","model":"m",)"
      R"("message":"drink","agentId":"ops","scheduleSummary":"s","schedule":{"kind":"every","everyMs":60000,)"
      R"("anchorMs":-1},"enabled":false,"description":"d","name":"Water","jobId":"j1","formatVersion":7})";
  auto spec = read_conversational_cron_spec(std::string_view(full));
  ASSERT_TRUE(spec) << spec.error().message;
  // Timestamps are signed, so a value before 1970 is kept.
  EXPECT_EQ(spec->created_at_ms, -5);
  EXPECT_EQ(spec->dingtalk_target_kind, cron::DingtalkTargetKind::EmployeeNumber);
  const ordered_json written = to_json(*spec);
  EXPECT_EQ(keys_of(written),
            "formatVersion,jobId,name,description,enabled,schedule,scheduleSummary,agentId,message,model,thinking,"
            "timeoutSeconds,conversationId,conversationTitle,output,dingtalkTargetKind,createdAtMs,updatedAtMs,"
            "confirmedAtMs");
  EXPECT_EQ(written["schedule"].dump(), R"({"kind":"every","everyMs":60000,"anchorMs":-1})");
  EXPECT_EQ(written["output"].dump(),
            R"({"mode":"external","channel":"dingtalk-connector","accountId":"acc","target":"123"})");
  // Converting to plain json sorts the keys again, so this second read goes through the tree
  // overload and also shows that key order has no effect on the result.
  auto again = read_conversational_cron_spec(json(written));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *spec);
  // The tree form holds the same keys, sorted.
  EXPECT_EQ(to_json_tree(*spec).begin().key(), "agentId");
}

// Reading checks the form only: types, number ranges, required members and duplicates. Content
// such as an empty agentId passes here.
TEST(SpecReading, FormFaultsFailAndTheirMessagesNameThem) {
  struct Case {
    std::string text;
    std::string expected;  // "" when the reading succeeds
  };
  // Null counts as absent for optional fields such as jobId, but is an error for fields with a
  // default such as enabled, which must be left out to get it. Whole numbers written as 30.0 or
  // 3e1 are floating point and refused. The range cases sit one past the limit:
  // 9223372036854775808 is 2^63 for i64 and 4294967296 is 2^32 for u32, while 18446744073709551615
  // is the largest u64 and is accepted.
  const std::vector<Case> cases = {
      {spec_with(R"("enabled":null)"), "invalid type: null, expected a boolean"},
      {spec_with(R"("jobId":null)"), ""},
      {spec_with(R"("somethingElse":[1,2])"), ""},
      {spec_with(R"("name":"again")"), "duplicate field `name`"},
      {spec_with(R"("timeoutSeconds":-5)"), "invalid value: integer `-5`, expected u64"},
      {spec_with(R"("timeoutSeconds":30.0)"), "invalid type: floating point `30.0`, expected u64"},
      {spec_with(R"("timeoutSeconds":3e1)"), "invalid type: floating point `30.0`, expected u64"},
      {spec_with(R"("timeoutSeconds":18446744073709551615)"), ""},
      {spec_with(R"("createdAtMs":-5)"), ""},
      {spec_with(R"("createdAtMs":9223372036854775808)"), "invalid value: integer `9223372036854775808`, expected i64"},
      {spec_with(R"("formatVersion":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {spec_with(R"("formatVersion":null)"), "invalid type: null, expected u32"},
      {spec_with(R"("agentId":null)"), "invalid type: null, expected a string"},
      {spec_with(R"("agentId":"")"), ""},
      {spec_with(R"("output":{"channel":"x"})"), "missing field `mode`"},
      {spec_with(R"("output":null)"), "invalid type: null, expected struct CronOutputConfig"},
      {spec_with(R"("dingtalkTargetKind":"phone")"),
       "unknown variant `phone`, expected `user_id` or `employee_number`"},
      {spec_with(R"("dingtalkTargetKind":null)"), ""},
      {R"({"name":5,"schedule":{"kind":"at","at":"x"},"scheduleSummary":"s","message":"m","conversationTitle":"t"})",
       "invalid type: integer `5`, expected a string"},
      {R"({"schedule":{"kind":"at","at":"x"},"scheduleSummary":"s","message":"m","conversationTitle":"t"})",
       "missing field `name`"},
      {R"({"name":"n","scheduleSummary":"s","message":"m","conversationTitle":"t"})", "missing field `schedule`"},
      {R"({"name":"n","schedule":{"kind":"at","at":"x"},"scheduleSummary":"s","message":"m"})",
       "missing field `conversationTitle`"},
      {R"([1,2])", "invalid type: sequence, expected struct ConversationalCronSpec"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The text overload is needed here, because parsing into a json tree first would keep one
    // value per key and lose the duplicate name.
    auto spec = read_conversational_cron_spec(std::string_view(c.text));
    if (c.expected.empty()) {
      // Evaluates the error only when the check fails, so printing it does not touch a successful
      // result.
      EXPECT_TRUE(spec) << spec.error().message;
    } else {
      ASSERT_FALSE(spec);
      EXPECT_EQ(spec.error().message, c.expected);
    }
  }
}

// The "kind" member selects the variant and with it the keys that are required. Keys of another
// variant are ignored, as with "expr" on an "at" schedule.
TEST(ScheduleReading, VariantsAndTheirRequiredKeys) {
  struct Case {
    std::string text;
    // An empty text here selects the failure branch below, so a case fills in either this or the
    // error.
    std::string written;  // "" when the reading fails, then `error`
    std::string error;
  };
  // A null anchorMs is read as no anchor and disappears when written back. The kind is matched by
  // exact case, so "At" is unknown.
  const std::vector<Case> cases = {
      {R"({"kind":"every","everyMs":3600000})", R"({"kind":"every","everyMs":3600000})", ""},
      {R"({"kind":"every","anchorMs":null,"everyMs":1})", R"({"kind":"every","everyMs":1})", ""},
      {R"({"kind":"every"})", "", "missing field `everyMs`"},
      {R"({"kind":"cron","expr":"0 9 * * *"})", "", "missing field `tz`"},
      {R"({"kind":"at","at":"2026-03-01T09:30","expr":"ignored"})", R"({"kind":"at","at":"2026-03-01T09:30"})", ""},
      {R"({"kind":"At","at":"x"})", "", "unknown variant `At`, expected one of `at`, `every`, `cron`"},
      {R"({"at":"x"})", "", "missing field `kind`"},
      {R"({"kind":"every","everyMs":1.5})", "", "invalid type: floating point `1.5`, expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // json::parse throws on malformed text, so the cases have to be valid JSON that is wrong only
    // in its members.
    auto schedule = read_conversational_cron_schedule(json::parse(c.text));
    if (!c.written.empty()) {
      ASSERT_TRUE(schedule) << schedule.error().message;
      // Writing the schedule back checks the variant, its values and the key order in one
      // comparison.
      EXPECT_EQ(to_json(*schedule).dump(), c.written);
    } else {
      ASSERT_FALSE(schedule);
      EXPECT_EQ(schedule.error().message, c.error);
    }
  }
}

TEST(EnvelopeReading, KindsActionsAndCandidates) {
  // For not_cron the other members are not looked at, so even a message of the wrong type does no
  // harm.
  auto not_cron = read_parser_envelope(std::string_view(R"({"kind":"not_cron","message":5,"extra":true})"));
  ASSERT_TRUE(not_cron);
  EXPECT_TRUE(std::holds_alternative<ParserEnvelope::NotCron>(not_cron->value));

  auto selection = read_parser_envelope(std::string_view(
      R"({"kind":"selection","message":"which?","candidates":[{"jobId":"a","name":"A","enabled":true},)"
      R"({"jobId":"b","name":"B","enabled":false,"scheduleSummary":"s","agentId":"ops"}]})"));
  ASSERT_TRUE(selection) << selection.error().message;
  // std::get throws if the envelope holds another variant, so this line checks the kind as well.
  const auto& sel = std::get<ParserEnvelope::Selection>(selection->value);
  ASSERT_EQ(sel.candidates.size(), 2u);
  // The first candidate has no summary or agent and is written without those keys, while the
  // second keeps both.
  EXPECT_EQ(to_json(sel.candidates).dump(),
            R"([{"jobId":"a","name":"A","enabled":true},)"
            R"({"jobId":"b","name":"B","enabled":false,"scheduleSummary":"s","agentId":"ops"}])");

  // The std::string around the first piece is needed because two C strings cannot be joined with a
  // plus sign.
  auto proposal = read_parser_envelope(
      std::string_view(std::string(R"({"kind":"proposal","action":"delete","spec":)") + kMinimalSpec + "}"));
  ASSERT_TRUE(proposal) << proposal.error().message;
  EXPECT_EQ(std::get<ParserEnvelope::Proposal>(proposal->value).action, CronProposalAction::Delete);

  // Faults inside nested parts surface as the error of the whole envelope, such as a candidate
  // without "enabled". Kinds and actions are matched by exact case, and the message lists the
  // accepted names in a fixed order.
  const std::vector<std::pair<std::string, std::string>> failures = {
      {R"({"kind":"selection","message":"..."})", "missing field `candidates`"},
      {R"({"kind":"clarification"})", "missing field `message`"},
      {std::string(R"({"kind":"proposal","action":"Create","spec":)") + kMinimalSpec + "}",
       "unknown variant `Create`, expected one of `create`, `update`, `pause`, `resume`, `delete`"},
      {R"({"kind":"proposal","action":"create"})", "missing field `spec`"},
      {R"({"kind":"chat"})",
       "unknown variant `chat`, expected one of `not_cron`, `clarification`, `selection`, `proposal`"},
      {R"({"message":"x"})", "missing field `kind`"},
      {R"({"kind":"clarification","message":"a","message":"b"})", "duplicate field `message`"},
      {R"({"kind":"selection","message":"m","candidates":[{"jobId":"a","name":"A"}]})", "missing field `enabled`"},
  };
  for (const auto& [text, expected] : failures) {
    SCOPED_TRACE(text);
    auto read = read_parser_envelope(std::string_view(text));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, expected);
  }
}

// Leaves the target revision unset so that a test can write the proposal both without and with it.
PendingCronProposal sample_proposal() {
  auto spec = read_conversational_cron_spec(std::string_view(kMinimalSpec));
  PendingCronProposal p;
  p.source_conversation_id = "agent:main:c1";
  p.source_agent_id = "main";
  p.version = 3;
  p.action = CronProposalAction::Update;
  // Dereferenced without a check, so this helper depends on kMinimalSpec staying readable.
  p.spec = *spec;
  p.rows = {{"a", "1"}, {"b", "2"}};
  p.required_confirmation = "\u786e\u8ba4";
  p.created_at_ms = 42;
  return p;
}

TEST(Writing, ProposalRepliesAndConfirmedResult) {
  PendingCronProposal p = sample_proposal();
  EXPECT_EQ(keys_of(to_json(p)),
            "sourceConversationId,sourceAgentId,version,action,spec,rows,requiredConfirmation,createdAtMs");
  // Once set, the revision adds its key at the end. The 64 characters match the length of a real
  // revision hash, but the writer is only asked to pass them on.
  p.target_revision = std::string(64, 'a');
  EXPECT_EQ(keys_of(to_json(p)),
            "sourceConversationId,sourceAgentId,version,action,spec,rows,requiredConfirmation,createdAtMs,"
            "targetRevision");
  // Rows form an array of objects, so their order is kept.
  EXPECT_EQ(to_json(p)["rows"].dump(), R"([{"label":"a","value":"1"},{"label":"b","value":"2"}])");

  struct Case {
    ConversationalCronReply reply;
    std::string expected;
  };
  // Each reply is written with "kind" first and then only the members of its own variant. The two
  // empty optionals of the candidate leave no keys behind.
  const std::vector<Case> cases = {
      {{ConversationalCronReply::NotCron{}}, R"({"kind":"not_cron"})"},
      {{ConversationalCronReply::Clarification{"when?"}}, R"({"kind":"clarification","message":"when?"})"},
      {{ConversationalCronReply::Selection{"which?", {{"j", "J", true, std::nullopt, std::nullopt}}}},
       R"({"kind":"selection","message":"which?","candidates":[{"jobId":"j","name":"J","enabled":true}]})"},
      {{ConversationalCronReply::Cancelled{"ok"}}, R"({"kind":"cancelled","message":"ok"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(c.reply).dump(), c.expected);
  const ordered_json confirmation = to_json(ConversationalCronReply{ConversationalCronReply::Confirmation{p}});
  EXPECT_EQ(keys_of(confirmation), "kind,proposal");
  // The confirmation nests the proposal exactly as it is written on its own, so both forms have to
  // change together.
  EXPECT_EQ(confirmation["proposal"], to_json(p));

  // The gateway's result is written as it came; an update result inside it has its two keys.
  UpdateManagedCronResult update{json{{"id", "j"}, {"b", 1}, {"a", 2}}, std::nullopt};
  // The gateway result is held as plain json, so the ordered form of the update has to be
  // converted first.
  ConfirmedConversationalCron confirmed{CronProposalAction::Update, 3, p.spec, json(to_json(update))};
  const ordered_json written = to_json(confirmed);
  EXPECT_EQ(keys_of(written), "action,proposalVersion,spec,gatewayResult");
  // Unlike the optional fields of a spec, a missing output job is written as null, so a reader
  // finds both keys in an update result.
  EXPECT_EQ(written["gatewayResult"].dump(), R"({"job":{"a":2,"b":1,"id":"j"},"outputJob":null})");
}

}  // namespace
}  // namespace vel::ccron
