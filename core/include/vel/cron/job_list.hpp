#pragma once

// The gateway's whole job list. cron.list answers at most 200 jobs a reply, with "hasMore" and
// "nextOffset" when there are more; whatever decides on a job's absence must see every page.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "vel/cron/context.hpp"

namespace vel::cron {

inline constexpr std::string_view kNoJobsReply = "OpenClaw cron.list response has no jobs";
inline constexpr std::string_view kListNotAdvancing = "OpenClaw cron.list paging did not advance";
inline constexpr std::string_view kListKeptChanging = "OpenClaw cron.list changed while it was being read";

// Jobs per page asked for after the first.
inline constexpr int kCronListPageLimit = 200;
// Whole reads of the list before it counts as changing too fast to be read.
inline constexpr int kCronListReads = 3;

// Every job, disabled ones included, in the gateway's order. The first request is
// cron.list {"includeDisabled": true}, so a gateway that does not page answers it whole; while
// a reply says "hasMore", the next asks {"includeDisabled": true, "limit": 200, "offset":
// "nextOffset"}. Pages are read one after another, and the jobs may move between them (the
// gateway orders them by their next run): a job id seen on an earlier page, a "total" that changes, or fewer
// jobs than "total" starts the read over, up to kCronListReads times (then Internal
// kListKeptChanging). A reply without a "jobs" array is Internal kNoJobsReply; a next offset
// that does not move forward is Internal kListNotAdvancing; a failed request is its error.
boost::asio::awaitable<Result<std::vector<nlohmann::json>>> list_gateway_cron_jobs(CronContext ctx);

}  // namespace vel::cron
