/*
 * Converts conversations and messages between SQLite rows, C++ structs and JSON. The row readers
 * take their columns by fixed position, so a query that feeds them must select in exactly that
 * order. An error in a required column fails the whole row, while tool calls or attachments whose
 * text does not parse are logged and dropped, so that the message itself still loads.
 * message_columns is the way back for a message and treats empty values as read_message_row does.
 */
#include "vel/conversation/records.hpp"

#include <array>
#include <limits>

#include <fmt/format.h>
#include <sqlite3.h>

#include "vel/client/json.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "columns.hpp"

namespace vel::conversation {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view kStoreTarget = "vel_core::conversation::store";

// role_name indexes this by the numeric value of MessageRole and parse_role casts the index back,
// so the order must follow the enumerators. The names are also what the role column holds:
// renaming one makes rows already stored unreadable.
constexpr std::array<std::string_view, 3> kRoleNames{"user", "assistant", "system"};

// NULL and values of another type read as none.
std::optional<std::string> optional_text_column(const sqlite::Statement& row, int column) {
  if (row.column_type(column) != SQLITE_TEXT) return std::nullopt;
  return row.column_text(column);
}

// The input may be any JSON value, null included, but must be present. A missing output and a null
// one both read as none, which matches to_json writing null for a call without output.
std::optional<ToolCall> tool_call_from(const ordered_json& v) {
  if (!v.is_object()) return std::nullopt;
  auto name = v.find("tool_name");
  auto input = v.find("input");
  if (name == v.end() || !name->is_string() || input == v.end()) return std::nullopt;
  ToolCall call{name->get<std::string>(), *input, std::nullopt};
  if (auto output = v.find("output"); output != v.end() && !output->is_null()) call.output = *output;
  return call;
}

// The tool calls stored in `text`; an error text when it is not an array of tool-call objects.
std::expected<std::vector<ToolCall>, std::string> parse_tool_calls(std::string_view text) {
  // With exceptions turned off, bad JSON comes back as a discarded value, so it has to be tested
  // before any other use.
  auto parsed = ordered_json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected("not valid JSON");
  if (!parsed.is_array()) return std::unexpected(fmt::format("expected an array, found {}", parsed.type_name()));
  std::vector<ToolCall> calls;
  calls.reserve(parsed.size());
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    auto call = tool_call_from(parsed[i]);
    // One bad element rejects the whole list, the calls before it included. The index counts from
    // 0.
    if (!call) return std::unexpected(fmt::format("element {} is not a tool call (tool_name, input)", i));
    calls.push_back(std::move(*call));
  }
  return calls;
}

// Checks only that the text is an array. The elements are kept as they are, whatever their type,
// and ordered_json keeps their keys in the stored order.
std::expected<std::vector<ordered_json>, std::string> parse_attachments(std::string_view text) {
  auto parsed = ordered_json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected("not valid JSON");
  if (!parsed.is_array()) return std::unexpected(fmt::format("expected an array, found {}", parsed.type_name()));
  return std::vector<ordered_json>(parsed.begin(), parsed.end());
}

}  // namespace

std::string_view role_name(MessageRole role) { return kRoleNames[static_cast<std::size_t>(role)]; }

// The match is exact and case-sensitive: "assistant" gives index 1 and so the second role,
// "Assistant" gives none.
std::optional<MessageRole> parse_role(std::string_view text) {
  for (std::size_t i = 0; i < kRoleNames.size(); ++i)
    if (kRoleNames[i] == text) return static_cast<MessageRole>(i);
  return std::nullopt;
}

ordered_json to_json(const ToolCall& call) {
  ordered_json o = ordered_json::object();
  o["tool_name"] = call.tool_name;
  o["input"] = call.input;
  o["output"] = call.output ? *call.output : ordered_json(nullptr);
  return o;
}

// gateway_session_id is left out when there is none, rather than written as null.
ordered_json to_json(const ConversationMeta& meta) {
  ordered_json o = ordered_json::object();
  o["id"] = meta.id;
  o["title"] = meta.title;
  o["updated_at_ms"] = meta.updated_at_ms;
  o["created_at_ms"] = meta.created_at_ms;
  o["pinned"] = meta.pinned;
  o["message_count"] = meta.message_count;
  o["archived"] = meta.archived;
  if (meta.gateway_session_id) o["gateway_session_id"] = *meta.gateway_session_id;
  return o;
}

// The two lists are written even when empty, as [], whereas thinking and the two gateway keys are
// left out when unset. A reader has to expect both forms.
ordered_json to_json(const Message& m) {
  ordered_json o = ordered_json::object();
  o["id"] = m.id;
  o["conversation_id"] = m.conversation_id;
  o["role"] = role_name(m.role);
  o["content"] = m.content;
  ordered_json calls = ordered_json::array();
  for (const ToolCall& c : m.tool_calls) calls.push_back(to_json(c));
  o["tool_calls"] = std::move(calls);
  o["attachments"] = ordered_json(m.attachments);
  if (m.thinking) o["thinking"] = *m.thinking;
  if (m.idempotency_key) o["idempotency_key"] = *m.idempotency_key;
  if (m.gateway_entry_id) o["gateway_entry_id"] = *m.gateway_entry_id;
  o["created_at_ms"] = m.created_at_ms;
  o["seq"] = m.seq;
  return o;
}

// dump() throws on a string that is not valid UTF-8. Catching it here turns that into an ordinary
// error result for the callers.
Result<std::string> compact_json(const ordered_json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(CoreError::internal("json: " + json::without_prefix(e.what())));
  }
}

