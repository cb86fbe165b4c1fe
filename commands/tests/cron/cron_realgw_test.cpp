// The managed-cron commands against the real gateway on the local port, with the device key in
// memory. One gateway for the program; each test makes its own jobs and records.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "local_gateway.hpp"
#include "vel/client/time.hpp"
#include "vel/client/uuid.hpp"
#include "vel/conversation/cron/output_jobs.hpp"
#include "vel/cron/create.hpp"
#include "vel/cron/job_form.hpp"
#include "vel/cron/job_list.hpp"
#include "vel/cron/reconcile.hpp"
#include "vel/platform/memory_credential_store.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using cron::CronContext;
using cron::CronOutputConfig;
using cron::CronOutputJob;
using cron::CronOutputMode;

constexpr std::int64_t kMinute = 60'000;

std::string answer(const CommandResult& r) { return r ? r->dump() : r.error().display(); }

// A yearly job: enabled or not, it does not run while a test does.
cron::ManagedTaskSpec yearly_spec(std::string name, bool enabled, CronOutputConfig output = {}) {
  cron::ManagedTaskSpec spec;
  spec.name = std::move(name);
  spec.schedule = {{"kind", "cron"}, {"expr", "0 0 1 1 *"}};
  spec.agent_id = "main";
  spec.message = "Say hello";
  spec.output = std::move(output);
  spec.enabled = enabled;
  return spec;
}

// Awaits the real request to its end before reporting a timeout, so the gateway has already
// handled the cron.add when the caller sees the failure. Returning early would turn this into the
// lost request case.
asio::awaitable<Result<Json>> lose_reply(asio::awaitable<Result<Json>> sent) {
  (void)co_await std::move(sent);
  co_return fail(CoreError::backend_unreachable("cron.add timed out after 30s"));
}

// A coroutine although it awaits nothing, because the request hook has to return the same
// awaitable type on both of its paths.
asio::awaitable<Result<Json>> connection_gone() {
  co_return fail(CoreError::backend_unreachable("gateway connection closed"));
}

// For each session key, an unbound record in the store and a disabled gateway job running in
// its session, added the way the program adds one.
asio::awaitable<VoidResult> add_records_and_jobs(CronContext ctx, std::vector<std::string> keys) {
  for (const auto& key : keys) {
    // The record goes in before its job, and the shared key ties them together. The first failure
    // ends the loop and leaves the earlier pairs in place.
    if (auto r =
            co_await conversation::insert_pending_output_job(ctx.client->store, key, "paged " + key, {}, ctx.now());
        !r)
      co_return r;
    Json job = cron::managed_job_add_params(yearly_spec("paged " + key, false), cron::session_target_for(key));
    if (auto r = co_await ctx.request("cron.add", std::move(job)); !r) co_return fail(r.error());
  }
  co_return VoidResult();
}

// `ctx` whose cron.add goes to the gateway but whose reply is lost on the way back.
CronContext reply_lost(CronContext ctx) {
  // Copied before ctx.request is replaced; a lambda that called ctx.request itself would not reach
  // the original. The lambda is a plain function handing back an awaitable, so no coroutine frame
  // depends on its captures.
  auto inner = ctx.request;
  ctx.request = [inner](std::string method, Json params) -> asio::awaitable<Result<Json>> {
    if (method != "cron.add") return inner(std::move(method), std::move(params));
    return lose_reply(inner(std::move(method), std::move(params)));
  };
  return ctx;
}

// `ctx` whose cron.add never reaches the gateway.
CronContext request_lost(CronContext ctx) {
  auto inner = ctx.request;
  ctx.request = [inner](std::string method, Json params) -> asio::awaitable<Result<Json>> {
    if (method != "cron.add") return inner(std::move(method), std::move(params));
    // The original request function is not called on this path, so the gateway has no job for the
    // record that the caller leaves behind.
    return connection_gone();
  };
  return ctx;
}

// `ctx` with its clock moved by `shift_ms` and its cron.list requests counted.
CronContext shifted(CronContext ctx, std::int64_t shift_ms, std::shared_ptr<std::atomic<int>> lists = nullptr) {
  // The counter is optional and shared with the test, which reads it after the call is over. Each
  // page asked for counts as one request.
  auto inner = ctx.request;
  ctx.request = [inner, lists](std::string method, Json params) {
    if (lists && method == "cron.list") ++*lists;
    return inner(std::move(method), std::move(params));
  };
  // Only this context's clock moves. Records already stored keep their real creation times, so a
  // shift of 10 * kMinute makes a fresh record look ten minutes old without any waiting.
  ctx.now = [shift_ms] { return now_ms() + shift_ms; };
  return ctx;
}

