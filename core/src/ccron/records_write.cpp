// Writing the conversational-cron records to JSON, in their declared key order.

#include "vel/ccron/records.hpp"
#include "vel/client/overloaded.hpp"

namespace vel::ccron {
namespace {

using OJson = nlohmann::ordered_json;

// Leaves the key out when there is no value, rather than writing null. The optional reader treats
// both as absent, so such a field survives being written and read back.
template <class T>
void put_if(OJson& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}

// Starts from an explicit array so that no rows gives []; a default-constructed value would be
// written as null.
OJson rows_json(const std::vector<CronDetailRow>& rows) {
  OJson out = OJson::array();
  for (const auto& row : rows) out.push_back(to_json(row));
  return out;
}

}  // namespace

// The views point at string literals and stay valid after the call. read_cron_proposal_action
// matches against these texts, so changing one also changes what is accepted as input.
std::string_view to_string(CronProposalAction action) {
  switch (action) {
    case CronProposalAction::Create: return "create";
    case CronProposalAction::Update: return "update";
    case CronProposalAction::Pause: return "pause";
    case CronProposalAction::Resume: return "resume";
    case CronProposalAction::Delete: return "delete";
  }
  // Reached only by a value outside the enumerators listed above.
  return "create";
}

std::ostream& operator<<(std::ostream& os, CronProposalAction action) { return os << to_string(action); }

// ordered_json keeps insertion order, so the order of the assignments is the order of the output,
// with "kind" first. The kinds and keys are the ones read_conversational_cron_schedule expects.
OJson to_json(const ConversationalCronSchedule& schedule) {
  OJson out = OJson::object();
  // std::visit needs a handler for each alternative, so a new schedule kind without one fails to
  // compile.
  std::visit(overloaded{
                 [&out](const ConversationalCronSchedule::At& s) {
                   out["kind"] = "at";
                   out["at"] = s.at;
                 },
                 [&out](const ConversationalCronSchedule::Every& s) {
                   out["kind"] = "every";
                   out["everyMs"] = s.every_ms;
                   put_if(out, "anchorMs", s.anchor_ms);
                 },
                 [&out](const ConversationalCronSchedule::Cron& s) {
                   out["kind"] = "cron";
                   out["expr"] = s.expr;
                   out["tz"] = s.tz;
                 },
             },
             schedule.value);
  return out;
}

// Fields that the reader defaults, such as formatVersion, enabled and agentId, are written even
// when they equal the default, so reading the output back does not depend on those defaults.
OJson to_json(const ConversationalCronSpec& spec) {
  OJson out = OJson::object();
  out["formatVersion"] = spec.format_version;
  put_if(out, "jobId", spec.job_id);
  out["name"] = spec.name;
  put_if(out, "description", spec.description);
  out["enabled"] = spec.enabled;
  out["schedule"] = to_json(spec.schedule);
  out["scheduleSummary"] = spec.schedule_summary;
  out["agentId"] = spec.agent_id;
  out["message"] = spec.message;
  put_if(out, "model", spec.model);
  put_if(out, "thinking", spec.thinking);
  put_if(out, "timeoutSeconds", spec.timeout_seconds);
  put_if(out, "conversationId", spec.conversation_id);
  out["conversationTitle"] = spec.conversation_title;
  out["output"] = cron::to_json(spec.output);
  // Converted to its name by hand, because put_if would assign the enum directly and
  // nlohmann::json by default stores an enum as its number.
  if (spec.dingtalk_target_kind) out["dingtalkTargetKind"] = std::string(cron::to_string(*spec.dingtalk_target_kind));
  put_if(out, "createdAtMs", spec.created_at_ms);
  put_if(out, "updatedAtMs", spec.updated_at_ms);
  put_if(out, "confirmedAtMs", spec.confirmed_at_ms);
  return out;
}

OJson to_json(const CronTaskCandidate& candidate) {
  OJson out = OJson::object();
  out["jobId"] = candidate.job_id;
  out["name"] = candidate.name;
  out["enabled"] = candidate.enabled;
  put_if(out, "scheduleSummary", candidate.schedule_summary);
  put_if(out, "agentId", candidate.agent_id);
  return out;
}

// Keeps the order of the candidates, and an empty vector gives [].
OJson to_json(const std::vector<CronTaskCandidate>& candidates) {
  OJson out = OJson::array();
  for (const auto& c : candidates) out.push_back(to_json(c));
  return out;
}

OJson to_json(const CronDetailRow& row) {
  OJson out = OJson::object();
  out["label"] = row.label;
  out["value"] = row.value;
  return out;
}

// The action and spec use the same texts and layout as elsewhere in these records. targetRevision
// is the one key that can be absent.
OJson to_json(const PendingCronProposal& proposal) {
  OJson out = OJson::object();
  out["sourceConversationId"] = proposal.source_conversation_id;
  out["sourceAgentId"] = proposal.source_agent_id;
  out["version"] = proposal.version;
  out["action"] = std::string(to_string(proposal.action));
  out["spec"] = to_json(proposal.spec);
  out["rows"] = rows_json(proposal.rows);
  out["requiredConfirmation"] = proposal.required_confirmation;
  out["createdAtMs"] = proposal.created_at_ms;
  put_if(out, "targetRevision", proposal.target_revision);
  return out;
}

// Tags each reply with "kind". The first three share their tag with the parser envelope's kinds,
// but an envelope "proposal" has no counterpart of that name: a pending proposal goes out as
// "confirmation". A "not_cron" reply carries nothing but its kind.
OJson to_json(const ConversationalCronReply& reply) {
  OJson out = OJson::object();
  std::visit(overloaded{
                 [&out](const ConversationalCronReply::NotCron&) { out["kind"] = "not_cron"; },
                 [&out](const ConversationalCronReply::Clarification& r) {
                   out["kind"] = "clarification";
                   out["message"] = r.message;
                 },
                 [&out](const ConversationalCronReply::Selection& r) {
                   out["kind"] = "selection";
                   out["message"] = r.message;
                   out["candidates"] = to_json(r.candidates);
                 },
                 [&out](const ConversationalCronReply::Confirmation& r) {
                   out["kind"] = "confirmation";
                   out["proposal"] = to_json(r.proposal);
                 },
                 [&out](const ConversationalCronReply::Cancelled& r) {
                   out["kind"] = "cancelled";
                   out["message"] = r.message;
                 },
             },
             reply.value);
  return out;
}

OJson to_json(const ConfirmedConversationalCron& confirmed) {
  OJson out = OJson::object();
  out["action"] = std::string(to_string(confirmed.action));
  out["proposalVersion"] = confirmed.proposal_version;
  out["spec"] = to_json(confirmed.spec);
  // The gateway's result is embedded whole, with no field picked out or renamed.
  out["gatewayResult"] = OJson(confirmed.gateway_result);
  return out;
}

// Repacks the fields as a create result and uses that writer, so updates and creations have the
// same JSON shape and a change to that writer affects both.
OJson to_json(const UpdateManagedCronResult& result) {
  return cron::to_json(cron::CreateManagedCronResult{result.job, result.output_job});
}

}  // namespace vel::ccron
