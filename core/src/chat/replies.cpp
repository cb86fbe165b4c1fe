/*
 * Turns the gateway's JSON replies about chat runs and history into typed values and yes/no
 * answers. The functions share no state and work from the document they are handed.
 * parse_send_result reports a payload it cannot use as an error, while the others answer false or
 * an empty string when a field is missing.
 */
#include "vel/chat/replies.hpp"

#include "vel/client/json.hpp"
#include "vel/conversation/identity.hpp"

namespace vel::chat {
namespace {

using Json = nlohmann::json;
namespace vj = vel::json;

}  // namespace

Result<SendResult> parse_send_result(const Json& payload) {
  if (!payload.is_object()) return fail(CoreError::internal("chat.send bad payload: expected an object"));
  const Json* run_id = vj::member(payload, "runId");
  // Has to come before the runId check, which would turn this reply into a "missing field" error.
  if (run_id == nullptr && payload.contains("aborted")) return SendResult{"", "", true};
  if (run_id == nullptr || !run_id->is_string())
    return fail(CoreError::internal("chat.send bad payload: missing field `runId`"));
  auto status = vj::string_member(payload, "status");
  if (!status) return fail(CoreError::internal("chat.send bad payload: missing field `status`"));
  return SendResult{run_id->get<std::string>(), std::string(*status), false};
}

bool abort_confirms_run(const Json& reply, std::string_view run_id) {
  if (vj::bool_member(reply, "aborted") != true) return false;
  const Json* ids = vj::array_member(reply, "runIds");
  // `aborted` alone confirms nothing: without a list of run ids it is unknown which run was
  // stopped.
  if (ids == nullptr) return false;
  for (const Json& id : *ids)
    if (id.is_string() && id.get_ref<const std::string&>() == run_id) return true;
  return false;
}

std::string reasoning_from_history(const Json& history) {
  const Json* messages = vj::array_member(history, "messages");
  if (messages == nullptr) return {};
  // Messages are read from the end. The first assistant message met settles the answer, even with
  // no thinking in it, so older reasoning is not shown for a newer reply.
  for (auto it = messages->rbegin(); it != messages->rend(); ++it) {
    if (vj::string_member(*it, "role") != "assistant") continue;
    std::string joined;
    if (const Json* content = vj::array_member(*it, "content")) {
      for (const Json& item : *content) {
        if (vj::string_member(item, "type") != "thinking") continue;
        auto thinking = vj::string_member(item, "thinking");
        if (!thinking) continue;
        if (!joined.empty()) joined += "\n\n";
        joined += *thinking;
      }
    }
    return joined;
  }
  return {};
}

bool newest_question_is(const Json& history, std::string_view key) {
  const std::vector<conversation::HistoryEntry> entries = conversation::history_entries(history);
  // Only the last user entry is compared; a match further back still gives false.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (it->role == conversation::MessageRole::User) return conversation::idempotency_keys_equivalent(it->idempotency_key, key);
  return false;
}

std::string message_text(const Json& message) {
  std::string text;
  const Json* content = vj::array_member(message, "content");
  if (content == nullptr) return text;
  // Parts are joined without a separator: "Hel" and "lo" give "Hello".
  for (const Json& item : *content) {
    if (vj::string_member(item, "type") != "text") continue;
    if (auto part = vj::string_member(item, "text")) text += *part;
  }
  return text;
}

}  // namespace vel::chat
