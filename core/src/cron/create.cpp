#include "vel/cron/create.hpp"

#include "vel/client/log.hpp"
#include "vel/client/uuid.hpp"
#include "vel/conversation/cron_output_jobs.hpp"
#include "vel/cron/job_form.hpp"
#include "vel/cron/probe.hpp"
#include "vel/cron/validate.hpp"

namespace vel::cron {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

// The gateway may or may not have acted on a request that failed this way.
bool outcome_open(const CoreError& e) { return e.is<CoreError::BackendUnreachable>() || e.is<CoreError::Cancelled>(); }

asio::awaitable<Result<CreateManagedCronResult>> add_legacy_job(CronContext ctx, ManagedTaskSpec spec) {
  if (spec.output.mode != CronOutputMode::None) co_return fail(CoreError::internal(std::string(kUpgradeToKeepOutputs)));
  auto reply = co_await ctx.request("cron.add", legacy_job_add_params(spec));
  if (!reply) co_return fail(reply.error());
  log::core()->info("cron job added without output record (gateway cannot report runs)");
  co_return CreateManagedCronResult{std::move(*reply), std::nullopt};
}

asio::awaitable<Result<CreateManagedCronResult>> add_tracked_job(CronContext ctx, ManagedTaskSpec spec) {
  const conversation::ConversationStore& store = ctx.client->store;
  auto guard = co_await ctx.client->cron_output_lock.lock();
  const std::string session_key = "agent:" + spec.agent_id + ":" + new_uuid_v4();
  const std::int64_t now = ctx.now();
  if (auto r = co_await conversation::insert_pending_output_job(store, session_key, spec.name, spec.output, now); !r)
    co_return fail(r.error());

  auto reply = co_await ctx.request("cron.add", managed_job_add_params(spec, session_target_for(session_key)));
  if (!reply) {
    if (outcome_open(reply.error())) {
      log::core()->warn("cron.add outcome unknown; record left unbound conversation={} error={}", session_key,
                        reply.error().display());
      co_return fail(reply.error());
    }
    if (auto r = co_await conversation::delete_pending_output_job(store, session_key); !r) co_return fail(r.error());
    co_return fail(reply.error());
  }
  const auto job_id = gateway_job_id(*reply);
  if (!job_id) {
    log::core()->warn("cron.add answered without a job id; record left unbound conversation={}", session_key);
    co_return fail(CoreError::internal(std::string(kNoJobIdReply)));
  }
  if (auto r = co_await conversation::bind_output_job(store, session_key, *job_id); !r) co_return fail(r.error());
  log::core()->info("cron job added conversation={} job={}", session_key, *job_id);
  auto record = co_await conversation::output_job_by_job_id(store, *job_id);
  if (!record) co_return fail(record.error());
  co_return CreateManagedCronResult{std::move(*reply), std::move(*record)};
}

}  // namespace

ManagedTaskSpec managed_task_spec(CreateManagedCronInput input) {
  ManagedTaskSpec spec;
  spec.name = std::move(input.name);
  spec.schedule = std::move(input.schedule);
  spec.agent_id = "main";
  spec.message = std::move(input.message);
  spec.output = std::move(input.output);
  spec.enabled = true;
  return spec;
}

asio::awaitable<Result<CreateManagedCronResult>> add_managed_cron_job(CronContext ctx, ManagedTaskSpec spec) {
  auto checked = validate_managed_task_spec(spec);
  if (!checked) co_return fail(checked.error());
  auto supported = co_await probe_cron_runs(ctx);
  if (!supported) co_return fail(supported.error());
  if (!*supported) co_return co_await add_legacy_job(ctx, std::move(*checked));
  co_return co_await add_tracked_job(ctx, std::move(*checked));
}

}  // namespace vel::cron
