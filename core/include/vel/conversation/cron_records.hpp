#pragma once

// The managed-cron output records as the store reads and writes them (tables in cron_tables.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace vel::conversation
