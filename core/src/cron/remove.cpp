/*
 * Retires a managed cron job in the local store and on the remote side. After the id is checked
 * and the cron output lock is held, outstanding outputs are synced, the retirement is marked as
 * begun in the store, and cron.remove is sent. A good reply settles the record; a failed one
 * leaves the outcome to reconciliation. Only a bad id is returned as an error: later failures are
 * written into the result, next to whatever was achieved.
 */
#include "vel/cron/remove.hpp"

#include "vel/client/log.hpp"
#include "vel/conversation/cron/output_jobs.hpp"
#include "vel/cron/outcomes.hpp"
#include "vel/cron/reconcile.hpp"
#include "vel/cron/sync.hpp"
#include "vel/cron/validate.hpp"

namespace vel::cron {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

constexpr std::string_view kBeginFailed = "begin managed cron retirement: ";
constexpr std::string_view kRemoveFailed = "cron.remove: ";
constexpr std::string_view kFinishFailed = "finish managed cron retirement: ";
constexpr std::string_view kReconcileFailed = "reconcile managed cron retirement: ";
constexpr std::string_view kReadFailed = "read managed cron retirement: ";

void note(RemoveManagedCronResult& result, std::string_view prefix, const CoreError& e) {
  result.operational_error = append_operational_error(result.operational_error, std::string(prefix) + e.display());
}

}  // namespace

nlohmann::ordered_json to_json(const RemoveManagedCronResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["removed"] = result.removed;
  if (result.job) out["job"] = nlohmann::ordered_json(*result.job);
  out["sync"] = to_json(result.sync);
  if (result.operational_error) out["operationalError"] = *result.operational_error;
  return out;
}

asio::awaitable<Result<RemoveManagedCronResult>> retire_managed_cron_job(CronContext ctx, std::string_view raw_id) {
  auto checked = require_cron_text(kCronJobId, raw_id);
  if (!checked) co_return fail(checked.error());
  const std::string job_id = std::move(*checked);
  const conversation::ConversationStore& store = ctx.client->store;
  auto guard = co_await ctx.client->cron_output_lock.lock();

  RemoveManagedCronResult result;
  // The lock is already held here, so this is the variant that does not take it. A failed sync is
  // only recorded and does not stop the removal.
  auto synced = co_await sync_managed_cron_outputs(ctx);
  if (synced) {
    result.sync = std::move(*synced);
  } else {
    result.sync.operational_error = synced.error().display();
  }

  // Marked before the request goes out, so the store knows of the retirement even if no reply
  // arrives. The value returned here is handed back when the retirement is settled.
  auto begun = co_await conversation::retire_output_job(store, job_id, ctx.now());
  if (!begun) {
    note(result, kBeginFailed, begun.error());
    co_return result;
  }
  const std::int64_t started = *begun;

  Json params = {{"id", job_id}};
  auto reply = co_await ctx.request("cron.remove", std::move(params));
  if (reply) {
    result.removed = true;
    result.job = std::move(*reply);
    // The remote job is gone by now, so a failure here is noted but leaves removed true.
    if (auto r = co_await conversation::settle_output_retirement(store, job_id, started, true); !r)
      note(result, kFinishFailed, r.error());
    log::core()->info("managed cron job removed job={}", job_id);
    co_return result;
  }
  note(result, kRemoveFailed, reply.error());
  // A failed request does not prove that the job still exists, since the reply may have been lost.
  // Reconciling first lets the record read below answer that.
  if (auto r = co_await reconcile_managed_jobs(ctx); !r) {
    note(result, kReconcileFailed, r.error());
    co_return result;
  }
  auto record = co_await conversation::output_job_by_job_id(store, job_id);
  if (!record) {
    note(result, kReadFailed, record.error());
    co_return result;
  }
  // A missing record, an unset time and a time of 0 all give false. The cron.remove error stays
  // noted even when this turns out true.
  result.removed = *record && (*record)->retired_at_ms && *(*record)->retired_at_ms > 0;
  log::core()->info("managed cron removal settled by the job list job={} removed={}", job_id, result.removed);
  co_return result;
}

}  // namespace vel::cron
