#pragma once

// The managed-cron output tables: the one layout of these tables for the whole program.
// They live in conversations.sqlite next to the conversation tables but are not part of the
// numbered schema_version steps; the opening creates them when missing and then checks them
// (schema.hpp).

#include <string_view>

namespace vel::conversation {

inline constexpr std::string_view kCronOutputJobs = "cron_output_jobs";
inline constexpr std::string_view kCronOutputRouteVersions = "cron_output_route_versions";
inline constexpr std::string_view kCronOutputRuns = "cron_output_runs";
inline constexpr std::string_view kCronOutputSyncState = "cron_output_sync_state";

inline constexpr std::string_view kCronOutputJobsActiveIndex = "idx_cron_output_jobs_active";
inline constexpr std::string_view kCronOutputRoutesEffectiveIndex = "idx_cron_output_routes_effective";
inline constexpr std::string_view kCronOutputRunsJobTimeIndex = "idx_cron_output_runs_job_time";

// The seven creation statements, in this order: jobs, its index, route versions, its index,
// runs, its index, sync state. Deleting a job row removes its route versions and sync state
// (foreign keys are on for the connection); run records have no foreign key and outlive it.
//
// cron_output_jobs.retired_at_ms: NULL while active, -t while retirement begun at t is not yet
// finished, t once retired at t. Route versions of a conversation count up from 1; only
// 'active' versions route runs. A run key is recorded at most once.
inline constexpr std::string_view kCronOutputSchemaSql = R"sql(
CREATE TABLE IF NOT EXISTS cron_output_jobs (
    conversation_id TEXT PRIMARY KEY,
    job_id TEXT UNIQUE,
    task_name TEXT NOT NULL,
    created_at_ms INTEGER NOT NULL,
    retired_at_ms INTEGER
);
CREATE INDEX IF NOT EXISTS idx_cron_output_jobs_active
    ON cron_output_jobs(retired_at_ms, job_id);
CREATE TABLE IF NOT EXISTS cron_output_route_versions (
    conversation_id TEXT NOT NULL REFERENCES cron_output_jobs(conversation_id) ON DELETE CASCADE,
    version INTEGER NOT NULL,
    effective_at_ms INTEGER NOT NULL,
    status TEXT NOT NULL CHECK(status IN ('pending', 'active')),
    mode TEXT NOT NULL CHECK(mode IN ('main', 'external', 'none')),
    channel TEXT,
    account_id TEXT,
    target TEXT,
    PRIMARY KEY (conversation_id, version)
);
CREATE INDEX IF NOT EXISTS idx_cron_output_routes_effective
    ON cron_output_route_versions(conversation_id, status, effective_at_ms DESC, version DESC);
CREATE TABLE IF NOT EXISTS cron_output_runs (
    run_key TEXT PRIMARY KEY,
    job_id TEXT NOT NULL,
    conversation_id TEXT NOT NULL,
    effective_run_at_ms INTEGER NOT NULL,
    disposition TEXT NOT NULL CHECK(disposition IN ('imported', 'skipped')),
    message_id TEXT,
    processed_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_cron_output_runs_job_time
    ON cron_output_runs(job_id, effective_run_at_ms);
CREATE TABLE IF NOT EXISTS cron_output_sync_state (
    conversation_id TEXT PRIMARY KEY REFERENCES cron_output_jobs(conversation_id) ON DELETE CASCADE,
    newest_run_key TEXT,
    last_complete_sync_at_ms INTEGER NOT NULL
);
)sql";

}  // namespace vel::conversation
