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
#include "vel/conversation/cron_output_jobs.hpp"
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

// For each session key, an unbound record in the store and a disabled gateway job running in
// its session, added the way the program adds one.
asio::awaitable<VoidResult> add_records_and_jobs(CronContext ctx, std::vector<std::string> keys) {
  for (const auto& key : keys) {
    if (auto r = co_await conversation::insert_pending_output_job(ctx.client->store, key, "paged " + key, {},
                                                                  ctx.now());
        !r)
      co_return r;
    Json job = cron::managed_job_add_params(yearly_spec("paged " + key, false), cron::session_target_for(key));
    if (auto r = co_await ctx.request("cron.add", std::move(job)); !r) co_return fail(r.error());
  }
  co_return VoidResult();
}

// `ctx` with its clock moved by `shift_ms` and its cron.list requests counted.
CronContext shifted(CronContext ctx, std::int64_t shift_ms, std::shared_ptr<std::atomic<int>> lists = nullptr) {
  auto inner = ctx.request;
  ctx.request = [inner, lists](std::string method, Json params) {
    if (lists && method == "cron.list") ++*lists;
    return inner(std::move(method), std::move(params));
  };
  ctx.now = [shift_ms] { return now_ms() + shift_ms; };
  return ctx;
}

class CronRealGateway : public test::LocalGatewaySuite {
 protected:
  static void SetUpTestSuite() {
    secrets_scope_.emplace(std::make_shared<platform::MemoryCredentialStore>());
    test::LocalGatewaySuite::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    test::LocalGatewaySuite::TearDownTestSuite();
    secrets_scope_.reset();
  }

  CronContext context() { return cron::cron_context(h_->client()); }

  static inline std::optional<platform::ScopedCredentialStore> secrets_scope_;
};

TEST_F(CronRealGateway, TheGatewayCanReportRuns) {
  EXPECT_EQ(answer(h_->run("cron_output_compatible")), "true");
  EXPECT_EQ(answer(h_->run("cron_output_compatible")), "true");
}

TEST_F(CronRealGateway, PendingRecordsBindAgainstAListLongerThanOnePage) {
  std::vector<std::string> keys;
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
  std::map<std::string, std::string> job_of_session;  // session target -> job id
  for (const Json& job : *jobs) job_of_session[job.value("sessionTarget", "")] = job.value("id", "");
  std::size_t bound = 0;
  for (const CronOutputJob& record : *listed) {
    if (std::find(keys.begin(), keys.end(), record.conversation_id) == keys.end()) continue;
    ++bound;
    ASSERT_TRUE(record.job_id) << record.conversation_id;
    EXPECT_EQ(*record.job_id, job_of_session[cron::session_target_for(record.conversation_id)]);
    EXPECT_EQ(record.output, CronOutputConfig{});
    EXPECT_EQ(record.route_version, 1);
  }
  EXPECT_EQ(bound, keys.size());
}

}  // namespace
}  // namespace vel::commands
