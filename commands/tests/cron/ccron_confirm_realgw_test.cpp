// Confirming scheduled-job proposals made by chatting, against the real gateway on the local
// port whose model (the fake one) answers as the cron request parser. Proposals are made
// through the proposal turn, or stored the way it stores them; every effect is read back from
// the gateway's own job list.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "local_gateway.hpp"
#include "vel/ccron/confirm.hpp"
#include "vel/ccron/pending.hpp"
#include "vel/ccron/proposal.hpp"
#include "vel/client/uuid.hpp"
#include "vel/conversation/cron/output_jobs.hpp"
#include "vel/cron/job_form.hpp"
#include "vel/cron/job_list.hpp"
#include "vel/cron/reconcile.hpp"
#include "vel/platform/memory_credential_store.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using ccron::ConversationalCronSpec;
using ccron::CronProposalAction;
using cron::CronContext;

// Gives one string for either outcome, so a test can compare the whole text at once. If a command
// succeeds where an error was expected, the failure message shows its JSON.
std::string answer(const CommandResult& r) { return r ? r->dump() : r.error().display(); }

// A daily job at 08:00 in the main agent's conversation, as the parser would propose it.
ConversationalCronSpec daily_spec(std::string name) {
  // Only the name varies; job_id stays unset, so a caller that targets an existing job must fill
  // it in. The spec goes through the validator and a rejection throws, because gtest's ASSERT
  // macros cannot be used in a function that returns a value.
  ConversationalCronSpec spec;
  spec.name = std::move(name);
  spec.schedule.value = ccron::ConversationalCronSchedule::Cron{"0 8 * * *", "Asia/Shanghai"};
  spec.schedule_summary = "-";
  spec.message = "Remind me to drink water";
  spec.conversation_title = "-";
  auto valid = ccron::validate_cron_spec(std::move(spec));
  if (!valid) throw std::runtime_error(valid.error().display());
  return *valid;
}

// Wraps the job array as {"jobs": [...]}, which is the form handed to build_pending_proposal and
// unpacked again by the fixture's jobs().
asio::awaitable<Result<Json>> whole_list(CronContext ctx) {
  auto jobs = co_await cron::list_gateway_cron_jobs(ctx);
  if (!jobs) co_return fail(jobs.error());
  co_return Json{{"jobs", *jobs}};
}

// Stores a proposal for the conversation the way the proposal turn does, pinned to the job's
// revision as the gateway lists it now.
asio::awaitable<Result<ccron::ConversationalCronReply>> store_proposal(CronContext ctx, std::string conversation,
                                                                      CronProposalAction action,
                                                                      ConversationalCronSpec spec) {
  // The list is fetched at the moment of storing, so a job changed after this call no longer
  // matches what the proposal was pinned to.
  auto jobs = co_await whole_list(ctx);
  if (!jobs) co_return fail(jobs.error());
  // Named, not built inside the co_await expression: g++ 12 destroys such temporaries twice.
  auto pending = ccron::build_pending_proposal(ctx, std::move(conversation), "main", *jobs, action, std::move(spec),
                                               cron::DwsOptions{});
  co_return co_await std::move(pending);
}

// Confirms with a context chosen by the caller instead of going through the command, so a test can
// put its own request function in place.
asio::awaitable<Result<ccron::ConfirmedConversationalCron>> confirm_with(CronContext ctx, std::string conversation,
                                                                        std::string word) {
  // Kept in a named local for the same reason as in store_proposal.
  auto confirming = ccron::conversational_cron_confirm(std::move(ctx), {std::move(conversation), std::move(word)});
  co_return co_await std::move(confirming);
}

