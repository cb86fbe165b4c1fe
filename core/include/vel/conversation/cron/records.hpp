#pragma once

// The managed-cron output records as the store reads and writes them (tables in tables.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel::conversation {

// Where a managed job's outputs go: into its conversation, to an external channel, or nowhere.
enum class CronOutputMode { Main, External, None };

// The stored (lower-case) name.
constexpr std::string_view to_string(CronOutputMode mode) {
  switch (mode) {
    case CronOutputMode::Main: return "main";
    case CronOutputMode::External: return "external";
    case CronOutputMode::None: return "none";
  }
  return "main";
}

// The mode of a stored name; exact, lower case only.
constexpr std::optional<CronOutputMode> parse_cron_output_mode(std::string_view text) {
  if (text == "main") return CronOutputMode::Main;
  if (text == "external") return CronOutputMode::External;
  if (text == "none") return CronOutputMode::None;
  return std::nullopt;
}

// The output route of a managed job (columns mode, channel, account_id, target).
struct CronOutputConfig {
  CronOutputMode mode = CronOutputMode::Main;
  std::optional<std::string> channel;
  std::optional<std::string> account_id;
  std::optional<std::string> target;

  bool operator==(const CronOutputConfig&) const = default;
};

// An independent copy of a route: its mode and its three texts. Operations that take a route
// keep such a copy in their work item, so the caller's value is never shared with the pool.
inline CronOutputConfig clone_cron_output_config(const CronOutputConfig& config) {
  return CronOutputConfig{config.mode, config.channel, config.account_id, config.target};
}

// An output record with one of its route versions.
struct CronOutputJob {
  std::string conversation_id;
  std::optional<std::string> job_id;  // none until the gateway has accepted the job
  std::string task_name;
  std::int64_t created_at_ms = 0;
  std::optional<std::int64_t> retired_at_ms;  // none for NULL and for a negative stored value
  std::int64_t route_version = 0;
  std::int64_t route_effective_at_ms = 0;
  CronOutputConfig output;

  bool operator==(const CronOutputJob&) const = default;
};

// The latest result of a managed job.
struct CronLatestResult {
  std::string job_id;
  std::string message_id;
  std::string content;
  std::int64_t effective_run_at_ms = 0;
  std::int64_t created_at_ms = 0;

  bool operator==(const CronLatestResult&) const = default;
};

// One active route version of a record.
struct CronOutputRouteVersion {
  std::int64_t version = 0;
  std::int64_t effective_at_ms = 0;
  CronOutputConfig output;

  bool operator==(const CronOutputRouteVersion&) const = default;
};

// A retirement that was begun and not yet completed or rolled back.
struct PendingOutputRetirement {
  std::string job_id;
  std::int64_t retired_at_ms = 0;  // the positive time at which the retirement began

  bool operator==(const PendingOutputRetirement&) const = default;
};

// One finished run handed to the import. The caller forms the run key and the message id.
struct CronRunImport {
  std::string run_key;
  std::string job_id;
  std::string conversation_id;
  std::string task_name;  // the job's name as known at this pass
  std::optional<std::string> message_id;
  std::optional<std::string> content;
  std::int64_t effective_run_at_ms = 0;
  std::int64_t message_created_at_ms = 0;  // also the conversation's, when the import creates it
  std::int64_t processed_at_ms = 0;
  bool skip = false;  // recorded as skipped, no message

  bool operator==(const CronRunImport&) const = default;
};

// One run that the import newly recorded.
struct CronRunImportOutcome {
  std::string run_key;
  bool skipped = false;
  std::optional<std::string> message_id;

  bool operator==(const CronRunImportOutcome&) const = default;
};

// What the withdrawal of no-reply messages removed; both lists ascending by bytes.
struct SkippedRunMessages {
  std::vector<std::string> conversation_ids;
  std::vector<std::string> message_ids;

  bool operator==(const SkippedRunMessages&) const = default;
};

// The newest run key of a record after a complete synchronisation pass.
struct CronOutputSyncState {
  std::string conversation_id;
  std::optional<std::string> newest_run_key;

  bool operator==(const CronOutputSyncState&) const = default;
};

}  // namespace vel::conversation
