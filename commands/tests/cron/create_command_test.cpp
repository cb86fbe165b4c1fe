// create_managed_cron and list_managed_cron_outputs through the command table, against the
// scripted fake gateway.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "command_harness.hpp"
#include "vel/cron/create.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/testing/fake_gateway.hpp"

namespace vel::commands {
namespace {

using vel::testing::FakeGateway;
using vel::testing::Json;
using vel::testing::Reply;
using vel::testing::RequestRecord;

// Folds success and failure into one string, so a test can compare either with a single EXPECT_EQ
// and a wrong outcome prints its own text.
std::string outcome(const CommandResult& r) { return r ? r->dump() : r.error().display(); }

// Scopes belong to a connection, not to a request, so the request is traced back to the connect
// that opened its connection. Gives false when no such connect was recorded.
bool asked_admin(const FakeGateway& gw, const RequestRecord& r) {
  for (const auto& c : gw.connects())
    if (c.connection == r.connection)
      return std::find(c.scopes.begin(), c.scopes.end(), "operator.admin") != c.scopes.end();
  return false;
}

// Runs commands through the harness against a scripted gateway that remembers its requests. The
// jobs it lists are derived from the cron.add requests received so far, so a test that adds
// nothing sees an empty list.
class CreateManagedCronCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    gw_.on("cron.runs", Reply::ok({{"entries", Json::array()}, {"hasMore", false}}));
    // Echoes the job back with an id added to a copy. The recorded request stays without the id,
    // which lets a test rebuild the expected job from it.
    gw_.on("cron.add", [](const RequestRecord& r) {
      Json job = r.params;
      job["id"] = "job-1";
      return Reply::ok(job);
    });
    gw_.on("cron.list", [this](const RequestRecord&) {
      Json jobs = Json::array();
      for (const auto& add : gw_.requests("cron.add")) jobs.push_back(add.params);
      return Reply::ok({{"jobs", jobs}, {"hasMore", false}});
    });
  }

  // Declaration order matters here: scoped_ is built from secrets_ and h_ from the url of gw_.
  // Destruction runs in reverse, so the harness goes before the gateway it talks to.
  std::shared_ptr<platform::MemoryCredentialStore> secrets_ = std::make_shared<platform::MemoryCredentialStore>();
  platform::ScopedCredentialStore scoped_{secrets_};
  FakeGateway gw_;
  test::CommandHarness h_{gw_.url()};
};

TEST_F(CreateManagedCronCommand, AnInputWithoutOutputKeepsTheResultsInTheConversation) {
  const Json input = {{"name", "Digest"}, {"schedule", {{"kind", "cron"}, {"expr", "0 8 * * *"}}}, {"message", "Hi"}};
  auto created = h_.run("create_managed_cron", {{"input", input}});
  ASSERT_TRUE(created) << created.error();
  const Json answer = Json::parse(created->dump());

  const auto adds = gw_.requests("cron.add");
  ASSERT_EQ(adds.size(), 1u);
  // Adding a job must go over a connection holding operator.admin, while the cron.runs request
  // must not. The at(0) throws if cron.runs was never asked, so that request is required as well.
  EXPECT_TRUE(asked_admin(gw_, adds[0]));
  EXPECT_FALSE(asked_admin(gw_, gw_.requests("cron.runs").at(0)));
  EXPECT_EQ(adds[0].params["delivery"], Json::parse(R"({"mode":"none"})"));
  EXPECT_EQ(adds[0].params["agentId"], "main");
  EXPECT_FALSE(adds[0].params.contains("enabled"));

  Json expected_job = adds[0].params;
  expected_job["id"] = "job-1";
  EXPECT_EQ(answer["job"], expected_job);
  // Drops the 8 characters of "session:" from the session target, leaving the bare key that the
  // record stores as its conversation id.
  const std::string key = adds[0].params["sessionTarget"].get<std::string>().substr(8);
  const Json& record = answer["outputJob"];
  ASSERT_TRUE(record.is_object()) << answer;
  // The first 18 characters are the brace, the quoted 14-letter key and the colon. The raw text is
  // compared because the order of the keys is what is being checked.
  EXPECT_EQ(created->at("outputJob").dump().substr(0, 18), R"({"conversationId":)");  // declared order
  EXPECT_EQ(record["conversationId"], key);
  EXPECT_EQ(record["jobId"], "job-1");
  EXPECT_EQ(record["taskName"], "Digest");
  EXPECT_TRUE(record["retiredAtMs"].is_null());
  EXPECT_EQ(record["routeVersion"], 1);
  EXPECT_EQ(record["routeEffectiveAtMs"], record["createdAtMs"]);
  EXPECT_EQ(record["output"], Json::parse(R"({"mode":"main"})"));

  // The record got its job id during creation, so listing has nothing to settle and can answer
  // without cron.list.
  auto listed = h_.run("list_managed_cron_outputs");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(Json::parse(listed->dump()), Json::array({record}));
  EXPECT_TRUE(gw_.requests("cron.list").empty()) << "nothing was open";
}