// Drives the commands through the harness and looks at both sides of the result: the gateway's own
// job list and the records in the client's store. Faults and the passing of time come from wrapped
// contexts handed straight to the cron functions, since a command run by name takes no context.
class CronRealGateway : public test::InMemoryGatewaySuite {
 protected:

  CronContext context() { return cron::cron_context(h_->client()); }

  Json ok(std::string_view name, Json args = Json::object()) {
    auto r = h_->run(name, std::move(args));
    // Throws because gtest's ASSERT macros work only in functions returning void; the exception
    // still fails the test and names the command.
    if (!r) throw std::runtime_error(std::string(name) + ": " + r.error().display());
    return Json::parse(r->dump());
  }
  // The gateway's job with this id, or null.
  Json gateway_job(const std::string& id) {
    auto jobs = h_->await([ctx = context()](CoreClient) { return cron::list_gateway_cron_jobs(ctx); });
    if (!jobs) throw std::runtime_error(jobs.error().display());
    for (const Json& job : *jobs)
      if (job.value("id", "") == id) return job;
    return nullptr;
  }
  std::vector<CronOutputJob> unbound() {
    // Reads the store alone and asks the gateway nothing, so looking does not bind or drop a
    // record the way listing does.
    auto r = h_->await([](CoreClient c) { return conversation::unbound_output_jobs(c->store); });
    if (!r) throw std::runtime_error(r.error().display());
    return *r;
  }
  // Lists as if shift_ms had passed. Listing also settles the unbound records: it binds those
  // whose job the gateway shows and drops those that are too old.
  Result<std::vector<CronOutputJob>> list_at(std::int64_t shift_ms) {
    return h_->await([ctx = shifted(context(), shift_ms)](CoreClient) { return cron::list_managed_cron_outputs(ctx); });
  }
};

TEST_F(CronRealGateway, TheGatewayCanReportRuns) {
  EXPECT_EQ(answer(h_->run("cron_output_compatible")), "true");
  EXPECT_EQ(answer(h_->run("cron_output_compatible")), "true");
}

TEST_F(CronRealGateway, PendingRecordsBindAgainstAListLongerThanOnePage) {
  std::vector<std::string> keys;
  // Enough jobs that a single cron.list page cannot hold them; a reader that stopped after the
  // first page would miss some and drop their records.
  for (int i = 0; i < 201; ++i) keys.push_back("agent:main:" + new_uuid_v4());
  auto added = h_->await([ctx = context(), keys](CoreClient) { return add_records_and_jobs(ctx, keys); });
  ASSERT_TRUE(added) << added.error();

  // Ten minutes on: a record whose job was not seen would be dropped.
  auto lists = std::make_shared<std::atomic<int>>(0);
  auto listed = h_->await(
      [ctx = shifted(context(), 10 * kMinute, lists)](CoreClient) { return cron::list_managed_cron_outputs(ctx); });
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_GE(lists->load(), 2) << "201 jobs take two pages";

  auto jobs = h_->await([ctx = context()](CoreClient) { return cron::list_gateway_cron_jobs(ctx); });
  ASSERT_TRUE(jobs) << jobs.error();
  // The expected ids come from the gateway's own list, not from the records under test. A session
  // missing there reads as an empty id and fails the comparison below.
  std::map<std::string, std::string> job_of_session;  // session target -> job id
  for (const Json& job : *jobs) job_of_session[job.value("sessionTarget", "")] = job.value("id", "");
  std::size_t bound = 0;
  for (const CronOutputJob& record : *listed) {
    // The list may hold records that this test did not make; they are passed over.
    if (std::find(keys.begin(), keys.end(), record.conversation_id) == keys.end()) continue;
    ++bound;
    ASSERT_TRUE(record.job_id) << record.conversation_id;
    EXPECT_EQ(*record.job_id, job_of_session[cron::session_target_for(record.conversation_id)]);
    EXPECT_EQ(record.output, CronOutputConfig{});
    EXPECT_EQ(record.route_version, 1);
  }
  // Needed because a dropped record is simply absent from the list, and the loop above would pass
  // without noticing it.
  EXPECT_EQ(bound, keys.size());
}