// Stops the gateway process until it goes out of scope (or resume()).
class GatewayStop {
 public:
  explicit GatewayStop(pid_t pid) : pid_(pid) {}
  ~GatewayStop() { resume(); }
  void stop() {
    // A pid of 0 or below would make kill signal a whole process group, hence the check. The flag
    // is set only when the signal was delivered, so resume() never continues a process that was
    // not stopped here.
    if (pid_ > 0 && ::kill(pid_, SIGSTOP) == 0) stopped_ = true;
  }
  void resume() {
    if (stopped_) ::kill(pid_, SIGCONT);
    // Clearing the flag makes a second resume() harmless, such as the one from the destructor
    // after a test has already resumed by hand.
    stopped_ = false;
  }
  // Turns false again after resume(), so a test that wants to know whether the stop happened must
  // ask first.
  bool stopped() const { return stopped_; }

 private:
  pid_t pid_;
  bool stopped_ = false;
};

// An asio awaitable does not start running until it is awaited, so the request passed in is still
// unsent when the gateway is stopped. The shared pointer is taken by value, which keeps the
// stopper alive while this coroutine is suspended.
asio::awaitable<Result<Json>> stop_then_send(std::shared_ptr<GatewayStop> stop, asio::awaitable<Result<Json>> sent) {
  stop->stop();
  co_return co_await std::move(sent);
}

// `ctx` that stops the gateway just before its cron.add goes out, and counts its cron.add requests.
CronContext stopping_before_add(CronContext ctx, std::shared_ptr<GatewayStop> stop, std::shared_ptr<int> adds) {
  // The old request function is copied out before it is replaced; calling ctx.request from inside
  // the new one would recurse.
  auto inner = ctx.request;
  // This lambda is not a coroutine itself: it just returns one. Nothing suspended refers back to
  // its captures, because stop is copied into stop_then_send.
  ctx.request = [inner, stop, adds](std::string method, Json params) -> asio::awaitable<Result<Json>> {
    // Other methods pass straight through, so whatever the confirmation asks before cron.add still
    // gets its answer from a running gateway.
    if (method != "cron.add") return inner(std::move(method), std::move(params));
    ++*adds;
    return stop_then_send(stop, inner(std::move(method), std::move(params)));
  };
  return ctx;
}

class ConfirmRealGateway : public test::InMemoryGatewaySuite {
 protected:

  CronContext context() { return cron::cron_context(h_->client()); }
  // A new key per call keeps a pending proposal of one test from being found by another.
  std::string new_conversation() { return "agent:main:" + new_uuid_v4(); }

  Json jobs() {
    // The context is captured by value and copied again into the coroutine's parameter, so it
    // outlives the lambda that starts the work.
    auto r = h_->await([ctx = context()](CoreClient) { return whole_list(ctx); });
    if (!r) throw std::runtime_error(r.error().display());
    return (*r)["jobs"];
  }
  // The gateway's job with this id, or null.
  Json gateway_job(const std::string& id) {
    for (const Json& job : jobs())
      if (job.value("id", "") == id) return job;
    return nullptr;
  }
  // Returns all matches because names need not be unique; the uncertain-create test relies on the
  // count to detect a second job.
  std::vector<Json> jobs_named(const std::string& name) {
    std::vector<Json> out;
    for (const Json& job : jobs())
      if (job.value("name", "") == name) out.push_back(job);
    return out;
  }
  void propose(const std::string& conversation, CronProposalAction action, ConversationalCronSpec spec) {
    auto r = h_->await([ctx = context(), conversation, action, spec](CoreClient) {
      return store_proposal(ctx, conversation, action, spec);
    });
    // ASSERT needs a void function, and on failure it leaves only this helper: the calling test
    // carries on to its next statement.
    ASSERT_TRUE(r) << r.error();
  }
  // Goes through the command and returns failures untouched, for tests that check the refusal
  // text. Use confirmed() where success is expected.
  CommandResult confirm(const std::string& conversation, const std::string& word) {
    return h_->run("confirm_conversational_cron",
                   {{"input", {{"sourceConversationId", conversation}, {"message", word}}}});
  }
  Json confirmed(const std::string& conversation, const std::string& word) {
    auto r = confirm(conversation, word);
    if (!r) throw std::runtime_error("confirm: " + r.error().display());
    return Json::parse(r->dump());
  }
  std::optional<cron::CronOutputJob> record_of(const std::string& job_id) {
    // Reads the client's own store, not the gateway, so tests can compare both sides. Empty when
    // the job has no record.
    auto r = h_->await([job_id](CoreClient c) { return conversation::output_job_by_job_id(c->store, job_id); });
    if (!r) throw std::runtime_error(r.error().display());
    return *r;
  }
  // A job created through a confirmed proposal; its executed spec.
  ConversationalCronSpec create_by_chat(const std::string& name) {
    const std::string conversation = new_conversation();
    propose(conversation, CronProposalAction::Create, daily_spec(name));
    const Json done = confirmed(conversation, "确认");
    // The spec is taken from the confirmation's answer rather than from daily_spec, so it carries
    // the job id that later update, pause and delete proposals need.
    auto spec = ccron::read_conversational_cron_spec(done["spec"]);
    if (!spec) throw std::runtime_error(spec.error().message);
    return *spec;
  }
  // Changes the job behind the client's back: no proposal is involved and the local record is left
  // as it was.
  Json update_job_directly(const std::string& id, Json patch) {
    auto r = h_->await([ctx = context(), id, patch](CoreClient) {
      return ctx.request("cron.update", Json{{"id", id}, {"patch", patch}});
    });
    if (!r) throw std::runtime_error(r.error().display());
    return *r;
  }
};

