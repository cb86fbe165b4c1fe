/*
 * Checks the pure functions that turn a task spec or an output setting into gateway JSON, and
 * those that read a gateway job back. The builder test compares whole objects for adding, updating
 * and redirecting a job, while the later tests cover taking the job's id and deciding whether a
 * listed job still delivers where its record says. No gateway or client is involved: specs and
 * records are built by small helpers and the JSON is written out in the tables.
 */
#include "vel/cron/job_form.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vel::cron {
namespace {

using Json = nlohmann::json;

const Json kSchedule = Json::parse(R"({"kind":"every","everyMs":3600000})");

// Sets only what the smallest job needs, leaving description, model, thinking and timeout unset,
// so the expected objects show which keys are omitted. The default output setting gives a job
// whose delivery mode is "none".
ManagedTaskSpec minimal_spec(CronOutputConfig output = {}) {
  ManagedTaskSpec spec;
  spec.name = "Digest";
  spec.schedule = kSchedule;
  spec.agent_id = "main";
  spec.message = "Summarise";
  spec.output = std::move(output);
  return spec;
}

// An external route without an account, shared by the builder and matching tests: the place where
// an added job omits accountId and a patch must send null.
const CronOutputConfig kExternalNoAccount{CronOutputMode::External, "dingtalk-connector", std::nullopt, "user:42"};

// The built object is computed while the table is being filled, before the loop sets its trace;
// only the comparison is reported under the case's name.
struct BuildCase {
  const char* name;
  Json built;
  const char* expected;
};

TEST(CronJobForm, BuildersMatchTheGatewayObjects) {
  // Fills every optional field, so each must appear in the output; the same spec serves the add
  // and the update case.
  ManagedTaskSpec full = minimal_spec({CronOutputMode::External, "slack", "work", "C1"});
  full.description = "Every hour";
  full.model = "velmora/glm-5.1";
  full.thinking = "low";
  full.timeout_seconds = 1;
  // Disabled on purpose: the add parameters mention enabled only when it is false, while the
  // update patch states it either way, because a job being updated may currently be in the other
  // state.
  full.enabled = false;

  // Adding and patching treat absent values differently. A new job leaves the key out, but a patch
  // writes null to clear what the old route may have left, including threadId and both
  // destinations. Thus an external route without account has no accountId when added and
  // "accountId":null when patched. Moving to main nulls channel, account and target, and
  // bestEffort is not sent. The legacy form has no agentId and runs isolated.
  const std::vector<BuildCase> cases = {
      {"enabled main job: exactly the seven keys, payload kind and message",
       managed_job_add_params(minimal_spec(), "session:agent:main:k1"),
       R"({"name":"Digest","schedule":{"kind":"every","everyMs":3600000},"agentId":"main",
           "sessionTarget":"session:agent:main:k1","wakeMode":"next-heartbeat",
           "payload":{"kind":"agentTurn","message":"Summarise"},"delivery":{"mode":"none"}})"},
      {"mode none delivers nothing either",
       managed_job_add_params(minimal_spec({CronOutputMode::None, {}, {}, {}}), "session:agent:main:k2"),
       R"({"name":"Digest","schedule":{"kind":"every","everyMs":3600000},"agentId":"main",
           "sessionTarget":"session:agent:main:k2","wakeMode":"next-heartbeat",
           "payload":{"kind":"agentTurn","message":"Summarise"},"delivery":{"mode":"none"}})"},
      {"external without account: no accountId key",
       managed_job_add_params(minimal_spec(kExternalNoAccount), "session:agent:main:k3")["delivery"],
       R"({"mode":"announce","channel":"dingtalk-connector","to":"user:42","bestEffort":true})"},
      {"everything given, disabled", managed_job_add_params(full, "session:agent:main:k4"),
       R"({"name":"Digest","schedule":{"kind":"every","everyMs":3600000},"agentId":"main",
           "sessionTarget":"session:agent:main:k4","wakeMode":"next-heartbeat",
           "payload":{"kind":"agentTurn","message":"Summarise","model":"velmora/glm-5.1","thinking":"low",
                      "timeoutSeconds":1},
           "delivery":{"mode":"announce","channel":"slack","accountId":"work","to":"C1","bestEffort":true},
           "description":"Every hour","enabled":false})"},
      {"legacy: isolated and no agent", legacy_job_add_params(minimal_spec({CronOutputMode::None, {}, {}, {}})),
       R"({"name":"Digest","schedule":{"kind":"every","everyMs":3600000},"sessionTarget":"isolated",
           "wakeMode":"next-heartbeat","payload":{"kind":"agentTurn","message":"Summarise"},
           "delivery":{"mode":"none"}})"},
      {"delivery patch, external without account", managed_delivery_patch(kExternalNoAccount),
       R"({"mode":"announce","channel":"dingtalk-connector","accountId":null,"to":"user:42","threadId":null,
           "bestEffort":true,"completionDestination":null,"failureDestination":null})"},
      {"delivery patch, main clears the old route without bestEffort",
       managed_delivery_patch({CronOutputMode::Main, {}, {}, {}}),
       R"({"mode":"none","channel":null,"accountId":null,"to":null,"threadId":null,
           "completionDestination":null,"failureDestination":null})"},
      {"update patch, enabled and without description",
       managed_job_update_patch(minimal_spec(), "session:agent:main:k5"),
       R"({"name":"Digest","schedule":{"kind":"every","everyMs":3600000},"agentId":"main",
           "sessionTarget":"session:agent:main:k5","wakeMode":"next-heartbeat","enabled":true,
           "payload":{"kind":"agentTurn","message":"Summarise"},
           "delivery":{"mode":"none","channel":null,"accountId":null,"to":null,"threadId":null,
                       "completionDestination":null,"failureDestination":null}})"},
      {"update patch, disabled with description", managed_job_update_patch(full, "session:agent:main:k6"),
       R"({"name":"Digest","schedule":{"kind":"every","everyMs":3600000},"agentId":"main",
           "sessionTarget":"session:agent:main:k6","wakeMode":"next-heartbeat","enabled":false,
           "payload":{"kind":"agentTurn","message":"Summarise","model":"velmora/glm-5.1","thinking":"low",
                      "timeoutSeconds":1},
           "delivery":{"mode":"announce","channel":"slack","accountId":"work","to":"C1","threadId":null,
                       "bestEffort":true,"completionDestination":null,"failureDestination":null},
           "description":"Every hour"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares parsed values, so key order and the line breaks in the raw strings don't matter,
    // but an extra key, a missing key, or null in place of a missing key fails.
    EXPECT_EQ(c.built, Json::parse(c.expected));
  }
}