TEST_F(CreateManagedCronCommand, AGatewayThatSwallowsCronAddGetsNoSecondJob) {
  h_.client()->connection_options.request_timeout = std::chrono::milliseconds(300);  // before the first connect
  // Takes the place of the fixture's handler. With no reply at all, the request can end only
  // through the 300 ms limit set above, which is why that figure appears in the expected error.
  gw_.on("cron.add", Reply::ignore());
  const Json input = {{"name", "Digest"}, {"schedule", {{"kind", "every"}, {"everyMs", 60000}}}, {"message", "Hi"}};

  EXPECT_EQ(outcome(h_.run("create_managed_cron", {{"input", input}})),
            "internal error: " + std::string(cron::kCreateOutcomeUnknown) +
                "\uff08backend unreachable: cron.add timed out after 300ms\uff09");
  ASSERT_EQ(gw_.requests("cron.add").size(), 1u);

  // Clicked again: the gateway is not asked a second time.
  EXPECT_EQ(outcome(h_.run("create_managed_cron", {{"input", input}})),
            "internal error: " + std::string(cron::kCreateStillUnsettled));
  EXPECT_EQ(gw_.requests("cron.add").size(), 1u);
  // Nor is any record listed yet: the one left behind waits for the gateway's list to show its job.
  EXPECT_EQ(outcome(h_.run("list_managed_cron_outputs")), "[]");
}

TEST_F(CreateManagedCronCommand, RefusedInputsSendNothing) {
  struct Case {
    const char* name;
    Json args;
    std::string error;
  };
  // A valid schedule shared by the cases, so that each one is refused for its own defect and not
  // for this field.
  const Json schedule = {{"kind", "every"}, {"everyMs", 60000}};
  // The first three fail while the arguments are decoded and read "invalid args". The last three
  // decode well and are refused by the command's own checks as "internal error". A null schedule
  // belongs to the second group: the field is present, so it is not reported as missing.
  const std::vector<Case> cases = {
      {"no input", Json::object(),
       "invalid args `input` for command `create_managed_cron`: command create_managed_cron missing required key "
       "input"},
      {"no schedule",
       {{"input", {{"name", "n"}, {"message", "m"}}}},
       "invalid args `input` for command `create_managed_cron`: missing field `schedule`"},
      {"unknown mode",
       {{"input", {{"name", "n"}, {"schedule", schedule}, {"message", "m"}, {"output", {{"mode", "x"}}}}}},
       "invalid args `input` for command `create_managed_cron`: unknown variant `x`, expected one of `main`, "
       "`external`, `none`"},
      {"blank name",
       {{"input", {{"name", " "}, {"schedule", schedule}, {"message", "m"}}}},
       "internal error: invalid task name"},
      {"null schedule",
       {{"input", {{"name", "n"}, {"schedule", nullptr}, {"message", "m"}}}},
       "internal error: cron schedule must be a JSON object"},
      {"last",
       {{"input",
         {{"name", "n"},
          {"schedule", schedule},
          {"message", "m"},
          {"output", {{"mode", "external"}, {"channel", "Last"}, {"target", "t"}}}}}},
       "internal error: external cron output requires an explicit valid channel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(h_.run("create_managed_cron", c.args)), c.error);
  }
  // Checked once after the loop, so it covers all the cases: validation has to finish before a
  // connection is opened.
  EXPECT_TRUE(gw_.requests().empty()) << "not even a connect";
}

}  // namespace
}  // namespace vel::commands
