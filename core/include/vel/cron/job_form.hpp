#pragma once

// A managed job as the gateway sees it: the objects sent to cron.add and cron.update, and how
// a job object from cron.list or cron.add is read back (its id, whether it carries a record's
// route). Pure functions over validated values (validate.hpp).
//
// A managed job runs in the session of its output record's conversation: the session target
// is "session:" followed by the conversation id ("agent:<agent>:<uuid>").

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "vel/cron/records.hpp"

namespace vel::cron {

// "session:<key>"
std::string session_target_for(std::string_view session_key);

// The agent a managed conversation id names: the text between "agent:" and the next ":";
// none when the id has no such form.
std::optional<std::string_view> agent_of_conversation(std::string_view conversation_id);

// The job's "id", else (only when there is no "id" key) its "jobId": a string that is not
// blank, as received (untrimmed). Anything else is none.
std::optional<std::string> gateway_job_id(const nlohmann::json& job);

// The cron.add object of a managed job running in `session_target`: name, schedule, agentId,
// sessionTarget, wakeMode "next-heartbeat", payload {kind "agentTurn", message, and model,
// thinking, timeoutSeconds when given}, delivery (announce for an external route, else none),
// description when given, and "enabled": false only for a disabled job.
nlohmann::json managed_job_add_params(const ManagedTaskSpec& spec, std::string_view session_target);
// The same for a gateway that cannot report runs: session target "isolated", no agentId.
nlohmann::json legacy_job_add_params(const ManagedTaskSpec& spec);

// The "delivery" of a cron.update patch. It names every field an earlier route may have set,
// null where this route has nothing, so nothing of the old route survives.
nlohmann::json managed_delivery_patch(const CronOutputConfig& output);
// The whole job as a cron.update patch; "enabled" always present.
nlohmann::json managed_job_update_patch(const ManagedTaskSpec& spec, std::string_view session_target);

// Whether the gateway job runs in the record's session and delivers as the record's route
// says: "none" for modes main and none; for external, "announce" with the record's channel,
// account and target (a null or missing field reads as absent) and "bestEffort" true.
bool job_matches_route(const nlohmann::json& job, const CronOutputJob& record);

}  // namespace vel::cron
