/*
 * Changes where the results of a cron job go. The input is validated first; then, under the cron
 * output lock, the jobs are reconciled, the job's record is looked up and cron.runs is probed. A
 * job with a record is re-routed within its conversation, while one without is taken under a new
 * record with a new conversation. Both ways build the same kind of patch and end by reading the
 * record back from the store. If cron.runs is not supported, only switching off delivery for an
 * untracked job is possible.
 */
#include "vel/cron/update.hpp"

#include <string>

#include "vel/client/log.hpp"
#include "vel/client/uuid.hpp"
#include "vel/conversation/cron/output_jobs.hpp"
#include "vel/cron/job_form.hpp"
#include "vel/cron/probe.hpp"
#include "vel/cron/reconcile.hpp"
#include "vel/cron/record_change.hpp"
#include "vel/cron/validate.hpp"

namespace vel::cron {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

// The job runs as the agent its record's conversation names ("agent:<agent>:<uuid>"); a
// conversation id naming none leaves the job's agent as it is.
Json reroute_params(std::string_view job_id, std::string_view session_key, const CronOutputConfig& output) {
  Json patch = {{"sessionTarget", session_target_for(session_key)}, {"delivery", managed_delivery_patch(output)}};
  if (const auto agent = agent_of_conversation(session_key)) patch["agentId"] = *agent;
  return {{"id", job_id}, {"patch", std::move(patch)}};
}

// Returns the record as the store holds it after the change. The result can be empty without being
// an error, when the store has no record for the id.
asio::awaitable<Result<std::optional<CronOutputJob>>> read_back(const conversation::ConversationStore& store,
                                                                 std::string job_id) {
  auto record = co_await conversation::output_job_by_job_id(store, job_id);
  if (!record) co_return fail(record.error());
  co_return std::move(*record);
}

asio::awaitable<Result<std::optional<CronOutputJob>>> reroute_tracked(CronContext ctx, std::string job_id,
                                                                      CronOutputConfig output, std::int64_t now) {
  // Copied now because the log line needs it after output has been moved away.
  const CronOutputMode mode = output.mode;
  // Captures its own copies, made before output is moved below. The conversation id is an argument
  // because it comes from the job's record, which this function does not read.
  UpdateParams params = [job_id, output](std::string_view conversation_id) {
    return reroute_params(job_id, conversation_id, output);
  };
  auto changing = reroute_tracked_job(ctx, job_id, std::move(output), now, std::move(params));  // named: g++ 12
  auto done = co_await std::move(changing);
  if (!done) co_return fail(done.error());
  log::core()->info("cron output re-routed job={} version={} mode={}", job_id, done->version, to_string(mode));
  co_return co_await read_back(ctx.client->store, std::move(job_id));
}

asio::awaitable<Result<std::optional<CronOutputJob>>> adopt_untracked(CronContext ctx, std::string job_id,
                                                                      std::string task_name, CronOutputConfig output,
                                                                      std::int64_t now) {
  // An untracked job has no conversation yet, so a fresh one is made under the agent "main". The
  // patch derives the agent from this key and so sets the job's agent to "main" as well.
  const std::string session_key = "agent:main:" + new_uuid_v4();
  UpdateParams params = [job_id, output](std::string_view key) { return reroute_params(job_id, key, output); };
  auto taking = take_untracked_job(ctx, job_id, session_key, std::move(task_name), std::move(output), now,
                                   std::move(params));  // named: g++ 12
  auto reply = co_await std::move(taking);
  if (!reply) co_return fail(reply.error());
  log::core()->info("cron job taken under an output record conversation={} job={}", session_key, job_id);
  co_return co_await read_back(ctx.client->store, std::move(job_id));
}

}  // namespace

asio::awaitable<Result<std::optional<CronOutputJob>>> update_managed_cron_output(CronContext ctx,
                                                                                 UpdateManagedCronOutputInput input) {
  // All input is checked before the lock is taken, so bad input neither waits for it nor sends a
  // request.
  auto job_id = require_cron_text(kCronJobId, input.job_id);
  if (!job_id) co_return fail(job_id.error());
  auto task_name = require_cron_text(kTaskName, input.task_name);
  if (!task_name) co_return fail(task_name.error());
  auto output = validate_cron_output(input.output);
  if (!output) co_return fail(output.error());

  auto guard = co_await ctx.client->cron_output_lock.lock();
  // Comes before the lookup so that the record read next already reflects the current job list.
  if (auto r = co_await reconcile_managed_jobs(ctx); !r) co_return fail(r.error());
  auto record = co_await conversation::output_job_by_job_id(ctx.client->store, *job_id);
  if (!record) co_return fail(record.error());
  auto supported = co_await probe_cron_runs(ctx);
  if (!supported) co_return fail(supported.error());
  const std::int64_t now = ctx.now();

  // Results could not be fetched from here, so a tracked job or any mode other than None is
  // refused. What remains is a plain patch that turns delivery off; no record is made, hence the
  // empty optional.
  if (!*supported) {
    if (*record || output->mode != CronOutputMode::None)
      co_return fail(CoreError::internal(std::string(kUpgradeToReroute)));
    Json params = {{"id", *job_id}, {"patch", {{"delivery", {{"mode", "none"}}}}}};
    auto reply = co_await ctx.request("cron.update", std::move(params));
    if (!reply) co_return fail(reply.error());
    co_return std::optional<CronOutputJob>();
  }
  // The presence of a record alone decides between the two ways. The task name is used only when a
  // record has to be created.
  if (*record) co_return co_await reroute_tracked(ctx, std::move(*job_id), std::move(*output), now);
  co_return co_await adopt_untracked(ctx, std::move(*job_id), std::move(*task_name), std::move(*output), now);
}

}  // namespace vel::cron
