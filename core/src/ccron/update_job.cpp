/*
 * Updates one managed cron job through the gateway and answers with the gateway's reply plus the
 * job's output record, if it has one. Id and task are checked first; then, under the client's cron
 * output lock, the jobs are reconciled, the record is read and cron run support is probed. Those
 * two answers pick the route: a plain `cron.update`, taking an untracked job under a new record,
 * or rerouting a job that already has one. The last two build their request through a callback,
 * because the session target depends on a conversation id handed to them later, and read the
 * record back at the end.
 */
#include "vel/ccron/update_job.hpp"

#include <utility>

#include "vel/client/log.hpp"
#include "vel/client/uuid.hpp"
#include "vel/conversation/cron/output_jobs.hpp"
#include "vel/cron/job_form.hpp"
#include "vel/cron/probe.hpp"
#include "vel/cron/reconcile.hpp"
#include "vel/cron/record_change.hpp"
#include "vel/cron/validate.hpp"

namespace vel::ccron {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using cron::CronOutputMode;
using cron::ManagedTaskSpec;

// validate_managed_task_spec with its two schedule and time-out texts folded into one.
Result<ManagedTaskSpec> validated_update_task(const ManagedTaskSpec& task) {
  auto checked = cron::validate_managed_task_spec(task);
  if (checked) return checked;
  // Other kinds of error, and internal errors with another text, go back to the caller unchanged.
  const auto* internal = checked.error().get<CoreError::Internal>();
  if (internal && (internal->text == cron::kTimeoutZero || internal->text == cron::kScheduleNotObject))
    return fail(CoreError::internal(std::string(kScheduleOrTimeoutInvalid)));
  return checked;
}

Json job_update_params(std::string_view job_id, const ManagedTaskSpec& task, std::string_view session_target) {
  return {{"id", job_id}, {"patch", job_update_patch(task, session_target)}};
}

// Reads the record after the change, so the result shows what the store holds now. A missing
// record is no error here: the result then carries an empty one.
asio::awaitable<Result<UpdateManagedCronResult>> job_with_record(const conversation::ConversationStore& store,
                                                                 Json reply, std::string job_id) {
  auto record = co_await conversation::output_job_by_job_id(store, job_id);
  if (!record) co_return fail(record.error());
  co_return UpdateManagedCronResult{std::move(reply), std::move(*record)};
}

asio::awaitable<Result<UpdateManagedCronResult>> take_over_job(cron::CronContext ctx, std::string job_id,
                                                               ManagedTaskSpec task, std::int64_t now) {
  // A fresh conversation key for each takeover: agent "a" gives "agent:a:" followed by a new UUID.
  const std::string key = "agent:" + task.agent_id + ":" + new_uuid_v4();
  // Name and output are copied out before `task` moves into the callback below.
  std::string name = task.name;
  cron::CronOutputConfig output = task.output;
  cron::UpdateParams params = [job_id, task = std::move(task)](std::string_view conversation_id) {
    return job_update_params(job_id, task, cron::session_target_for(conversation_id));
  };
  auto taking = cron::take_untracked_job(ctx, job_id, key, std::move(name), std::move(output), now,
                                         std::move(params));  // named: g++ 12
  auto reply = co_await std::move(taking);
  if (!reply) co_return fail(reply.error());
  log::core()->info("cron job updated and taken under an output record conversation={} job={}", key, job_id);
  auto reading = job_with_record(ctx.client->store, std::move(*reply), std::move(job_id));  // named: g++ 12
  co_return co_await std::move(reading);
}

asio::awaitable<Result<UpdateManagedCronResult>> update_tracked_job(cron::CronContext ctx, std::string job_id,
                                                                    ManagedTaskSpec task, cron::CronOutputJob record,
                                                                    std::int64_t now) {
  const conversation::ConversationStore& store = ctx.client->store;
  const auto agent = cron::agent_of_conversation(record.conversation_id);
  // A job stays with the agent of its conversation. A different agent, or a conversation that
  // yields none, ends the update before any change is requested.
  if (!agent || *agent != task.agent_id) co_return fail(CoreError::internal(std::string(kAgentChangeNeedsNewTask)));
  const std::string name = task.name;
  cron::CronOutputConfig output = task.output;
  cron::UpdateParams params = [job_id, task = std::move(task)](std::string_view conversation_id) {
    return job_update_params(job_id, task, cron::session_target_for(conversation_id));
  };
  auto changing = cron::reroute_tracked_job(ctx, job_id, std::move(output), now, std::move(params));  // named: g++ 12
  auto done = co_await std::move(changing);
  if (!done) co_return fail(done.error());
  // Written only once the reroute has succeeded; a failed one has returned above without reaching
  // the record's name.
  if (auto r = co_await conversation::update_output_job_task_name(store, job_id, name); !r)
    co_return fail(r.error());
  log::core()->info("cron job updated job={} version={}", job_id, done->version);
  auto reading = job_with_record(store, std::move(done->reply), std::move(job_id));  // named: g++ 12
  co_return co_await std::move(reading);
}

}  // namespace

// Unset fields are spelled out instead of left to the base patch: a task with no model, thinking
// or description sends null, null and "".
Json job_update_patch(const ManagedTaskSpec& task, std::string_view session_target) {
  Json patch = cron::managed_job_update_patch(task, session_target);
  Json& payload = patch["payload"];
  if (!task.model) payload["model"] = nullptr;
  if (!task.thinking) payload["thinking"] = nullptr;
  if (!task.description) patch["description"] = "";
  return patch;
}

asio::awaitable<Result<UpdateManagedCronResult>> update_managed_cron_job(cron::CronContext ctx, std::string job_id,
                                                                         ManagedTaskSpec task) {
  auto id = cron::require_cron_text(cron::kCronJobId, job_id);
  if (!id) co_return fail(id.error());
  // From here on the validated spec in `checked` is used, not `task`.
  auto checked = validated_update_task(task);
  if (!checked) co_return fail(checked.error());

  // Held until this coroutine ends, so across the awaited helpers too: no other holder of the lock
  // can come between reading the record and acting on it.
  auto guard = co_await ctx.client->cron_output_lock.lock();
  if (auto r = co_await cron::reconcile_managed_jobs(ctx); !r) co_return fail(r.error());
  // Read after the reconcile, so that the route is chosen from the records as it left them.
  auto record = co_await conversation::output_job_by_job_id(ctx.client->store, *id);
  if (!record) co_return fail(record.error());
  auto supported = co_await cron::probe_cron_runs(ctx);
  if (!supported) co_return fail(supported.error());

  if (!*supported) {
    // Without run support only a job with no record and output mode None can be updated. A job
    // that has a record is refused even when the new mode is None.
    if (*record || checked->output.mode != CronOutputMode::None)
      co_return fail(CoreError::internal(std::string(kUpdateUnsupported)));
    auto reply = co_await ctx.request("cron.update", job_update_params(*id, *checked, "isolated"));
    if (!reply) co_return fail(reply.error());
    co_return UpdateManagedCronResult{std::move(*reply), std::nullopt};
  }
  const std::int64_t now = ctx.now();
  // Named, not built inside the co_await expression: g++ 12 destroys such temporaries twice.
  if (!*record) {
    auto taking = take_over_job(ctx, std::move(*id), std::move(*checked), now);
    co_return co_await std::move(taking);
  }
  auto updating = update_tracked_job(ctx, std::move(*id), std::move(*checked), std::move(**record), now);
  co_return co_await std::move(updating);
}

}  // namespace vel::ccron
