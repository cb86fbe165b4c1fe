#pragma once

// The records of the managed cron jobs as the page and the flows exchange them: a job's full
// description, the inputs and results of the commands, and their JSON forms.
//
// Written forms keep their declared key order (ordered_json). Readers take the value the
// command layer parsed; a key they do not know is ignored.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "vel/client/json.hpp"
#include "vel/conversation/cron/records.hpp"

namespace vel::cron {

using conversation::CronOutputConfig;
using conversation::CronOutputJob;
using conversation::CronOutputMode;

// Everything a managed job is made of. `schedule` goes to the gateway as it is.
struct ManagedTaskSpec {
  std::string name;
  std::optional<std::string> description;
  nlohmann::json schedule;
  std::string agent_id;
  std::string message;  // the prompt of each run
  std::optional<std::string> model;
  std::optional<std::string> thinking;
  std::optional<std::uint64_t> timeout_seconds;
  CronOutputConfig output;
  bool enabled = true;

  bool operator==(const ManagedTaskSpec&) const = default;
};

// What an output synchronisation did. `operational_error` tells of a failure met after
// something had already been done.
struct SyncCronOutputsResult {
  bool compatible = true;
  std::uint32_t imported = 0;
  std::uint32_t skipped = 0;
  std::vector<std::string> conversation_ids;
  std::vector<std::string> message_ids;
  std::vector<std::string> removed_message_ids;
  std::optional<std::string> operational_error;

  bool operator==(const SyncCronOutputsResult&) const = default;
};

// The input of create_managed_cron. A missing `output` reads as mode main; a null `schedule`
// is a schedule (refused later, as it is no object).
struct CreateManagedCronInput {
  std::string name;
  nlohmann::json schedule;
  std::string message;
  CronOutputConfig output;

  bool operator==(const CreateManagedCronInput&) const = default;
};

// The input of update_managed_cron_output.
struct UpdateManagedCronOutputInput {
  std::string job_id;
  std::string task_name;
  CronOutputConfig output;

  bool operator==(const UpdateManagedCronOutputInput&) const = default;
};

// What create_managed_cron answers: the gateway's reply to cron.add as received, and the
// job's output record (none for a job the program does not track).
struct CreateManagedCronResult {
  nlohmann::json job;
  std::optional<CronOutputJob> output_job;
};

// {"mode", then "channel", "accountId", "target" when present}
nlohmann::ordered_json to_json(const CronOutputConfig& output);
// All eight keys; "jobId" and "retiredAtMs" null when absent.
nlohmann::ordered_json to_json(const CronOutputJob& job);
nlohmann::ordered_json to_json(const std::vector<CronOutputJob>& jobs);
// "operationalError" only when present.
nlohmann::ordered_json to_json(const SyncCronOutputsResult& result);
// {"job", "outputJob"}; the record null when absent.
nlohmann::ordered_json to_json(const CreateManagedCronResult& result);
// {"jobId", "messageId", "content", "effectiveRunAtMs", "createdAtMs"}; null for none.
nlohmann::ordered_json to_json(const std::optional<conversation::CronLatestResult>& latest);

// An object with a required "mode" ("main", "external" or "none"); "channel", "accountId" and
// "target" are texts, missing or null (both absent).
std::expected<CronOutputConfig, json::JsonError> read_cron_output_config(const nlohmann::json& v);
std::expected<CreateManagedCronInput, json::JsonError> read_create_managed_cron_input(const nlohmann::json& v);
std::expected<UpdateManagedCronOutputInput, json::JsonError> read_update_managed_cron_output_input(
    const nlohmann::json& v);

}  // namespace vel::cron
