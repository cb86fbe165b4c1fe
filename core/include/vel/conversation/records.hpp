#pragma once

// The records of the conversation store: conversations, messages and their tool calls.
//
// Their JSON forms are compact with a fixed key order. They are what the conversation commands
// answer and also what the upsert_conv / append_msg sync rows store, so the forms are a stored
// format: keep the order of the keys as it is.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"
#include "vel/conversation/sqlite.hpp"

namespace vel::conversation {

enum class MessageRole { User, Assistant, System };

// "user", "assistant", "system".
std::string_view role_name(MessageRole role);
// The role whose name is exactly `text` (case-sensitive, untrimmed), or none.
std::optional<MessageRole> parse_role(std::string_view text);

struct ToolCall {
  std::string tool_name;
  nlohmann::ordered_json input;
  std::optional<nlohmann::ordered_json> output;

  bool operator==(const ToolCall&) const = default;
};

struct ConversationMeta {
  std::string id;  // doubles as the gateway session key
  std::string title;
  std::int64_t updated_at_ms = 0;
  std::int64_t created_at_ms = 0;
  bool pinned = false;
  std::uint32_t message_count = 0;
  bool archived = false;
  std::optional<std::string> gateway_session_id;

  bool operator==(const ConversationMeta&) const = default;
};

struct Message {
  std::string id;
  std::string conversation_id;
  MessageRole role = MessageRole::User;
  std::string content;
  std::vector<ToolCall> tool_calls;
  std::vector<nlohmann::ordered_json> attachments;  // as the caller supplied them
  std::optional<std::string> thinking;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> gateway_entry_id;
  std::int64_t created_at_ms = 0;
  std::uint64_t seq = 0;

  bool operator==(const Message&) const = default;
};

// JSON forms, keys in this order:
//   ToolCall:         tool_name, input, output (null when absent)
//   ConversationMeta: id, title, updated_at_ms, created_at_ms, pinned, message_count, archived,
//                     gateway_session_id (left out when absent)
//   Message:          id, conversation_id, role, content, tool_calls, attachments, thinking,
//                     idempotency_key, gateway_entry_id, created_at_ms, seq (the three optional
//                     texts left out when absent)
nlohmann::ordered_json to_json(const ToolCall& call);
nlohmann::ordered_json to_json(const ConversationMeta& meta);
nlohmann::ordered_json to_json(const Message& message);

// Compact text of a JSON value; Internal "json: …" when it cannot be written (invalid UTF-8).
Result<std::string> compact_json(const nlohmann::ordered_json& value);

// Columns, in this order: id, title, created_at_ms, updated_at_ms, pinned, message_count,
// archived, gateway_session_id. A text or integer column of another type fails with Storage.
Result<ConversationMeta> read_conversation_row(const sqlite::Statement& row);

// Columns, in this order: id, conversation_id, role, content, tool_calls_json, created_at_ms,
// seq, attachments_json, thinking, idempotency_key, gateway_entry_id. An unknown role fails
// with Storage "bad role: …"; damaged tool_calls_json / attachments_json read as empty lists
// (with a WARN naming the message).
Result<Message> read_message_row(const sqlite::Statement& row);

// The values the message insert stores for the derived columns; reading them back with
// read_message_row gives the same message.
struct MessageColumns {
  std::optional<std::string> tool_calls_json;   // NULL when there are none
  std::optional<std::string> attachments_json;  // NULL when there are none
  std::optional<std::string> thinking;          // NULL when absent or empty
  std::optional<std::string> idempotency_key;   // trimmed; NULL when nothing is left
  std::optional<std::string> gateway_entry_id;  // trimmed; NULL when nothing is left
  std::int64_t seq = 0;
};
// Internal "json: …" when a list cannot be written; Storage when `seq` does not fit a signed
// 64-bit column.
Result<MessageColumns> message_columns(const Message& message);

}  // namespace vel::conversation