TEST_F(ConfirmRealGateway, AChatRequestBecomesAJobWithItsRouteBound) {
  const Json envelope = {
      {"kind", "proposal"},
      {"action", "create"},
      {"spec",
       {{"formatVersion", 1},
        {"jobId", nullptr},
        {"name", "喝水提醒"},
        {"enabled", true},
        {"schedule", {{"kind", "cron"}, {"expr", "0 8 * * *"}, {"tz", "Asia/Shanghai"}}},
        {"scheduleSummary", "每天 08:00"},
        {"agentId", "main"},
        {"message", "提醒我喝水"},
        {"conversationTitle", "定时任务｜喝水提醒"},
        {"output", {{"mode", "main"}}}}}};
  // Must be queued before the command runs, since the model is asked during the proposal turn.
  model_->enqueue({.reply = envelope.dump()});
  const std::string conversation = new_conversation();
  auto proposed = h_->run("propose_conversational_cron", {{"input",
                                                           {{"sourceConversationId", conversation},
                                                            {"sourceAgentId", "main"},
                                                            {"message", "每天8点提醒我喝水"},
                                                            {"timezone", "Asia/Shanghai"}}}});
  ASSERT_TRUE(proposed) << proposed.error();
  const Json reply = Json::parse(proposed->dump());
  ASSERT_EQ(reply["kind"], "confirmation") << reply;
  const Json& rows = reply["proposal"]["rows"];
  // Fatal, because indexing a const JSON array past its end is undefined.
  ASSERT_GE(rows.size(), 2u) << reply;
  EXPECT_EQ(rows[0], (Json{{"label", "任务名称"}, {"value", "喝水提醒"}}));
  EXPECT_EQ(rows[1], (Json{{"label", "执行时间"}, {"value", "每天 08:00"}}));
  EXPECT_EQ(reply["proposal"]["requiredConfirmation"], "确认");

  // The spaces are deliberate: blanks around the word must not stop it from matching.
  const Json done = confirmed(conversation, " 确认 ");
  EXPECT_EQ(done["action"], "create");
  EXPECT_EQ(done["proposalVersion"], reply["proposal"]["version"]);
  const Json& record = done["gatewayResult"]["outputJob"];
  // The parser's envelope had a null jobId, so a string here can only have been filled in by the
  // confirmation.
  ASSERT_TRUE(done["spec"]["jobId"].is_string()) << done;
  const std::string id = done["spec"]["jobId"];
  EXPECT_EQ(record["jobId"], id);
  EXPECT_EQ(done["spec"]["conversationId"], record["conversationId"]);
  EXPECT_EQ(done["spec"]["createdAtMs"], record["createdAtMs"]);
  EXPECT_EQ(done["spec"]["updatedAtMs"], done["spec"]["confirmedAtMs"]);

  const Json job = gateway_job(id);
  ASSERT_TRUE(job.is_object()) << "cron.list does not show " << id;
  EXPECT_EQ(job["name"], "喝水提醒");
  EXPECT_EQ(job["payload"]["message"], "提醒我喝水");
  EXPECT_EQ(job["schedule"]["expr"], "0 8 * * *");
  const std::string key = record["conversationId"];
  EXPECT_TRUE(key.starts_with("agent:main:")) << key;
  const auto stored = record_of(id);
  ASSERT_TRUE(stored);
  // Ties the two sides together: the job as the gateway lists it must carry the route kept in the
  // stored record.
  EXPECT_TRUE(cron::job_matches_route(job, *stored)) << job;

  // The proposal is spent.
  EXPECT_EQ(answer(confirm(conversation, "确认")), "internal error: this conversation has no pending Cron proposal");
}

