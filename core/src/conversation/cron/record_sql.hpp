#pragma once

// The SQL that reads a managed-cron output record with its current route, shared by the
// record queries of output_jobs.cpp and output_runs.cpp.

#include <string_view>

namespace vel::conversation::columns {

// The eleven record columns that read_output_job_row reads, from j (cron_output_jobs) and
// r (cron_output_route_versions).
inline constexpr std::string_view kRecordColumns =
    "SELECT j.conversation_id, j.job_id, j.task_name, j.created_at_ms, j.retired_at_ms, "
    "r.version, r.effective_at_ms, r.mode, r.channel, r.account_id, r.target";

// Joins each record to its current route: the active version with the highest number. Found in
// SQL with a correlated MAX, so no query reads a record's whole history.
inline constexpr std::string_view kCurrentRouteJoin =
    " FROM cron_output_jobs j "
    "JOIN cron_output_route_versions r "
    "ON r.conversation_id = j.conversation_id AND r.status = 'active' "
    "AND r.version = (SELECT MAX(r2.version) FROM cron_output_route_versions r2 "
    "WHERE r2.conversation_id = j.conversation_id AND r2.status = 'active')";

}  // namespace vel::conversation::columns
