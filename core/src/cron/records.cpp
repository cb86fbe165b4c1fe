/*
 * Converts cron output records and results to JSON, and parses the inputs for creating a job or
 * changing its output. Writers use ordered_json, so keys appear in the order they are assigned.
 * Readers return either a full value or a JsonError for the first problem met, in the order the
 * fields are checked; they do not look for unknown keys. The small helpers fix how absence is
 * treated: some writers emit null, others omit the key, and optional inputs accept both.
 */
#include "vel/cron/records.hpp"

#include <fmt/format.h>

namespace vel::cron {
namespace {

using nlohmann::ordered_json;
using JsonError = json::JsonError;
template <class T>
using Read = std::expected<T, JsonError>;

// Used where the key must be present even without a value; a default-constructed ordered_json is
// null.
ordered_json optional_value(const std::optional<std::string>& v) { return v ? ordered_json(*v) : ordered_json(); }

ordered_json texts(const std::vector<std::string>& list) {
  // Starting from an explicit array makes an empty list come out as [] and not null.
  ordered_json out = ordered_json::array();
  for (const auto& s : list) out.push_back(s);
  return out;
}

JsonError missing_field(std::string_view key) { return JsonError{fmt::format("missing field `{}`", key)}; }

// A missing key and a value of the wrong type give different errors. The text is not checked
// further, so an empty string passes.
Read<std::string> required_text(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* v = json::member(object, key);
  if (!v) return std::unexpected(missing_field(key));
  if (!v->is_string()) return std::unexpected(json::invalid_type(*v, "a string"));
  return v->get<std::string>();
}

// Missing and null both read as absent.
Read<std::optional<std::string>> optional_text(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* v = json::member(object, key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return std::unexpected(json::invalid_type(*v, "a string"));
  return std::optional(v->get<std::string>());
}

// A value that is not a string is a type error, while an unknown name is echoed back: "email"
// gives "unknown variant `email`, expected one of `main`, `external`, `none`". That list is fixed
// text and must be kept in step with parse_cron_output_mode.
Read<CronOutputMode> read_mode(const nlohmann::json& v) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "variant identifier"));
  const auto& name = v.get_ref<const std::string&>();
  if (auto mode = conversation::parse_cron_output_mode(name)) return *mode;
  return std::unexpected(
      JsonError{fmt::format("unknown variant `{}`, expected one of `main`, `external`, `none`", name)});
}

}  // namespace

// Unset fields are omitted, not written as null, so a config with only a mode yields an object
// with one key. read_cron_output_config accepts this form again.
ordered_json to_json(const CronOutputConfig& output) {
  ordered_json out = ordered_json::object();
  out["mode"] = std::string(conversation::to_string(output.mode));
  if (output.channel) out["channel"] = *output.channel;
  if (output.account_id) out["accountId"] = *output.account_id;
  if (output.target) out["target"] = *output.target;
  return out;
}

// jobId and retiredAtMs are present in each record and null while unset, so a reader can tell an
// unbound or unretired record without testing for the key.
ordered_json to_json(const CronOutputJob& job) {
  ordered_json out = ordered_json::object();
  out["conversationId"] = job.conversation_id;
  out["jobId"] = optional_value(job.job_id);
  out["taskName"] = job.task_name;
  out["createdAtMs"] = job.created_at_ms;
  out["retiredAtMs"] = job.retired_at_ms ? ordered_json(*job.retired_at_ms) : ordered_json();
  out["routeVersion"] = job.route_version;
  out["routeEffectiveAtMs"] = job.route_effective_at_ms;
  out["output"] = to_json(job.output);
  return out;
}

ordered_json to_json(const std::vector<CronOutputJob>& jobs) {
  ordered_json out = ordered_json::array();
  for (const auto& job : jobs) out.push_back(to_json(job));
  return out;
}