TEST_F(CronRealGateway, CreatesTheJobAndItsBoundRecord) {
  const Json input = {
      {"name", "Created here"}, {"schedule", {{"kind", "cron"}, {"expr", "0 0 1 1 *"}}}, {"message", "Say hello"}};
  const Json created = ok("create_managed_cron", {{"input", input}});
  const Json& record = created["outputJob"];
  ASSERT_TRUE(created["job"]["id"].is_string()) << created;
  const std::string id = created["job"]["id"];
  EXPECT_EQ(record["jobId"], id);
  EXPECT_EQ(record["taskName"], "Created here");
  EXPECT_EQ(record["output"], Json::parse(R"({"mode":"main"})"));
  EXPECT_EQ(record["routeVersion"], 1);
  const std::string key = record["conversationId"];
  // The prefix has 11 characters and the UUID 36, so a key is 47 characters long.
  EXPECT_TRUE(key.starts_with("agent:main:") && key.size() == 11 + 36) << key;

  const Json job = gateway_job(id);
  // gateway_job gives null for an id it cannot find, and the lookups below need an object.
  ASSERT_TRUE(job.is_object()) << "cron.list does not show " << id;
  EXPECT_EQ(job["sessionTarget"], "session:" + key);
  // The record routes to "main" while the gateway is told "none": the gateway announces nothing
  // itself for such a job.
  EXPECT_EQ(job["delivery"]["mode"], "none") << job["delivery"];
  EXPECT_EQ(job["agentId"], "main");
  EXPECT_EQ(job["enabled"], true);

  const Json listed = ok("list_managed_cron_outputs");
  EXPECT_NE(std::find(listed.begin(), listed.end(), record), listed.end()) << listed;
}

TEST_F(CronRealGateway, AnAnnounceTheGatewayRefusesLeavesNoRecord) {
  const Json input = {{"name", "Refused here"},
                      {"schedule", {{"kind", "cron"}, {"expr", "0 0 1 1 *"}}},
                      {"message", "Say hello"},
                      {"output", {{"mode", "external"}, {"channel", "no-such-channel"}, {"target", "someone"}}}};
  auto refused = h_->run("create_managed_cron", {{"input", input}});
  ASSERT_FALSE(refused) << refused->dump();
  const std::string text = refused.error().display();
  EXPECT_TRUE(text.starts_with(R"(backend error (0): {"code":"INVALID_REQUEST")")) << text;
  EXPECT_NE(text.find("delivery.channel"), std::string::npos) << text;

  // A refusal is a definite answer that no job exists, so the record is gone at once. Only an
  // unknown outcome leaves one waiting, as the next two tests show.
  EXPECT_TRUE(unbound().empty());
  for (const Json& record : ok("list_managed_cron_outputs")) EXPECT_NE(record["taskName"], "Refused here");
}

TEST_F(CronRealGateway, ALostReplyLeavesTheRecordForTheNextListToBind) {
  // The channel written with a capital: the gateway keeps it in lower case, and so does the
  // record, so the job is recognised as the record's.
  auto spec = yearly_spec("Reply lost", true, {CronOutputMode::External, "Telegram", std::nullopt, "123456789"});
  auto lost =
      h_->await([ctx = reply_lost(context()), spec](CoreClient) { return cron::add_managed_cron_job(ctx, spec); });
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().display(),
            "internal error: " +
                cron::create_outcome_unknown(CoreError::backend_unreachable("cron.add timed out after 30s")));
  // The lower case is already in the record before any listing, so it does not come from the
  // gateway's copy of the job.
  const auto waiting = unbound();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].output, (CronOutputConfig{CronOutputMode::External, "telegram", std::nullopt, "123456789"}));

  // Past the age at which an unmatched record would go.
  auto listed = list_at(10 * kMinute);
  ASSERT_TRUE(listed) << listed.error();
  auto record = std::find_if(listed->begin(), listed->end(),
                             [&](const CronOutputJob& r) { return r.conversation_id == waiting[0].conversation_id; });
  // Guards the dereferences below. It also shows that the record was kept despite its apparent
  // age, because its job was found.
  ASSERT_NE(record, listed->end());
  ASSERT_TRUE(record->job_id);
  EXPECT_EQ(record->output.channel, "telegram");
  const Json job = gateway_job(*record->job_id);
  EXPECT_EQ(job["sessionTarget"], "session:" + record->conversation_id);
  EXPECT_EQ(job["delivery"]["channel"], "telegram") << job["delivery"];
  EXPECT_TRUE(unbound().empty());
}

TEST_F(CronRealGateway, ALostRequestLeavesARecordThatGoesAfterFiveMinutes) {
  auto spec = yearly_spec("Request lost", true);
  auto lost =
      h_->await([ctx = request_lost(context()), spec](CoreClient) { return cron::add_managed_cron_job(ctx, spec); });
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().display(),
            "internal error: " +
                cron::create_outcome_unknown(CoreError::backend_unreachable("gateway connection closed")));
  ASSERT_EQ(unbound().size(), 1u);

  // Called for its effect on the store; the returned list is not looked at. At four minutes the
  // record is 240,000 ms old and stays, at six it is 360,000 ms old and is dropped, which brackets
  // the limit of 300,000.
  ASSERT_TRUE(list_at(4 * kMinute));
  EXPECT_EQ(unbound().size(), 1u) << "still within its five minutes";
  ASSERT_TRUE(list_at(6 * kMinute));
  EXPECT_TRUE(unbound().empty());
}

}  // namespace
}  // namespace vel::commands
