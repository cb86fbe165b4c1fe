#pragma once

// Settling the managed-cron changes whose gateway step has an open outcome (a lost connection,
// a time-out, a reply without a job id) against the gateway's own job list, and the list of
// output records that sees only settled states.
//
// Open marks and how each is settled:
//   unbound record (creation)      a listed job runs in its session with its route → bound to
//                                  that job (the first in list order); none, and the record
//                                  is older than kUnboundRecordMaxAgeMs → deleted; else kept;
//   pending route version          its job is listed with that route → active; else deleted;
//   begun retirement               its job is gone → retired; still listed → active again.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <vector>

#include "vel/cron/context.hpp"
#include "vel/cron/records.hpp"

namespace vel::cron {

// How long an unbound record waits for its job to show up in the gateway's list.
inline constexpr std::int64_t kUnboundRecordMaxAgeMs = 300'000;

// Settles every open mark, each as soon as it is decided, in the order above (records oldest
// first). Without open marks it asks the gateway nothing. The gateway's list is read whole
// (list_gateway_cron_jobs) before anything is settled; the clock is read after it. The first
// failure ends it, leaving what was settled before. The caller holds the managed-cron lock.
boost::asio::awaitable<VoidResult> reconcile_managed_jobs(CronContext ctx);

// Under the managed-cron lock: reconcile_managed_jobs, then every output record with its
// current route, oldest first (unbound ones have none and are left out; retired ones are in).
boost::asio::awaitable<Result<std::vector<CronOutputJob>>> list_managed_cron_outputs(CronContext ctx);

}  // namespace vel::cron