TEST(CronJobForm, GatewayJobId) {
  struct Case {
    const char* job;
    std::optional<std::string> id;
  };
  // The presence of id decides, not its usefulness: with "id":null or "id":7 the valid jobId
  // beside it is not used and there is no id. An empty or blank text is refused too, yet an
  // accepted id is returned with its spaces, since it must equal what the gateway knows.
  const std::vector<Case> cases = {
      {R"({"id":"j1","jobId":"j2"})", "j1"},
      {R"({"jobId":" j3 "})", " j3 "},  // as received
      {R"({"id":7,"jobId":"j4"})", std::nullopt},
      {R"({"id":null,"jobId":"j5"})", std::nullopt},
      {R"({"id":"  "})", std::nullopt},
      {R"({"id":""})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(["j6"])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.job);
    EXPECT_EQ(gateway_job_id(Json::parse(c.job)), c.id);
  }
  // The prefix is added to the whole key, so a key that itself contains colons stays intact after
  // "session:".
  EXPECT_EQ(session_target_for("agent:main:abc"), "session:agent:main:abc");
}

CronOutputJob record(CronOutputConfig output) {
  CronOutputJob r;
  // Must stay the same as the id in the sessionTarget of the matching test below; otherwise every
  // case expecting a match would fail.
  r.conversation_id = "agent:main:11111111-2222-4333-8444-555555555555";
  r.task_name = "Digest";
  r.output = std::move(output);
  return r;
}

TEST(CronJobForm, JobMatchesRoute) {
  const std::string target = R"("sessionTarget":"session:agent:main:11111111-2222-4333-8444-555555555555")";
  // The extra text is pasted straight after the session target, so it must be empty or begin with
  // a comma: job("") gives an object with sessionTarget alone.
  const auto job = [&](const std::string& rest) { return Json::parse("{" + target + rest + "}"); };
  const CronOutputJob external = record(kExternalNoAccount);
  const CronOutputJob with_account = record({CronOutputMode::External, "slack", "work", "C1"});
  const CronOutputJob main = record({CronOutputMode::Main, {}, {}, {}});
  const CronOutputJob none = record({CronOutputMode::None, {}, {}, {}});
  // The delivery object is left open on purpose. Each use closes it, either with "}" at once or
  // after adding a key such as accountId.
  const std::string announce =
      R"(,"delivery":{"mode":"announce","channel":"dingtalk-connector","to":"user:42","bestEffort":true)";

  struct Case {
    const char* name;
    Json job;
    // A reference to one of the records above, which must therefore be declared before the table
    // and outlive the loop.
    const CronOutputJob& rec;
    bool matches;
  };
  // For an external record the mode, channel, target and account must all agree and bestEffort
  // must be the boolean true; a null accountId equals an absent one, but an account on only one
  // side is a mismatch. Main and none both require an explicit mode "none", so a missing, null or
  // empty delivery does not match, while a leftover channel beside that mode is ignored. The
  // session target has to match in every case.
  const std::vector<Case> cases = {
      {"external, no account key", job(announce + "}"), external, true},
      {"external, accountId null reads as absent", job(announce + R"(,"accountId":null})"), external, true},
      {"external, account on the job only", job(announce + R"(,"accountId":"work"})"), external, false},
      {"bestEffort the string true",
       job(R"(,"delivery":{"mode":"announce","channel":"dingtalk-connector",)"
           R"("to":"user:42","bestEffort":"true"})"),
       external, false},
      {"bestEffort missing", job(R"(,"delivery":{"mode":"announce","channel":"dingtalk-connector","to":"user:42"})"),
       external, false},
      {"another target",
       job(R"(,"delivery":{"mode":"announce","channel":"dingtalk-connector","to":"user:43",)"
           R"("bestEffort":true})"),
       external, false},
      {"another channel", job(R"(,"delivery":{"mode":"announce","channel":"slack","to":"user:42","bestEffort":true})"),
       external, false},
      {"record with account",
       job(R"(,"delivery":{"mode":"announce","channel":"slack","accountId":"work",)"
           R"("to":"C1","bestEffort":true})"),
       with_account, true},
      {"record with account, job without",
       job(R"(,"delivery":{"mode":"announce","channel":"slack","to":"C1",)"
           R"("bestEffort":true})"),
       with_account, false},
      {"external record, job delivers nothing", job(R"(,"delivery":{"mode":"none"})"), external, false},
      {"main, delivery none", job(R"(,"delivery":{"mode":"none"})"), main, true},
      {"none, delivery none with leftovers", job(R"(,"delivery":{"mode":"none","channel":"slack"})"), none, true},
      {"main, delivery announce", job(announce + "}"), main, false},
      {"main, delivery without mode", job(R"(,"delivery":{})"), main, false},
      {"main, no delivery", job(""), main, false},
      {"main, delivery null", job(R"(,"delivery":null)"), main, false},
      {"another session", Json::parse(R"({"sessionTarget":"session:agent:main:other","delivery":{"mode":"none"}})"),
       main, false},
      {"isolated", Json::parse(R"({"sessionTarget":"isolated","delivery":{"mode":"none"}})"), main, false},
      {"session target not a string", Json::parse(R"({"sessionTarget":1,"delivery":{"mode":"none"}})"), main, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Prints the job on failure, because the case name alone doesn't show the JSON assembled from
    // the pieces.
    EXPECT_EQ(job_matches_route(c.job, c.rec), c.matches) << c.job.dump();
  }
}

}  // namespace
}  // namespace vel::cron