// The three id lists are written even when empty; operationalError appears only when there is one,
// so its presence marks a sync that finished in part.
ordered_json to_json(const SyncCronOutputsResult& result) {
  ordered_json out = ordered_json::object();
  out["compatible"] = result.compatible;
  out["imported"] = result.imported;
  out["skipped"] = result.skipped;
  out["conversationIds"] = texts(result.conversation_ids);
  out["messageIds"] = texts(result.message_ids);
  out["removedMessageIds"] = texts(result.removed_message_ids);
  if (result.operational_error) out["operationalError"] = *result.operational_error;
  return out;
}

// No result becomes a bare JSON null in place of an object.
ordered_json to_json(const std::optional<conversation::CronLatestResult>& latest) {
  if (!latest) return nullptr;
  ordered_json out = ordered_json::object();
  out["jobId"] = latest->job_id;
  out["messageId"] = latest->message_id;
  out["content"] = latest->content;
  out["effectiveRunAtMs"] = latest->effective_run_at_ms;
  out["createdAtMs"] = latest->created_at_ms;
  return out;
}

// outputJob is null when the job was created without an output record; the key itself stays.
ordered_json to_json(const CreateManagedCronResult& result) {
  ordered_json out = ordered_json::object();
  out["job"] = ordered_json(result.job);
  out["outputJob"] = result.output_job ? to_json(*result.output_job) : ordered_json();
  return out;
}

// mode is required and checked first; the other fields may be missing or null. Only types and the
// mode name are checked, not whether the fields suit the mode: external without a target is read
// without error.
Read<CronOutputConfig> read_cron_output_config(const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct CronOutputConfig"));
  const nlohmann::json* mode_value = json::member(v, "mode");
  if (!mode_value) return std::unexpected(missing_field("mode"));
  auto mode = read_mode(*mode_value);
  if (!mode) return std::unexpected(mode.error());
  auto channel = optional_text(v, "channel");
  if (!channel) return std::unexpected(channel.error());
  auto account = optional_text(v, "accountId");
  if (!account) return std::unexpected(account.error());
  auto target = optional_text(v, "target");
  if (!target) return std::unexpected(target.error());
  return CronOutputConfig{*mode, std::move(*channel), std::move(*account), std::move(*target)};
}

// Fields are checked in the order name, schedule, message, output, so an input lacking both name
// and message reports only name.
Read<CreateManagedCronInput> read_create_managed_cron_input(const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct CreateManagedCronInput"));
  auto name = required_text(v, "name");
  if (!name) return std::unexpected(name.error());
  // Any JSON value is taken as the schedule and copied unchanged into the result; its shape is not
  // examined here.
  const nlohmann::json* schedule = json::member(v, "schedule");
  if (!schedule) return std::unexpected(missing_field("schedule"));
  auto message = required_text(v, "message");
  if (!message) return std::unexpected(message.error());
  CronOutputConfig output;  // mode main, nothing else
  // Leaving out output keeps the default above, but an output that is given must be valid in full:
  // an object without mode is an error, not a request for the default.
  if (const nlohmann::json* given = json::member(v, "output")) {
    auto read = read_cron_output_config(*given);
    if (!read) return std::unexpected(read.error());
    output = std::move(*read);
  }
  return CreateManagedCronInput{std::move(*name), *schedule, std::move(*message), std::move(output)};
}

// Here output is required, unlike on creation, so forgetting it cannot silently switch a job to
// the default mode. With only jobId given, the error names taskName, since output is looked at
// last.
Read<UpdateManagedCronOutputInput> read_update_managed_cron_output_input(const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct UpdateManagedCronOutputInput"));
  auto job_id = required_text(v, "jobId");
  if (!job_id) return std::unexpected(job_id.error());
  auto task_name = required_text(v, "taskName");
  if (!task_name) return std::unexpected(task_name.error());
  const nlohmann::json* given = json::member(v, "output");
  if (!given) return std::unexpected(missing_field("output"));
  auto output = read_cron_output_config(*given);
  if (!output) return std::unexpected(output.error());
  return UpdateManagedCronOutputInput{std::move(*job_id), std::move(*task_name), std::move(*output)};
}

}  // namespace vel::cron