TEST_F(ConfirmRealGateway, PauseResumeUpdateAndDeleteDoWhatTheirTableSaid) {
  ConversationalCronSpec spec = create_by_chat("Lifecycle job");
  ASSERT_TRUE(spec.job_id);
  const std::string id = *spec.job_id;
  const std::string conversation = new_conversation();

  spec.enabled = false;
  // One conversation serves all the following proposals. Each is made after the previous one is
  // confirmed, so it is pinned to the job's newest revision.
  propose(conversation, CronProposalAction::Pause, spec);
  // The English word works too, and in capitals.
  Json done = confirmed(conversation, "CONFIRM");
  EXPECT_EQ(done["spec"]["enabled"], false);
  EXPECT_EQ(done["gatewayResult"]["id"], id) << "the cron.update reply, as received";
  EXPECT_EQ(gateway_job(id)["enabled"], false);

  spec.enabled = true;
  propose(conversation, CronProposalAction::Resume, spec);
  done = confirmed(conversation, "确认");
  EXPECT_EQ(gateway_job(id)["enabled"], true);

  // An update that sets every optional field, then one that leaves them out.
  spec.name = "Lifecycle job, renamed";
  spec.description = "drink more";
  spec.model = "velmora/glm-5.1";
  spec.thinking = "low";
  spec.timeout_seconds = 90;
  // Also switches the kind of schedule, from the cron expression the job was created with to a
  // fixed interval.
  spec.schedule.value = ccron::ConversationalCronSchedule::Every{3'600'000, std::nullopt};
  propose(conversation, CronProposalAction::Update, spec);
  done = confirmed(conversation, "确认");
  Json job = gateway_job(id);
  EXPECT_EQ(job["name"], "Lifecycle job, renamed");
  EXPECT_EQ(job["description"], "drink more");
  EXPECT_EQ(job["payload"]["model"], "velmora/glm-5.1");
  EXPECT_EQ(job["payload"]["thinking"], "low");
  EXPECT_EQ(job["payload"]["timeoutSeconds"], 90);
  EXPECT_EQ(job["schedule"]["kind"], "every");
  auto record = record_of(id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->task_name, "Lifecycle job, renamed");
  // Create, pause, resume and one update have been confirmed by now, yet the version is 2, so not
  // all of them raise it.
  EXPECT_EQ(record->route_version, 2);
  EXPECT_EQ(done["gatewayResult"]["outputJob"]["taskName"], "Lifecycle job, renamed");

  // A field left out of an update means "clear it", not "keep the old value"; the checks below
  // expect the keys to be gone, apart from the time-out.
  spec.description.reset();
  spec.model.reset();
  spec.thinking.reset();
  spec.timeout_seconds.reset();
  propose(conversation, CronProposalAction::Update, spec);
  done = confirmed(conversation, "确认");
  job = gateway_job(id);
  EXPECT_FALSE(job.contains("description")) << job;
  EXPECT_FALSE(job["payload"].contains("model")) << job["payload"];
  EXPECT_FALSE(job["payload"].contains("thinking")) << job["payload"];
  // The gateway has no way to take a time-out away (null is dropped, 0 means no limit at all).
  EXPECT_EQ(job["payload"]["timeoutSeconds"], 90) << job["payload"];

  propose(conversation, CronProposalAction::Delete, spec);
  // The word that confirms the other actions is not enough for a delete. The cancel word on the
  // next line gets the same refusal and does not drop the proposal, which is why the exact word
  // still succeeds afterwards.
  EXPECT_EQ(answer(confirm(conversation, "确认")), "internal error: this proposal requires an exact '确认删除' message");
  EXPECT_EQ(answer(confirm(conversation, "取消")), "internal error: this proposal requires an exact '确认删除' message");
  EXPECT_TRUE(gateway_job(id).is_object()) << "a wrong word deletes nothing";
  done = confirmed(conversation, "确认删除");
  EXPECT_EQ(done["gatewayResult"]["removed"], true) << done;
  EXPECT_TRUE(done["spec"]["confirmedAtMs"].is_number());
  // A delete stamps the confirmation time but leaves updatedAtMs as proposed, or null if the spec
  // had none.
  EXPECT_EQ(done["spec"]["updatedAtMs"], spec.updated_at_ms ? Json(*spec.updated_at_ms) : Json()) << done["spec"];
  EXPECT_TRUE(gateway_job(id).is_null());
  record = record_of(id);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->retired_at_ms && *record->retired_at_ms > 0) << "the record is kept, retired";
}

