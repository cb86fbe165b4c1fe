#include "vel/conversation/missed_replies.hpp"

#include <map>

#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/client/time.hpp"
#include "vel/client/uuid.hpp"
#include "vel/conversation/identity.hpp"

namespace vel::conversation {

namespace asio = boost::asio;
using Json = nlohmann::json;

namespace {

constexpr const char* kTarget = "vel_core::conversation::missed_replies";

std::optional<std::string> text_member(const Json& m, const char* name) {
  const auto it = m.find(name);
  if (it == m.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The text parts of a transcript message, joined.
std::string message_text(const Json& m) {
  const auto content = m.find("content");
  if (content == m.end()) return {};
  if (content->is_string()) return content->get<std::string>();
  std::string out;
  if (content->is_array())
    for (const Json& part : *content)
      if (part.is_object() && part.value("type", "") == "text") out += text_member(part, "text").value_or("");
  return out;
}

// A history element: the message itself, or a wrapper holding it under "message".
const Json& message_of(const Json& element) {
  const auto inner = element.find("message");
  return inner != element.end() && inner->is_object() ? *inner : element;
}

}  // namespace

StoreOp<std::vector<UnansweredSend>> list_unanswered_sends(const ConversationStore& store, std::int64_t since_ms,
                                                           std::size_t limit) {
  return store.run([since_ms, limit](sqlite::Database& db) -> Result<std::vector<UnansweredSend>> {
    auto stmt = db.cached(
        "SELECT u.conversation_id, u.idempotency_key FROM messages u "
        "WHERE u.role = 'user' AND u.idempotency_key IS NOT NULL AND u.created_at_ms >= ?1 "
        "AND NOT EXISTS (SELECT 1 FROM messages a WHERE a.conversation_id = u.conversation_id "
        "AND a.role = 'assistant' AND a.idempotency_key = u.idempotency_key) "
        "ORDER BY u.created_at_ms DESC LIMIT ?2");
    if (!stmt) return fail(stmt.error());
    if (auto bound = (*stmt)->bind_all(since_ms, static_cast<std::int64_t>(limit)); !bound) return fail(bound.error());
    std::vector<UnansweredSend> out;
    auto walked = (*stmt)->each([&](sqlite::Statement& row) -> VoidResult {
      out.push_back({row.column_text(0), row.column_text(1)});
      return {};
    });
    if (!walked) return fail(walked.error());
    return out;
  });
}

StoreOp<bool> insert_reply_once(const ConversationStore& store, Message reply) {
  return store.run([m = std::move(reply)](sqlite::Database& db) mutable -> Result<bool> {
    auto stmt = db.cached(
        "SELECT 1 FROM messages WHERE conversation_id = ?1 AND role = 'assistant' AND idempotency_key = ?2 LIMIT 1");
    if (!stmt) return fail(stmt.error());
    if (auto bound = (*stmt)->bind_all(m.conversation_id, m.idempotency_key); !bound) return fail(bound.error());
    auto row = (*stmt)->step();
    if (!row) return fail(row.error());
    const bool stored_before = *row;
    (*stmt)->reset();
    if (stored_before) return false;
    if (auto inserted = insert_next_message_row(db, std::move(m)); !inserted) return fail(inserted.error());
    return true;
  });
}

std::optional<std::string> finished_reply(const Json& history_reply, std::string_view key) {
  const auto messages = history_reply.find("messages");
  if (messages == history_reply.end() || !messages->is_array()) return std::nullopt;
  bool after_turn = false;
  for (const Json& element : *messages) {
    if (!element.is_object()) continue;
    const Json& m = message_of(element);
    const std::string role = ascii_lower(trim(text_member(m, "role").value_or("")));
    const auto entry_key = text_member(m, "idempotencyKey");
    if (role == "user") {
      if (after_turn) return std::nullopt;  // the next turn began without a reply
      after_turn = idempotency_keys_equivalent(entry_key, key);
      continue;
    }
    if (!after_turn || role != "assistant") continue;
    const std::string stop = text_member(m, "stopReason").value_or("");
    if ((entry_key && !trim(*entry_key).empty()) || stop == "error" || stop == "aborted") return std::nullopt;
    std::string text = message_text(m);
    if (text.empty()) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

asio::awaitable<void> recover_missed_replies(ConversationStore store, SyncRequest request, MissedReplyOptions options) {
  auto log = log::get(kTarget);
  const std::int64_t since =
      now_ms() - std::chrono::duration_cast<std::chrono::milliseconds>(options.look_back).count();
  auto sends = co_await list_unanswered_sends(store, since, options.limit);
  if (!sends) {
    log->warn("listing unanswered sends failed error={}", sends.error().display());
    co_return;
  }
  std::map<std::string, std::vector<std::string>> by_conversation;
  for (UnansweredSend& s : *sends) by_conversation[s.conversation_id].push_back(std::move(s.idempotency_key));
  for (const auto& [conversation_id, keys] : by_conversation) {
    Json params{{"sessionKey", ascii_lower(trim(conversation_id))}, {"limit", 200}};
    auto history = co_await request("chat.history", std::move(params));
    if (!history) {
      log->debug("history unavailable error={} conv={}", history.error().display(), conversation_id);
      continue;
    }
    for (const std::string& key : keys) {
      auto text = finished_reply(*history, key);
      if (!text) continue;
      Message reply{.id = new_uuid_v4(),
                    .conversation_id = conversation_id,
                    .role = MessageRole::Assistant,
                    .content = std::move(*text),
                    .idempotency_key = key,
                    .created_at_ms = now_ms()};
      auto stored = co_await insert_reply_once(store, std::move(reply));
      if (!stored) {
        log->warn("storing a missed reply failed error={} conv={} run={}", stored.error().display(), conversation_id, key);
      } else if (*stored) {
        log->info("stored a reply finished while its run was not followed conv={} run={}", conversation_id, key);
      }
    }
  }
}

}  // namespace vel::conversation
