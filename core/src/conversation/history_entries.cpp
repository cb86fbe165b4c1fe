// Reading a chat.history reply into HistoryEntry records (see identity.hpp). The reply is the
// gateway's: any member may be missing or of another type, and such a member counts as absent.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vel/client/json.hpp"
#include "vel/client/text.hpp"
#include "vel/conversation/identity.hpp"

namespace vel::conversation {
namespace {

using Json = nlohmann::json;

// The member `key` of `object` as a non-blank string, trimmed; none for anything else.
std::optional<std::string> text_member(const Json& object, std::string_view key) {
  return non_empty_trimmed(vel::json::string_member(object, key));
}

// The gateway's own bookkeeping on a message; null when it has none.
const Json& openclaw_member(const Json& message) {
  static const Json kNone;
  const Json* openclaw = vel::json::object_member(message, "__openclaw");
  return openclaw ? *openclaw : kNone;
}

std::optional<HistoryEntry> read_entry(const Json& element) {
  const Json* wrapped = vel::json::object_member(element, "message");
  const Json* message = wrapped ? wrapped : &element;
  auto role_text = text_member(*message, "role");
  if (!role_text) return std::nullopt;
  const std::string role = ascii_lower(*role_text);
  HistoryEntry entry;
  if (role == "user") {
    entry.role = MessageRole::User;
  } else if (role == "assistant") {
    entry.role = MessageRole::Assistant;
  } else {
    return std::nullopt;
  }

  const Json& openclaw = openclaw_member(*message);
  entry.entry_id = history_entry_id(element);
  entry.idempotency_key = text_member(*message, "idempotencyKey");
  if (!entry.idempotency_key) entry.idempotency_key = text_member(openclaw, "idempotencyKey");
  return entry;
}

}  // namespace

std::optional<std::string> history_entry_id(const Json& element) {
  const Json* wrapped = vel::json::object_member(element, "message");
  const Json& message = wrapped ? *wrapped : element;
  auto id = text_member(element, "id");
  if (!id) id = text_member(message, "id");
  if (!id) id = text_member(message, "entryId");
  if (!id) id = text_member(openclaw_member(message), "id");
  return id;
}

std::vector<HistoryEntry> history_entries(const Json& history_reply) {
  std::vector<HistoryEntry> out;
  const Json* messages = vel::json::array_member(history_reply, "messages");
  if (messages == nullptr) return out;
  for (const Json& element : *messages) {
    if (auto entry = read_entry(element)) out.push_back(std::move(*entry));
  }
  return out;
}

}  // namespace vel::conversation
