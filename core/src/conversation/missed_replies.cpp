#include "vel/conversation/missed_replies.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/client/time.hpp"
#include "vel/client/uuid.hpp"
#include "vel/conversation/history_limits.hpp"
#include "vel/conversation/identity.hpp"

namespace vel::conversation {

namespace asio = boost::asio;
using Json = nlohmann::json;

namespace {

constexpr const char* kMissedRepliesTarget = "vel_core::conversation::missed_replies";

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

// Calls `visit(element, message)` for each message of a chat.history reply, oldest first, until
// it returns false.
template <class Visit>
void each_message(const Json& history_reply, Visit visit) {
  const auto messages = history_reply.find("messages");
  if (messages == history_reply.end() || !messages->is_array()) return;
  for (const Json& element : *messages)
    if (element.is_object() && !visit(element, message_of(element))) return;
}

std::string role_of(const Json& m) { return ascii_lower(trim(text_member(m, "role").value_or(""))); }

// The text of an assistant message that ended normally: none for a stopped run's partial reply
// (it carries an idempotency key), for a reply that ended in an error or was aborted, and for a
// reply without text.
std::optional<std::string> completed_text(const Json& m) {
  const auto key = text_member(m, "idempotencyKey");
  const std::string stop = text_member(m, "stopReason").value_or("");
  if ((key && !trim(*key).empty()) || stop == "error" || stop == "aborted") return std::nullopt;
  std::string text = message_text(m);
  if (text.empty()) return std::nullopt;
  return text;
}

// The user turn the gateway adds itself after a restart, to finish a turn the restart cut off.
// Its wording may change between versions; the "[System]" prefix and the restart are what stay.
bool is_restart_resume_turn(const Json& m) {
  const std::string text = ascii_lower(trim(message_text(m)));
  return text.starts_with("[system]") && text.find("interrupted by a gateway restart") != std::string::npos;
}

// True when stored.
asio::awaitable<bool> store_reply(const ConversationStore& store, Message reply, std::string_view what) {
  const std::string conversation = reply.conversation_id;
  const std::string key = reply.idempotency_key.value_or(reply.gateway_entry_id.value_or(""));
  auto stored = co_await insert_reply_once(store, std::move(reply));
  if (!stored) {
    log::get(kMissedRepliesTarget)->warn("storing a missed reply failed error={} conv={} key={}", stored.error().display(),
                            conversation, key);
    co_return false;
  }
  if (*stored) log::get(kMissedRepliesTarget)->info("stored {} conv={} key={}", what, conversation, key);
  co_return *stored;
}

// One conversation's read: the replies its history holds for `keys`, and those of turns the
// gateway resumed after a restart, stored. A send among `turn_over` (a later turn of the
// conversation has ended, so the gateway is done with this one) that finds no reply there never
// gets one: it is settled. True when a reply was stored.
asio::awaitable<bool> recover_conversation(const ConversationStore& store, const GatewayCall& request,
                                           const std::string& conversation_id, const std::vector<std::string>& keys,
                                           const std::set<std::string>& turn_over) {
  Json params{{"sessionKey", ascii_lower(trim(conversation_id))}, {"limit", kMissedRepliesHistoryLimit}};
  auto history = co_await request("chat.history", std::move(params));
  if (!history) {
    log::get(kMissedRepliesTarget)->debug("history unavailable error={} conv={}", history.error().display(), conversation_id);
    co_return false;
  }
  bool stored = false;
  for (const std::string& key : keys) {
    auto text = finished_reply(*history, key);
    if (!text) {
      if (!turn_over.contains(key)) continue;
      if (auto settled = co_await settle_send(store, conversation_id, key); !settled)
        log::get(kMissedRepliesTarget)->warn("settling a send without a reply failed error={} conv={} key={}",
                                             settled.error().display(), conversation_id, key);
      continue;
    }
    Message reply{.id = new_uuid_v4(),
                  .conversation_id = conversation_id,
                  .role = MessageRole::Assistant,
                  .content = std::move(*text),
                  .idempotency_key = key,
                  .created_at_ms = now_ms()};
    if (co_await store_reply(store, std::move(reply), "a reply finished while its run was not followed")) stored = true;
  }
  // A restart cut one of these sends off, and the gateway finished the turn on its own: the
  // reply is the conversation's, under the gateway's entry id rather than a run of ours.
  for (ResumedReply& resumed : resumed_turn_replies(*history)) {
    Message reply{.id = new_uuid_v4(),
                  .conversation_id = conversation_id,
                  .role = MessageRole::Assistant,
                  .content = std::move(resumed.text),
                  .gateway_entry_id = std::move(resumed.entry_id),
                  .created_at_ms = now_ms()};
    if (co_await store_reply(store, std::move(reply), "the reply of a turn the gateway resumed after a restart"))
      stored = true;
  }
  co_return stored;
}

}  // namespace

namespace {

// The settled sends, for as long as the program runs: a table of the store's connection alone
// (TEMP), so that the database file and its schema stay as they are. After a restart a send
// that was settled is read again, on the backoff's schedule, until a later turn settles it.
VoidResult ensure_settled_table(sqlite::Database& db) {
  auto made = db.execute(
      "CREATE TEMP TABLE IF NOT EXISTS settled_sends (conversation_id TEXT NOT NULL, idempotency_key TEXT NOT NULL, "
      "PRIMARY KEY (conversation_id, idempotency_key))");
  if (!made) return fail(made.error());
  return {};
}

}  // namespace

StoreOp<std::vector<UnansweredSend>> list_unanswered_sends(const ConversationStore& store, std::int64_t since_ms,
                                                           std::size_t limit) {
  return store.run([since_ms, limit](sqlite::Database& db) -> Result<std::vector<UnansweredSend>> {
    if (auto made = ensure_settled_table(db); !made) return fail(made.error());
    // A later turn counts as ended by its reply stored after it (a reply is always stored after
    // its user message; the seq bound keeps the look-up on the conversation's seq index).
    auto stmt = db.cached(
        "SELECT u.conversation_id, u.idempotency_key, EXISTS (SELECT 1 FROM messages l "
        "WHERE l.conversation_id = u.conversation_id "
        "AND l.seq > u.seq AND l.role = 'user' AND (EXISTS (SELECT 1 FROM temp.settled_sends s "
        "WHERE s.conversation_id = l.conversation_id AND s.idempotency_key = l.idempotency_key) "
        "OR EXISTS (SELECT 1 FROM messages la WHERE la.conversation_id = l.conversation_id AND la.seq > l.seq "
        "AND la.role = 'assistant' AND la.idempotency_key = l.idempotency_key))) FROM messages u "
        "WHERE u.role = 'user' AND u.idempotency_key IS NOT NULL AND u.created_at_ms >= ?1 "
        "AND NOT EXISTS (SELECT 1 FROM temp.settled_sends s WHERE s.conversation_id = u.conversation_id "
        "AND s.idempotency_key = u.idempotency_key) "
        "AND NOT EXISTS (SELECT 1 FROM messages a WHERE a.conversation_id = u.conversation_id "
        "AND a.role = 'assistant' AND a.idempotency_key = u.idempotency_key) "
        "ORDER BY u.created_at_ms DESC LIMIT ?2");
    if (!stmt) return fail(stmt.error());
    if (auto bound = (*stmt)->bind_all(since_ms, static_cast<std::int64_t>(limit)); !bound) return fail(bound.error());
    std::vector<UnansweredSend> out;
    auto walked = (*stmt)->each([&](sqlite::Statement& row) -> VoidResult {
      out.push_back({row.column_text(0), row.column_text(1), row.column_bool(2)});
      return {};
    });
    if (!walked) return fail(walked.error());
    return out;
  });
}

VoidStoreOp settle_send(const ConversationStore& store, std::string_view conversation_id, std::string_view key) {
  return store.run([cid = std::string(conversation_id), key = std::string(key)](sqlite::Database& db) -> VoidResult {
    if (auto made = ensure_settled_table(db); !made) return fail(made.error());
    auto settled = db.execute("INSERT OR IGNORE INTO temp.settled_sends (conversation_id, idempotency_key) VALUES (?1, ?2)",
                              cid, key);
    if (!settled) return fail(settled.error());
    return {};
  });
}

StoreOp<bool> insert_reply_once(const ConversationStore& store, Message reply) {
  return store.run([m = std::move(reply)](sqlite::Database& db) mutable -> Result<bool> {
    if (auto made = ensure_settled_table(db); !made) return fail(made.error());
    // NULL matches nothing: a reply without a key is told apart by its entry id alone. A settled
    // send takes no reply: a pass that read the history before a stop settled the send must not
    // store the reply after the stop removed it.
    auto stmt = db.cached(
        "SELECT 1 FROM messages WHERE conversation_id = ?1 AND role = 'assistant' "
        "AND (idempotency_key = ?2 OR gateway_entry_id = ?3) "
        "UNION ALL SELECT 1 FROM temp.settled_sends WHERE conversation_id = ?1 AND idempotency_key = ?2 LIMIT 1");
    if (!stmt) return fail(stmt.error());
    if (auto bound = (*stmt)->bind_all(m.conversation_id, m.idempotency_key, m.gateway_entry_id); !bound)
      return fail(bound.error());
    auto row = (*stmt)->step();
    if (!row) return fail(row.error());
    const bool stored_before = *row;
    (*stmt)->reset();
    if (stored_before) return false;
    if (auto inserted = insert_next_message_row(db, std::move(m)); !inserted) return fail(inserted.error());
    return true;
  });
}

StoreOp<std::size_t> remove_run_replies(const ConversationStore& store, std::string_view conversation_id,
                                        std::string_view key) {
  return store.run([cid = std::string(conversation_id), key = std::string(key)](sqlite::Database& db)
                       -> Result<std::size_t> {
    auto stmt = db.prepare("SELECT id FROM messages WHERE conversation_id = ?1 AND role = 'assistant' "
                           "AND idempotency_key = ?2");
    if (!stmt) return fail(stmt.error());
    if (auto bound = stmt->bind_all(cid, key); !bound) return fail(bound.error());
    std::vector<std::string> ids;
    auto walked = stmt->each([&](sqlite::Statement& row) -> VoidResult {
      ids.push_back(row.column_text(0));
      return {};
    });
    if (!walked) return fail(walked.error());
    for (const std::string& id : ids)
      if (auto removed = delete_message_row(db, cid, id); !removed) return fail(removed.error());
    return ids.size();
  });
}

std::optional<std::string> finished_reply(const Json& history_reply, std::string_view key) {
  std::optional<std::string> found;
  bool after_turn = false;
  each_message(history_reply, [&](const Json&, const Json& m) {
    const std::string role = role_of(m);
    if (role == "user") {
      if (after_turn) return false;  // the next turn began without a reply
      after_turn = idempotency_keys_equivalent(text_member(m, "idempotencyKey"), key);
      return true;
    }
    if (!after_turn || role != "assistant") return true;
    found = completed_text(m);
    return false;
  });
  return found;
}

std::vector<ResumedReply> resumed_turn_replies(const Json& history_reply) {
  std::vector<ResumedReply> out;
  bool in_resume = false;
  each_message(history_reply, [&](const Json& element, const Json& m) {
    const std::string role = role_of(m);
    if (role == "user") {
      in_resume = is_restart_resume_turn(m);
      return true;
    }
    if (!in_resume || role != "assistant") return true;
    in_resume = false;  // the turn's first reply is its answer, as for our own turns
    auto text = completed_text(m);
    auto entry_id = history_entry_id(element);
    if (text && entry_id) out.push_back({std::move(*entry_id), std::move(*text)});
    return true;
  });
  return out;
}

bool RecoveryBackoff::due(const std::string& conversation_id, const std::vector<std::string>& keys) const {
  const auto it = entries_.find(conversation_id);
  if (it == entries_.end()) return true;
  const Entry& e = it->second;
  const bool joined = std::ranges::any_of(keys, [&](const std::string& k) { return !e.keys.contains(k); });
  return joined || now_() >= e.next;
}

void RecoveryBackoff::record(const std::string& conversation_id, const std::vector<std::string>& keys, bool stored) {
  const auto it = entries_.find(conversation_id);
  const bool joined = it == entries_.end() ||
                      std::ranges::any_of(keys, [&](const std::string& k) { return !it->second.keys.contains(k); });
  const auto wait = stored || joined ? options_.first : std::min(it->second.wait * 2, options_.cap);
  entries_[conversation_id] = Entry{{keys.begin(), keys.end()}, now_() + wait, wait};
}

void RecoveryBackoff::keep_only(const std::set<std::string>& listed) {
  std::erase_if(entries_, [&](const auto& entry) { return !listed.contains(entry.first); });
}

asio::awaitable<void> recover_missed_replies(ConversationStore store, GatewayCall request, MissedReplyOptions options,
                                             RecoveryBackoff* backoff) {
  auto log = log::get(kMissedRepliesTarget);
  const std::int64_t since =
      now_ms() - std::chrono::duration_cast<std::chrono::milliseconds>(options.look_back).count();
  auto sends = co_await list_unanswered_sends(store, since, options.limit);
  if (!sends) {
    log->warn("listing unanswered sends failed error={}", sends.error().display());
    co_return;
  }
  std::map<std::string, std::vector<std::string>> by_conversation;
  std::set<std::string> turn_over;
  for (UnansweredSend& s : *sends) {
    if (s.turn_over) turn_over.insert(s.idempotency_key);
    by_conversation[s.conversation_id].push_back(std::move(s.idempotency_key));
  }
  if (backoff) {
    std::set<std::string> listed;
    for (const auto& entry : by_conversation) listed.insert(entry.first);
    backoff->keep_only(listed);
  }
  for (const auto& [conversation_id, keys] : by_conversation) {
    if (backoff && !backoff->due(conversation_id, keys)) continue;
    const bool stored = co_await recover_conversation(store, request, conversation_id, keys, turn_over);
    if (backoff) backoff->record(conversation_id, keys, stored);
  }
}

}  // namespace vel::conversation
