/*
 * Creates cron jobs on the gateway and, where the gateway can report runs, pairs the job with a
 * local output record. The spec is validated first, then a probe picks the legacy or the tracked
 * path. The tracked path works under the managed-cron lock: it writes a pending record, sends
 * cron.add, then binds the record to the returned job id. When the outcome stays unknown, the
 * record is left unbound and the request is remembered in the client's unsettled_cron_creates, so
 * that repeating it does not create a second job.
 */
#include "vel/cron/create.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "vel/client/json.hpp"
#include "vel/client/log.hpp"
#include "vel/client/uuid.hpp"
#include "vel/conversation/cron/output_jobs.hpp"
#include "vel/cron/job_form.hpp"
#include "vel/cron/probe.hpp"
#include "vel/cron/validate.hpp"

namespace vel::cron {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

// Without run reports no outputs can be kept, so a spec that asks for them is refused before
// anything is sent. The result carries no record.
asio::awaitable<Result<CreateManagedCronResult>> add_legacy_job(CronContext ctx, ManagedTaskSpec spec) {
  if (spec.output.mode != CronOutputMode::None) co_return fail(CoreError::internal(std::string(kUpgradeToKeepOutputs)));
  auto reply = co_await ctx.request("cron.add", legacy_job_add_params(spec));
  if (!reply) co_return fail(reply.error());
  log::core()->info("cron job added without output record (gateway cannot report runs)");
  co_return CreateManagedCronResult{std::move(*reply), std::nullopt};
}

// What makes two creations the same request: the job cron.add would be sent, whatever its
// session. None when it cannot be written (it then holds nothing back).
std::optional<std::string> request_key(const ManagedTaskSpec& spec) {
  // The session is random for every creation, so it is left empty here; otherwise two identical
  // requests would never get the same key.
  auto text = vel::json::dump(managed_job_add_params(spec, ""));
  if (!text) return std::nullopt;
  return std::move(*text);
}

// Whether the same request left a record that is still unbound: its outcome is not known yet.
// A record bound to a job or dropped by reconcile_managed_jobs settles it. The caller holds
// the managed-cron lock.
asio::awaitable<Result<bool>> same_request_unsettled(const CronContext& ctx, const std::string& key) {
  auto& unsettled = ctx.client->unsettled_cron_creates;
  // The iterator is used again after the await below, so the map must not change in between; the
  // caller's lock is what this relies on.
  const auto it = unsettled.find(key);
  if (it == unsettled.end()) co_return false;
  auto unbound = co_await conversation::unbound_output_jobs(ctx.client->store);
  if (!unbound) co_return fail(unbound.error());
  const std::string& conversation = it->second;
  if (std::ranges::any_of(*unbound, [&](const CronOutputJob& r) { return r.conversation_id == conversation; }))
    co_return true;
  // The record is no longer unbound, so the earlier attempt is settled and the same request may go
  // ahead.
  unsettled.erase(it);
  co_return false;
}

asio::awaitable<Result<CreateManagedCronResult>> add_tracked_job(CronContext ctx, ManagedTaskSpec spec) {
  const conversation::ConversationStore& store = ctx.client->store;
  // Held until this coroutine returns, so the check for an unsettled twin, the pending record, the
  // gateway call and the binding form one step for other holders of the lock.
  auto guard = co_await ctx.client->cron_output_lock.lock();
  const std::optional<std::string> key = request_key(spec);
  if (key) {
    auto checking = same_request_unsettled(ctx, *key);  // named: g++ 12
    auto unsettled = co_await std::move(checking);
    if (!unsettled) co_return fail(unsettled.error());
    if (*unsettled) {
      log::core()->info("cron create refused; the same request is still unsettled conversation={}",
                        ctx.client->unsettled_cron_creates.at(*key));
      co_return fail(CoreError::internal(std::string(kCreateStillUnsettled)));
    }
  }
  // This key names the local record and also sets the job's session target, which ties the two
  // together before a job id exists.
  const std::string session_key = "agent:" + spec.agent_id + ":" + new_uuid_v4();
  const std::int64_t now = ctx.now();
  // The record is written before the gateway is asked, so a job whose reply gets lost still has a
  // local trace to be matched with.
  if (auto r = co_await conversation::insert_pending_output_job(store, session_key, spec.name, spec.output, now); !r)
    co_return fail(r.error());
  // From here on until the record is bound, a second creation of the same job is held back.
  const auto hold_back = [&] {
    if (key) ctx.client->unsettled_cron_creates.insert_or_assign(*key, session_key);
  };

  auto reply = co_await ctx.request("cron.add", managed_job_add_params(spec, session_target_for(session_key)));
  if (!reply) {
    // An open outcome means the job may exist. Deleting the record here would lose its trace, so
    // it stays unbound and the request is held back.
    if (gateway_outcome_open(reply.error())) {
      log::core()->warn("cron.add outcome unknown; record left unbound conversation={} error={}", session_key,
                        reply.error().display());
      hold_back();
      co_return fail(CoreError::internal(create_outcome_unknown(reply.error())));
    }
    // The gateway's answer is definite and no job was made, so the pending record goes. If that
    // deletion fails, its error is returned instead of the refusal.
    if (auto r = co_await conversation::delete_pending_output_job(store, session_key); !r) co_return fail(r.error());
    co_return fail(reply.error());
  }
  const auto job_id = gateway_job_id(*reply);
  // The gateway accepted the request but gave nothing to bind to, so this is handled like an
  // unknown outcome.
  if (!job_id) {
    log::core()->warn("cron.add answered without a job id; record left unbound conversation={}", session_key);
    hold_back();
    co_return fail(CoreError::internal(std::string(kNoJobIdReply)));
  }
  if (auto r = co_await conversation::bind_output_job(store, session_key, *job_id); !r) co_return fail(r.error());
  log::core()->info("cron job added conversation={} job={}", session_key, *job_id);
  // Read back after binding, so the result shows the record as stored.
  auto record = co_await conversation::output_job_by_job_id(store, *job_id);
  if (!record) co_return fail(record.error());
  co_return CreateManagedCronResult{std::move(*reply), std::move(*record)};
}

}  // namespace

std::string create_outcome_unknown(const CoreError& lost) {
  return fmt::format("{}\uff08{}\uff09", kCreateOutcomeUnknown, lost.display());  // （…）
}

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
  // The later steps use the spec the validation returns, not the one passed in.
  auto checked = validate_managed_task_spec(spec);
  if (!checked) co_return fail(checked.error());
  // A probe that fails ends the creation; it is not taken as a sign of an old gateway, which would
  // silently choose the path without a record.
  auto supported = co_await probe_cron_runs(ctx);
  if (!supported) co_return fail(supported.error());
  if (!*supported) co_return co_await add_legacy_job(ctx, std::move(*checked));
  co_return co_await add_tracked_job(ctx, std::move(*checked));
}

}  // namespace vel::cron
