#pragma once

// Whether the gateway can report the runs of its jobs (cron.runs), which keeping a job's
// output in a conversation depends on. Asked anew every time; no lock.

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "vel/cron/context.hpp"

namespace vel::cron {

inline constexpr std::string_view kIncompatibleRunsReply = "OpenClaw cron.runs returned an incompatible response";

// Sends cron.runs {"scope": "all", "limit": 1, "sortDir": "desc"} (a read method, so over the
// ordinary connection). True for a reply object whose "entries" is an array; false when the
// gateway does not know the method (is_method_not_found); Internal kIncompatibleRunsReply for
// any other reply; every other error unchanged.
//
// On a connection without operator.admin the gateway answers an unknown method with
// "missing scope: operator.admin", never with "unknown method": the scope check comes first
// and a method it does not know counts as an admin method. A gateway that has cron.runs
// serves it to read scope, so that refusal only comes from one that may lack it, and the
// probe asks once more over the admin connection, whose answer tells the two apart. Any other
// scope refusal, and the admin connection's own failure, is the probe's error.
boost::asio::awaitable<Result<bool>> probe_cron_runs(CronContext ctx);

}  // namespace vel::cron