TEST_F(ConfirmRealGateway, AJobWithoutRecordIsRemovedPlainly) {
  cron::ManagedTaskSpec task;
  task.name = "Made elsewhere";
  // Due at midnight on 1 January, so it is very unlikely to fire while the test runs.
  task.schedule = {{"kind", "cron"}, {"expr", "0 0 1 1 *"}};
  task.agent_id = "main";
  task.message = "Say hello";
  // Sent straight to the gateway, so the client's store gets no record and the delete has to take
  // the path for such jobs.
  auto added = h_->await(
      [ctx = context(), task](CoreClient) { return ctx.request("cron.add", cron::legacy_job_add_params(task)); });
  ASSERT_TRUE(added) << added.error();
  const std::string id = (*added)["id"];

  ConversationalCronSpec spec = daily_spec("Made elsewhere");
  spec.job_id = id;
  const std::string conversation = new_conversation();
  propose(conversation, CronProposalAction::Delete, spec);
  const Json done = confirmed(conversation, "confirm delete");
  EXPECT_EQ(done["gatewayResult"]["legacy"], true) << done;
  EXPECT_EQ(done["gatewayResult"]["removed"], true) << done;
  // The gateway's own reply sits under "job", beside the summary flags checked above.
  EXPECT_EQ(done["gatewayResult"]["job"]["removed"], true) << done;
  EXPECT_TRUE(gateway_job(id).is_null());
  // Deleting must not leave behind a record that never existed.
  EXPECT_FALSE(record_of(id));
}