// Expects the columns id, title, created_at_ms, updated_at_ms, pinned, message_count, archived,
// gateway_session_id. Created comes before updated here, the reverse of the JSON order, and
// swapping them in a query would go unnoticed because both are integers.
Result<ConversationMeta> read_conversation_row(const sqlite::Statement& row) {
  ConversationMeta meta;
  auto id = columns::text(row, 0);
  if (!id) return fail(id.error());
  auto title = columns::text(row, 1);
  if (!title) return fail(title.error());
  auto created = columns::integer(row, 2);
  if (!created) return fail(created.error());
  auto updated = columns::integer(row, 3);
  if (!updated) return fail(updated.error());
  auto pinned = columns::integer(row, 4);
  if (!pinned) return fail(pinned.error());
  auto count = columns::integer(row, 5);
  if (!count) return fail(count.error());
  meta.id = std::move(*id);
  meta.title = std::move(*title);
  meta.created_at_ms = *created;
  meta.updated_at_ms = *updated;
  meta.pinned = *pinned != 0;
  meta.message_count = static_cast<std::uint32_t>(*count);  // the low 32 bits
  // NULL or a value of another type reads as not archived instead of failing the row.
  meta.archived = row.column_type(6) == SQLITE_INTEGER && row.column_int64(6) != 0;
  meta.gateway_session_id = optional_text_column(row, 7);
  return meta;
}

// Expects the columns id, conversation_id, role, content, tool_calls_json, created_at_ms, seq,
// attachments_json, thinking, idempotency_key, gateway_entry_id. An unknown role fails the row,
// since no MessageRole could stand for it.
Result<Message> read_message_row(const sqlite::Statement& row) {
  Message m;
  auto role_text = columns::text(row, 2);
  if (!role_text) return fail(role_text.error());
  auto role = parse_role(*role_text);
  if (!role) return fail(CoreError::storage(fmt::format("bad role: {}", *role_text)));
  m.role = *role;

  // Read ahead of the JSON columns because their warnings name the message by its id.
  auto id = columns::text(row, 0);
  if (!id) return fail(id.error());
  m.id = std::move(*id);

  // NULL means no calls, and text that does not parse costs only the calls, with a warning. A
  // number or blob in the column fails the row. The attachments below follow the same rules.
  if (auto text = optional_text_column(row, 4)) {
    if (auto calls = parse_tool_calls(*text)) {
      m.tool_calls = std::move(*calls);
    } else {
      log::get(kStoreTarget)->warn("dropping corrupt tool_calls_json msg={} error={}", m.id, calls.error());
    }
  } else if (!row.is_null(4)) {
    return fail(columns::wrong_type(row, 4, "Text"));
  }
  if (auto text = optional_text_column(row, 7)) {
    if (auto items = parse_attachments(*text)) {
      m.attachments = std::move(*items);
    } else {
      log::get(kStoreTarget)->warn("dropping corrupt attachments_json msg={} error={}", m.id, items.error());
    }
  } else if (!row.is_null(7)) {
    return fail(columns::wrong_type(row, 7, "Text"));
  }

  m.thinking = optional_text_column(row, 8);
  // An empty text counts as no thinking, as in message_columns.
  if (m.thinking && m.thinking->empty()) m.thinking.reset();
  m.idempotency_key = non_empty_trimmed(optional_text_column(row, 9));
  m.gateway_entry_id = non_empty_trimmed(optional_text_column(row, 10));

  auto conversation_id = columns::text(row, 1);
  if (!conversation_id) return fail(conversation_id.error());
  auto content = columns::text(row, 3);
  if (!content) return fail(content.error());
  auto created = columns::integer(row, 5);
  if (!created) return fail(created.error());
  auto seq = columns::integer(row, 6);
  if (!seq) return fail(seq.error());
  m.conversation_id = std::move(*conversation_id);
  m.content = std::move(*content);
  m.created_at_ms = *created;
  // message_columns refuses a seq above the signed range, so a value it let through converts back
  // unchanged.
  m.seq = static_cast<std::uint64_t>(*seq);
  return m;
}

// Prepares the values that need converting or checking before a message is stored. Empty lists and
// an empty thinking text leave their fields unset, which read_message_row turns back into empty or
// none.
Result<MessageColumns> message_columns(const Message& m) {
  MessageColumns c;
  // SQLite integers are signed 64-bit. 9223372036854775807 still fits, but one more would turn
  // negative in the cast and sort ahead of the conversation's other messages.
  if (m.seq > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return fail(CoreError::storage(fmt::format("seq {} does not fit an INTEGER column", m.seq)));
  c.seq = static_cast<std::int64_t>(m.seq);
  if (!m.tool_calls.empty()) {
    ordered_json calls = ordered_json::array();
    for (const ToolCall& call : m.tool_calls) calls.push_back(to_json(call));
    auto text = compact_json(calls);
    if (!text) return fail(text.error());
    c.tool_calls_json = std::move(*text);
  }
  if (!m.attachments.empty()) {
    auto text = compact_json(ordered_json(m.attachments));
    if (!text) return fail(text.error());
    c.attachments_json = std::move(*text);
  }
  if (m.thinking && !m.thinking->empty()) c.thinking = m.thinking;
  c.idempotency_key = non_empty_trimmed(m.idempotency_key);
  c.gateway_entry_id = non_empty_trimmed(m.gateway_entry_id);
  return c;
}

}  // namespace vel::conversation
