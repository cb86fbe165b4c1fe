/*
 * Brings locally stored cron output records into line with the jobs the gateway really has, after
 * changes whose outcome was left open. Pending records are read first, and one complete job list
 * then decides them all: unbound records are bound or dropped, pending routes are activated or
 * rejected, and retirements are confirmed or withdrawn. The steps run in sequence and the first
 * store error ends the pass. The reconcile function takes no lock itself; the listing function
 * holds the output lock around both the pass and the read that follows.
 */
#include "vel/cron/reconcile.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "vel/client/log.hpp"
#include "vel/conversation/cron/output_jobs.hpp"
#include "vel/cron/job_form.hpp"
#include "vel/cron/job_list.hpp"

namespace vel::cron {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

// A gateway job and its id, read once.
struct ListedJob {
  // Points into the job vector owned by reconcile_managed_jobs, which must stay alive and
  // unresized while the settle steps run.
  const Json* job;
  std::optional<std::string> id;
};

// More than the limit has passed since `created_at_ms`. A clock that went back keeps it; a
// difference past the 64-bit range is past the limit.
bool past_unbound_age(std::int64_t now_ms, std::int64_t created_at_ms) {
  if (now_ms <= created_at_ms) return false;
  std::int64_t age = 0;
  // Only a positive difference gets here, so overflow can only mean too large: the highest 64-bit
  // time minus -1 does not fit and counts as past. An age exactly at the limit is still kept.
  return __builtin_sub_overflow(now_ms, created_at_ms, &age) || age > kUnboundRecordMaxAgeMs;
}

// Jobs without an id never match. The result points into listed, and the first entry wins if an id
// occurs twice.
const ListedJob* listed_with_id(const std::vector<ListedJob>& listed, std::string_view id) {
  auto it = std::find_if(listed.begin(), listed.end(), [&](const ListedJob& j) { return j.id == id; });
  return it == listed.end() ? nullptr : &*it;
}

// Decides each unbound record by looking for a job with its session target and delivery, since no
// job id is known yet. A record with no match that is still young is left untouched, giving its
// job time to show up in a later pass.
asio::awaitable<VoidResult> settle_unbound(const conversation::ConversationStore& store,
                                           const std::vector<ListedJob>& listed,
                                           const std::vector<CronOutputJob>& unbound, std::int64_t now) {
  std::set<std::string> bound;  // a record may have several pending versions
  for (const CronOutputJob& record : unbound) {
    // Once one version has bound the conversation, the remaining versions must be skipped, or an
    // old one that does not match could go on to the age test and the delete call.
    if (bound.contains(record.conversation_id)) continue;
    auto match = std::find_if(listed.begin(), listed.end(),
                              [&](const ListedJob& j) { return job_matches_route(*j.job, record); });
    // A matching job without a usable id cannot be bound, so its record falls through to the age
    // test as if nothing had matched.
    if (match != listed.end() && match->id) {
      if (auto r = co_await conversation::bind_output_job(store, record.conversation_id, *match->id); !r) co_return r;
      log::core()->info("cron output record bound conversation={} job={}", record.conversation_id, *match->id);
      bound.insert(record.conversation_id);
    } else if (past_unbound_age(now, record.created_at_ms)) {
      if (auto r = co_await conversation::delete_pending_output_job(store, record.conversation_id); !r) co_return r;
      log::core()->info("cron output record dropped; no job appeared conversation={}", record.conversation_id);
    }
  }
  co_return VoidResult();
}

// A pending version becomes active only if its job is listed and already carries that exact route.
// A missing job or a different delivery rejects it.
asio::awaitable<VoidResult> settle_routes(const conversation::ConversationStore& store,
                                          const std::vector<ListedJob>& listed,
                                          const std::vector<CronOutputJob>& routes) {
  for (const CronOutputJob& route : routes) {
    // Without a job id there is nothing to look up. The routes were read before settle_unbound
    // ran, so a record bound moments ago can still lack its id here and has to wait for the next
    // pass.
    if (!route.job_id) continue;
    const ListedJob* job = listed_with_id(listed, *route.job_id);
    const bool activate = job && job_matches_route(*job->job, route);
    if (auto r = co_await conversation::settle_pending_route_version(store, route.conversation_id, route.route_version,
                                                                     activate);
        !r)
      co_return r;
    log::core()->info("cron output route settled job={} version={} active={}", *route.job_id, route.route_version,
                      activate);
  }
  co_return VoidResult();
}

// Absence from the list is the proof that a job is gone, which is why the list must be complete
// and include disabled jobs; a partial one would retire jobs that still exist.
asio::awaitable<VoidResult> settle_retirements(const conversation::ConversationStore& store,
                                               const std::vector<ListedJob>& listed,
                                               const std::vector<conversation::PendingOutputRetirement>& marks) {
  for (const auto& mark : marks) {
    const bool gone = listed_with_id(listed, mark.job_id) == nullptr;
    if (auto r = co_await conversation::settle_output_retirement(store, mark.job_id, mark.retired_at_ms, gone); !r)
      co_return r;
    log::core()->info("cron output retirement settled job={} retired={}", mark.job_id, gone);
  }
  co_return VoidResult();
}

}  // namespace

asio::awaitable<VoidResult> reconcile_managed_jobs(CronContext ctx) {
  const conversation::ConversationStore& store = ctx.client->store;
  auto unbound = co_await conversation::unbound_output_jobs(store);
  if (!unbound) co_return fail(unbound.error());
  auto routes = co_await conversation::pending_output_routes(store);
  if (!routes) co_return fail(routes.error());
  auto retirements = co_await conversation::pending_output_retirements(store);
  if (!retirements) co_return fail(retirements.error());
  // With nothing pending the gateway is not asked at all, so this path works without a connection
  // to it.
  if (unbound->empty() && routes->empty() && retirements->empty()) co_return VoidResult();

  auto jobs = co_await list_gateway_cron_jobs(ctx);
  if (!jobs) co_return fail(jobs.error());
  // The time is taken after the list arrives, so ages include the wait for it.
  const std::int64_t now = ctx.now();
  std::vector<ListedJob> listed;
  listed.reserve(jobs->size());
  for (const Json& job : *jobs) listed.push_back({&job, gateway_job_id(job)});

  if (auto r = co_await settle_unbound(store, listed, *unbound, now); !r) co_return r;
  if (auto r = co_await settle_routes(store, listed, *routes); !r) co_return r;
  co_return co_await settle_retirements(store, listed, *retirements);
}

// The guard lives until the coroutine ends, so other holders of this lock cannot change records
// between settling and listing. A failed reconcile returns its error instead of a list that may be
// out of date.
asio::awaitable<Result<std::vector<CronOutputJob>>> list_managed_cron_outputs(CronContext ctx) {
  auto guard = co_await ctx.client->cron_output_lock.lock();
  if (auto r = co_await reconcile_managed_jobs(ctx); !r) co_return fail(r.error());
  co_return co_await conversation::list_output_jobs(ctx.client->store);
}

}  // namespace vel::cron
