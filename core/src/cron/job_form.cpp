/*
 * Translates a managed task spec and its output settings into the JSON that cron jobs are added
 * and updated with, and reads the same shape back to recognise a job. The add form and the update
 * patch share one payload builder but differ in delivery: the add form may omit a key, while the
 * patch spells out unset ones as null. job_matches_route is the inverse check, so a change to how
 * a delivery or session target is written must be mirrored there, or existing jobs stop matching
 * their records. The functions keep no state between calls.
 */
#include "vel/cron/job_form.hpp"

#include "vel/client/json.hpp"
#include "vel/client/text.hpp"

namespace vel::cron {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kWakeMode = "next-heartbeat";

// An absent value becomes JSON null, so the key stays in the object instead of disappearing.
Json nullable(const std::optional<std::string>& v) { return v ? Json(*v) : Json(); }

// Unset options are left out instead of being sent as null. Both the add form and the update patch
// use this, so an update that lacks a model says nothing about the model.
Json payload_of(const ManagedTaskSpec& spec) {
  Json payload = {{"kind", "agentTurn"}, {"message", spec.message}};
  if (spec.model) payload["model"] = *spec.model;
  if (spec.thinking) payload["thinking"] = *spec.thinking;
  if (spec.timeout_seconds) payload["timeoutSeconds"] = *spec.timeout_seconds;
  return payload;
}

// Every mode but External collapses to "none" here, so main output is not visible in the job
// itself. For External, channel and to are written even when null, but accountId appears only when
// set.
Json add_delivery(const CronOutputConfig& output) {
  if (output.mode != CronOutputMode::External) return {{"mode", "none"}};
  Json delivery = {{"mode", "announce"},
                   {"channel", nullable(output.channel)},
                   {"to", nullable(output.target)},
                   {"bestEffort", true}};
  if (output.account_id) delivery["accountId"] = *output.account_id;
  return delivery;
}

// A delivery field as the matcher reads it: a string, or absent for anything else.
std::optional<std::string_view> delivery_text(const Json& delivery, std::string_view key) {
  return vel::json::string_member(delivery, key);
}

// Two absent values are equal, and an absent value differs from an empty string: nothing sent
// against a stored "" gives false.
bool same(std::optional<std::string_view> sent, const std::optional<std::string>& stored) {
  if (!sent || !stored) return !sent && !stored;
  return *sent == *stored;
}

}  // namespace

std::string session_target_for(std::string_view session_key) { return "session:" + std::string(session_key); }

// Returns the text between "agent:" and the next colon: "agent:ops:daily" gives "ops", while
// "agent:ops" has no second colon and gives nothing. "agent::daily" gives an empty view, not an
// absent one. The view points into the caller's text and must not outlive it.
std::optional<std::string_view> agent_of_conversation(std::string_view conversation_id) {
  constexpr std::string_view kPrefix = "agent:";
  if (!conversation_id.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = conversation_id.substr(kPrefix.size());
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return rest.substr(0, colon);
}

// jobId is tried only when the lookup of id finds nothing; an id that is not a string, or is
// blank, yields no id instead of falling back. Trimming serves the blank test alone, so the
// returned id keeps its surrounding spaces.
std::optional<std::string> gateway_job_id(const Json& job) {
  const Json* id = vel::json::member(job, "id");
  if (!id) id = vel::json::member(job, "jobId");
  if (!id || !id->is_string()) return std::nullopt;
  const auto& text = id->get_ref<const std::string&>();
  if (trim(text).empty()) return std::nullopt;
  return text;
}

Json managed_job_add_params(const ManagedTaskSpec& spec, std::string_view session_target) {
  Json job = {{"name", spec.name},
              {"schedule", spec.schedule},
              {"agentId", spec.agent_id},
              {"sessionTarget", std::string(session_target)},
              {"wakeMode", kWakeMode},
              {"payload", payload_of(spec)},
              {"delivery", add_delivery(spec.output)}};
  if (spec.description) job["description"] = *spec.description;
  if (!spec.enabled) job["enabled"] = false;
  return job;
}

// Starts from the normal add form so that the other fields stay identical, then drops agentId and
// uses the fixed "isolated" target. That target lacks the "session:" prefix, so such a job never
// satisfies job_matches_route.
Json legacy_job_add_params(const ManagedTaskSpec& spec) {
  Json job = managed_job_add_params(spec, "isolated");
  job.erase("agentId");
  return job;
}

// Both branches name the thread and destination keys as null, and the "none" branch also nulls
// channel, account and target, so the patch states explicitly that no earlier routing value is
// wanted.
Json managed_delivery_patch(const CronOutputConfig& output) {
  if (output.mode == CronOutputMode::External) {
    return {{"mode", "announce"},
            {"channel", nullable(output.channel)},
            {"accountId", nullable(output.account_id)},
            {"to", nullable(output.target)},
            {"threadId", nullptr},
            {"bestEffort", true},
            {"completionDestination", nullptr},
            {"failureDestination", nullptr}};
  }
  return {{"mode", "none"},
          {"channel", nullptr},
          {"accountId", nullptr},
          {"to", nullptr},
          {"threadId", nullptr},
          {"completionDestination", nullptr},
          {"failureDestination", nullptr}};
}

// Unlike the add form, which mentions enabled only when it is false, the patch sends it either
// way, so a disabled job can be turned on again. An unset description is left out.
Json managed_job_update_patch(const ManagedTaskSpec& spec, std::string_view session_target) {
  Json patch = {{"name", spec.name},           {"schedule", spec.schedule},
                {"agentId", spec.agent_id},    {"sessionTarget", std::string(session_target)},
                {"wakeMode", kWakeMode},       {"enabled", spec.enabled},
                {"payload", payload_of(spec)}, {"delivery", managed_delivery_patch(spec.output)}};
  if (spec.description) patch["description"] = *spec.description;
  return patch;
}

// Compares only the session target and the delivery; name, schedule and payload may differ without
// breaking the match. A missing sessionTarget, delivery or mode counts as a mismatch.
bool job_matches_route(const Json& job, const CronOutputJob& record) {
  if (vel::json::string_member(job, "sessionTarget") != session_target_for(record.conversation_id)) return false;
  const Json* delivery = vel::json::member(job, "delivery");
  if (!delivery) return false;
  const auto mode = delivery_text(*delivery, "mode");
  if (record.output.mode != CronOutputMode::External) return mode == "none";
  // A null channel written by add_delivery reads back as absent and so equals an unset channel in
  // the record. bestEffort must be present and true, as both writers set it for external output.
  return mode == "announce" && same(delivery_text(*delivery, "channel"), record.output.channel) &&
         same(delivery_text(*delivery, "accountId"), record.output.account_id) &&
         same(delivery_text(*delivery, "to"), record.output.target) &&
         vel::json::bool_member(*delivery, "bestEffort") == true;
}

}  // namespace vel::cron
