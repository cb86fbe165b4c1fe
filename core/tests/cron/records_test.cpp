/*
 * Pins the JSON form of the cron records in both directions: records are written and compared as
 * exact text, and routes and command inputs are read from parsed JSON with exact error messages.
 * Reading checks presence and type only, and leaves values as given, spaces and letter case
 * included. Everything works on plain values, so the tests need no fixture and no order.
 */
#include "vel/cron/records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vel::cron {
namespace {

using Json = nlohmann::json;

TEST(CronRecords, WrittenInDeclaredOrder) {
  CronOutputJob unbound;
  unbound.conversation_id = "agent:main:k1";
  unbound.task_name = "Digest";
  unbound.created_at_ms = 1700000000000;
  unbound.route_version = 1;
  unbound.route_effective_at_ms = 1700000000000;
  // Comparing the dumped text checks the key order too. The record writes an absent job id or
  // retirement time as null, whereas the route inside it leaves absent fields out.
  EXPECT_EQ(to_json(unbound).dump(),
            R"({"conversationId":"agent:main:k1","jobId":null,"taskName":"Digest","createdAtMs":1700000000000,)"
            R"("retiredAtMs":null,"routeVersion":1,"routeEffectiveAtMs":1700000000000,"output":{"mode":"main"}})");

  // A copy, so the fields not set again below must come out exactly as in the unbound record.
  CronOutputJob bound = unbound;
  bound.job_id = "job-1";
  bound.retired_at_ms = 1700000009999;
  bound.route_version = 3;
  bound.output = {CronOutputMode::External, "slack", std::nullopt, "C1"};
  // A list is written as an array of the same objects. The route has no account, so accountId is
  // missing between channel and target.
  EXPECT_EQ(to_json(std::vector{bound}).dump(),
            R"([{"conversationId":"agent:main:k1","jobId":"job-1","taskName":"Digest","createdAtMs":1700000000000,)"
            R"("retiredAtMs":1700000009999,"routeVersion":3,"routeEffectiveAtMs":1700000000000,)"
            R"("output":{"mode":"external","channel":"slack","target":"C1"}}])");
  EXPECT_EQ(to_json(CronOutputConfig{CronOutputMode::External, "c", "a", "t"}).dump(),
            R"({"mode":"external","channel":"c","accountId":"a","target":"t"})");

  SyncCronOutputsResult sync;
  sync.imported = 2;
  sync.conversation_ids = {"agent:main:k1"};
  sync.message_ids = {"cron-a", "cron-b"};
  // With no operational error set the key is left out altogether, while the empty
  // removedMessageIds is still written as an array.
  EXPECT_EQ(to_json(sync).dump(), R"({"compatible":true,"imported":2,"skipped":0,"conversationIds":["agent:main:k1"],)"
                                  R"("messageIds":["cron-a","cron-b"],"removedMessageIds":[]})");
  sync.compatible = false;
  sync.operational_error = "x";
  // Looked up by key, so this checks that the error now appears but not where it stands.
  EXPECT_EQ(to_json(sync)["operationalError"], "x");

  // A result without a record still writes outputJob, as null, so a reader finds the key either
  // way.
  CreateManagedCronResult legacy{Json{{"id", "j9"}}, std::nullopt};
  EXPECT_EQ(to_json(legacy).dump(), R"({"job":{"id":"j9"},"outputJob":null})");
}

// Gives success and failure one textual form, so the table needs a single expected column. A route
// is written out again, which also shows which given fields were dropped.
std::string outcome(const std::expected<CronOutputConfig, json::JsonError>& r) {
  if (!r) return "error:" + r.error().message;
  return to_json(*r).dump();
}

TEST(CronRecords, ReadingARoute) {
  struct Case {
    const char* given;
    std::string expected;
  };
  // A null accountId reads as absent and an unknown key is ignored, so neither comes back. The
  // mode is stricter: it must be present, be a string and match in letter case, so "Main" is
  // refused. External needs no target here, and a wrong type in one still fails.
  const std::vector<Case> cases = {
      {R"({"mode":"main"})", R"({"mode":"main"})"},
      {R"({"mode":"external","channel":"slack","accountId":null,"target":"C1","extra":[1]})",
       R"({"mode":"external","channel":"slack","target":"C1"})"},
      {R"({"mode":"none","channel":" x "})", R"({"mode":"none","channel":" x "})"},  // checks come later
      {R"({"channel":"slack"})", "error:missing field `mode`"},
      {R"({"mode":"Main"})", "error:unknown variant `Main`, expected one of `main`, `external`, `none`"},
      {R"({"mode":null})", "error:invalid type: null, expected variant identifier"},
      {R"({"mode":"external","target":7})", "error:invalid type: integer `7`, expected a string"},
      {R"("main")", R"(error:invalid type: string "main", expected struct CronOutputConfig)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(outcome(read_cron_output_config(Json::parse(c.given))), c.expected);
  }
}

TEST(CronRecords, ReadingTheCommandInputs) {
  // A schedule of null passes because only the presence of the key is checked, and a missing
  // output falls back to the main route.
  auto create = read_create_managed_cron_input(Json::parse(R"({"name":"n","schedule":null,"message":"m"})"));
  ASSERT_TRUE(create) << create.error().message;
  EXPECT_TRUE(create->schedule.is_null());  // present; refused later
  EXPECT_EQ(create->output, CronOutputConfig{});
  EXPECT_EQ(create->output.mode, CronOutputMode::Main);

  auto with_output = read_create_managed_cron_input(
      Json::parse(R"({"name":"n","schedule":{"kind":"at","at":"2099-01-01T00:00:00Z"},"message":"m",)"
                  R"("output":{"mode":"external","channel":"Slack","target":"C1"}})"));
  ASSERT_TRUE(with_output);
  // The channel keeps its capital letter, so reading does not normalise it.
  EXPECT_EQ(with_output->output, (CronOutputConfig{CronOutputMode::External, "Slack", std::nullopt, "C1"}));
  EXPECT_EQ(with_output->schedule["kind"], "at");

  struct Case {
    const char* given;
    std::string error;
  };
  // The fourth row differs from leaving output out: an explicit null is refused and does not
  // select the default route.
  for (const auto& c : std::vector<Case>{
           {R"({"schedule":{},"message":"m"})", "missing field `name`"},
           {R"({"name":"n","message":"m"})", "missing field `schedule`"},
           {R"({"name":"n","schedule":{}})", "missing field `message`"},
           {R"({"name":"n","schedule":{},"message":"m","output":null})",
            "invalid type: null, expected struct CronOutputConfig"},
           {R"({"name":1,"schedule":{},"message":"m"})", "invalid type: integer `1`, expected a string"},
       }) {
    SCOPED_TRACE(c.given);
    auto r = read_create_managed_cron_input(Json::parse(c.given));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
  }

  // The spaces around the job id survive reading, so code that uses this input cannot count on a
  // trimmed id.
  auto update =
      read_update_managed_cron_output_input(Json::parse(R"({"jobId":" j1 ","taskName":"t","output":{"mode":"none"}})"));
  ASSERT_TRUE(update);
  EXPECT_EQ(update->job_id, " j1 ");
  EXPECT_EQ(update->output.mode, CronOutputMode::None);
  // Unlike creation, an update has no default route: without output the whole input is refused.
  auto no_output = read_update_managed_cron_output_input(Json::parse(R"({"jobId":"j1","taskName":"t"})"));
  ASSERT_FALSE(no_output);
  EXPECT_EQ(no_output.error().message, "missing field `output`");
}

}  // namespace
}  // namespace vel::cron
