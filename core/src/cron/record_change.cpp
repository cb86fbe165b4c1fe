/*
 * Changes a gateway job's output route and the local record together, although the two cannot be
 * committed as one. Each operation first stores a pending entry, then sends cron.update, and
 * finally confirms or withdraws the entry according to the reply. If the outcome stays unknown the
 * entry is left pending, and the reconcile pass later settles it from the job list. Sending the
 * request first would risk a changed job with no local trace.
 */
#include "vel/cron/record_change.hpp"

#include <utility>

#include "vel/client/log.hpp"
#include "vel/conversation/cron/output_jobs.hpp"

namespace vel::cron {

namespace asio = boost::asio;
using Json = nlohmann::json;

// An error must be tested for an open outcome before it counts as refused, because a refusal makes
// the callers withdraw their pending entry.
UpdateOutcome update_outcome(const Result<Json>& reply) {
  if (reply) return UpdateOutcome::taken;
  if (gateway_outcome_open(reply.error())) return UpdateOutcome::unknown;
  return UpdateOutcome::refused;
}

std::string_view to_string(UpdateOutcome outcome) {
  switch (outcome) {
    case UpdateOutcome::taken: return "taken";
    case UpdateOutcome::refused: return "refused";
    case UpdateOutcome::unknown: return "unknown";
  }
  return "?";
}

// For a job that already has a record: adds a new route version and leaves the current one in
// place until the gateway has accepted. The update parameters are built only after the store has
// supplied the conversation id.
asio::awaitable<Result<RerouteDone>> reroute_tracked_job(CronContext ctx, std::string job_id, CronOutputConfig output,
                                                         std::int64_t now, UpdateParams params) {
  const conversation::ConversationStore& store = ctx.client->store;
  auto pending = co_await conversation::add_pending_route_version(store, job_id, output, now);
  if (!pending) co_return fail(pending.error());
  std::string conversation_id = std::move(pending->first);
  const std::int64_t version = pending->second;
  auto reply = co_await ctx.request("cron.update", params(conversation_id));
  switch (update_outcome(reply)) {
    case UpdateOutcome::unknown:
      log::core()->warn("cron.update outcome unknown; route left pending job={} version={} error={}", job_id,
                        version, reply.error().display());
      // The version is deliberately not settled: the gateway may have applied the update, and
      // rejecting it here could contradict the job.
      co_return fail(reply.error());
    case UpdateOutcome::refused:
      // The version is rejected before the refusal is reported. If that store call fails, its
      // error is returned in place of the gateway's.
      if (auto r = co_await conversation::settle_pending_route_version(store, conversation_id, version, false); !r)
        co_return fail(r.error());
      co_return fail(reply.error());
    case UpdateOutcome::taken: break;
  }
  if (auto r = co_await conversation::settle_pending_route_version(store, conversation_id, version, true); !r)
    co_return fail(r.error());
  co_return RerouteDone{std::move(*reply), std::move(conversation_id), version};
}

// For a job without a record: session_key serves as the new record's conversation id, and the
// record carries no job id until the update is taken. After an unknown outcome, settle_unbound
// binds it once a job matches or drops it when it grows too old.
asio::awaitable<Result<Json>> take_untracked_job(CronContext ctx, std::string job_id, std::string session_key,
                                                 std::string task_name, CronOutputConfig output, std::int64_t now,
                                                 UpdateParams params) {
  const conversation::ConversationStore& store = ctx.client->store;
  if (auto r = co_await conversation::insert_pending_output_job(store, session_key, task_name, output, now); !r)
    co_return fail(r.error());
  auto reply = co_await ctx.request("cron.update", params(session_key));
  switch (update_outcome(reply)) {
    case UpdateOutcome::unknown:
      log::core()->warn("cron.update outcome unknown; record left unbound conversation={} job={} error={}",
                        session_key, job_id, reply.error().display());
      co_return fail(reply.error());
    case UpdateOutcome::refused:
      if (auto r = co_await conversation::delete_pending_output_job(store, session_key); !r)
        co_return fail(r.error());
      co_return fail(reply.error());
    case UpdateOutcome::taken: break;
  }
  // Binding comes last, so a bound record implies that the gateway accepted the update.
  if (auto r = co_await conversation::bind_output_job(store, session_key, job_id); !r) co_return fail(r.error());
  co_return std::move(*reply);
}

}  // namespace vel::cron