TEST_F(ConfirmRealGateway, AJobEditedOnTheGatewayAfterTheProposalIsNotOverwritten) {
  ConversationalCronSpec spec = create_by_chat("Edited elsewhere");
  const std::string id = *spec.job_id;
  const std::string conversation = new_conversation();
  spec.name = "What the table said";
  // Has to come before the direct edit below, so that the proposal is pinned to the older
  // revision.
  propose(conversation, CronProposalAction::Update, spec);

  update_job_directly(id, {{"name", "Edited on the gateway"}});
  // The second round expects the same refusal rather than "no pending Cron proposal": a stale
  // proposal is rejected without being used up.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(answer(confirm(conversation, "确认")),
              "internal error: the target Cron task changed after this confirmation table was generated");
  }
  EXPECT_EQ(gateway_job(id)["name"], "Edited on the gateway");
  // The refused confirmation must not touch the local record either, which still has the name from
  // creation.
  EXPECT_EQ(record_of(id)->task_name, "Edited elsewhere");
}

TEST_F(ConfirmRealGateway, AnUncertainCreateCannotBeConfirmedIntoASecondJob) {
  h_->client()->connection_options.request_timeout = std::chrono::seconds(2);  // before the first connect
  // The random part makes the name unique, so counting jobs by name later counts just those from
  // this test.
  const std::string name = "Uncertain " + new_uuid_v4();
  const std::string conversation = new_conversation();
  // Needs a running gateway, because storing a proposal lists the jobs first.
  propose(conversation, CronProposalAction::Create, daily_spec(name));
  // The admin connection is open before the gateway stops: cron.add itself goes out and gets no
  // answer in time (rather than the connection never being made).
  auto warm = h_->await([ctx = context()](CoreClient) {
    return ctx.admin_request("cron.list", Json{{"includeDisabled", true}});
  });
  ASSERT_TRUE(warm) << warm.error();

  auto stop = std::make_shared<GatewayStop>(gw_->pid());
  // Shared by both confirmation attempts, so it holds the total number of cron.add requests.
  auto adds = std::make_shared<int>(0);
  auto first = h_->await([ctx = stopping_before_add(context(), stop, adds), conversation](CoreClient) {
    return confirm_with(ctx, conversation, "确认");
  });
  // Checked before resume(), which clears the flag. If an assertion ends the test early, releasing
  // the last pointer resumes the gateway.
  ASSERT_TRUE(stop->stopped()) << "the gateway was not stopped before cron.add";
  // The gateway has to run again to work through the cron.add it received while stopped.
  stop->resume();
  ASSERT_FALSE(first);
  const std::string error = first.error().display();
  EXPECT_NE(error.find(ccron::kCreateUncertain), std::string::npos) << error;
  EXPECT_NE(error.find("cron.add timed out after 2s"), std::string::npos) << error;

  // Uses the same wrapper and counter, so a second cron.add would show up as a count of 2. The
  // uncertain attempt has already spent the proposal.
  auto second = h_->await([ctx = stopping_before_add(context(), stop, adds), conversation](CoreClient) {
    return confirm_with(ctx, conversation, "确认");
  });
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().display(), "internal error: this conversation has no pending Cron proposal");
  EXPECT_EQ(*adds, 1);

  // The gateway made the first job once it went on; the list binds it to its record.
  std::vector<Json> made;
  // Polls for about five seconds at most (50 waits of 100 ms), since the job appears some time
  // after the gateway resumes.
  for (int i = 0; i < 50 && made.empty(); ++i) {
    made = jobs_named(name);
    if (made.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Exactly one: none would mean the request was lost, two that the retry created a duplicate. It
  // is fatal because made[0] is read below.
  ASSERT_EQ(made.size(), 1u);
  auto listed = h_->await([ctx = context()](CoreClient) { return cron::list_managed_cron_outputs(ctx); });
  ASSERT_TRUE(listed) << listed.error();
  int bound = 0;
  for (const auto& record : *listed)
    if (record.task_name == name) {
      // Counted because the id check inside the loop would pass unnoticed if no record had this
      // name.
      ++bound;
      EXPECT_EQ(record.job_id, made[0]["id"].get<std::string>());
    }
  EXPECT_EQ(bound, 1);
}

}  // namespace
}  // namespace vel::commands
