/*
 * Stores, reads and deletes messages, keeping the conversation's counters and the sync queue in
 * step with them. The functions that take a database do the SQL on the connection they are given;
 * those that take a store wrap that work in a job for store.run. Inserts and deletes group their
 * writes in one transaction. Within a conversation, seq gives the order for reading, paging and
 * numbering the next message.
 */
#include "vel/conversation/messages.hpp"

#include <algorithm>

namespace vel::conversation {
namespace {

// Both readers share this list, so read_message_row gets the same columns in the same order from
// either. The trailing space lets a WHERE clause follow directly.
constexpr std::string_view kSelectMessage =
    "SELECT id, conversation_id, role, content, tool_calls_json, created_at_ms, seq, attachments_json, thinking, "
    "idempotency_key, gateway_entry_id FROM messages ";

// A row that cannot be decoded fails the read, so the caller gets an error and not a shortened
// list. No rows at all is an empty list.
Result<std::vector<Message>> read_messages(sqlite::Statement& stmt) {
  std::vector<Message> out;
  auto walked = stmt.each([&](sqlite::Statement& row) -> VoidResult {
    auto m = read_message_row(row);
    if (!m) return fail(m.error());
    out.push_back(std::move(*m));
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

// The bound is exclusive: with seq 1 to 10, before 8 and limit 3, the query reads 7, 6, 5 and the
// caller gets 5, 6, 7. Sorting upwards in SQL would make LIMIT pick 1, 2, 3 instead.
Result<std::vector<Message>> query_page(sqlite::Database& db, const std::string& conversation_id, std::int64_t before,
                                        std::uint32_t limit) {
  auto stmt = db.cached(std::string(kSelectMessage) +
                        "WHERE conversation_id = ?1 AND seq < ?2 ORDER BY seq DESC LIMIT ?3");
  if (!stmt) return fail(stmt.error());
  if (auto bound = (*stmt)->bind_all(conversation_id, before, static_cast<std::int64_t>(limit)); !bound)
    return fail(bound.error());
  auto page = read_messages(**stmt);
  if (!page) return fail(page.error());
  std::reverse(page->begin(), page->end());  // newest first from the query; the caller wants oldest first
  return page;
}

}  // namespace

Result<std::vector<Message>> query_messages(sqlite::Database& db, std::string_view conversation_id) {
  auto stmt = db.cached(std::string(kSelectMessage) + "WHERE conversation_id = ?1 ORDER BY seq ASC");
  if (!stmt) return fail(stmt.error());
  if (auto bound = (*stmt)->bind_all(conversation_id); !bound) return fail(bound.error());
  return read_messages(**stmt);
}

VoidResult insert_message_row(sqlite::Database& db, const Message& m) {
  // Everything that can fail without the database, first: nothing is written when it does.
  auto columns = message_columns(m);
  if (!columns) return fail(columns.error());
  auto payload = compact_json(to_json(m));
  if (!payload) return fail(payload.error());

  // The message, the conversation's counters and the queued append belong together: each early
  // return from here on leaves without the commit.
  auto tx = sqlite::Transaction::begin(db);
  if (!tx) return fail(tx.error());
  auto inserted = db.execute_cached(
      "INSERT INTO messages "
      "(id, conversation_id, role, content, tool_calls_json, created_at_ms, seq, attachments_json, thinking, "
      "idempotency_key, gateway_entry_id) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
      m.id, m.conversation_id, role_name(m.role), m.content, columns->tool_calls_json, m.created_at_ms, columns->seq,
      columns->attachments_json, columns->thinking, columns->idempotency_key, columns->gateway_entry_id);
  if (!inserted) return fail(inserted.error());
  // MAX keeps the time from going back: a message from 700 added to a conversation updated at 900
  // raises the count and leaves 900.
  auto counted = db.execute_cached(
      "UPDATE conversations SET message_count = message_count + 1, updated_at_ms = MAX(updated_at_ms, ?2) "
      "WHERE id = ?1",
      m.conversation_id, m.created_at_ms);
  if (!counted) return fail(counted.error());
  if (auto queued = enqueue_sync_row(*tx, "append_msg", *payload); !queued) return queued;
  return tx->commit();
}

// Overwrites whatever seq the message came with and returns the message as stored. A highest seq
// of 7 gives 8, and an empty conversation starts at 1. The clamp to 0 keeps a negative maximum
// from wrapping in the unsigned cast.
Result<Message> insert_next_message_row(sqlite::Database& db, Message message) {
  auto top = query_max_seq(db, message.conversation_id);
  if (!top) return fail(top.error());
  message.seq = static_cast<std::uint64_t>(std::max<std::int64_t>(*top, 0)) + 1;
  if (auto inserted = insert_message_row(db, message); !inserted) return fail(inserted.error());
  return message;
}

// MAX over no rows still yields one row, holding NULL, so the column is read as optional and an
// empty conversation gives 0.
Result<std::int64_t> query_max_seq(sqlite::Database& db, std::string_view conversation_id) {
  auto stmt = db.prepare("SELECT MAX(seq) FROM messages WHERE conversation_id = ?1");
  if (!stmt) return fail(stmt.error());
  if (auto bound = stmt->bind_all(conversation_id); !bound) return fail(bound.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row) return 0;
  return stmt->column_optional_int64(0).value_or(0);
}

VoidResult delete_message_row(sqlite::Database& db, std::string_view conversation_id, std::string_view message_id) {
  auto tx = sqlite::Transaction::begin(db);
  if (!tx) return fail(tx.error());
  auto deleted = db.execute("DELETE FROM messages WHERE conversation_id = ?1 AND id = ?2", conversation_id, message_id);
  if (!deleted) return fail(deleted.error());
  // Nothing matched, so the count and the queue stay as they are. Deleting the same message twice
  // therefore succeeds and lowers the count once.
  if (*deleted == 0) return tx->commit();
  // The count stops at 0, and updated_at_ms is left alone, so a delete does not move the
  // conversation in the list.
  auto counted = db.execute("UPDATE conversations SET message_count = MAX(message_count - 1, 0) WHERE id = ?1",
                            conversation_id);
  if (!counted) return fail(counted.error());
  // The message's append has not been replayed yet: nothing about it needs to reach the gateway.
  // Matched on the payload's id field itself, so no character of the id acts as a pattern.
  auto unqueued = db.execute(
      "DELETE FROM sync_queue WHERE kind = 'append_msg' "
      "AND CASE WHEN json_valid(payload_json) THEN json_extract(payload_json, '$.id') END = ?1",
      message_id);
  // A payload that is not valid JSON makes the CASE above NULL, which equals no id. Without that
  // guard json_extract would raise an error on it and the delete would fail. Removing no queue row
  // is not an error.
  if (!unqueued) return fail(unqueued.error());
  return tx->commit();
}

// The job owns a copy of the id, since the text behind the caller's view may be gone by the time
// it runs. The other store functions here copy their views for the same reason.
StoreOp<std::vector<Message>> list_messages(const ConversationStore& store, std::string_view conversation_id) {
  return store.run([cid = std::string(conversation_id)](sqlite::Database& db) { return query_messages(db, cid); });
}

StoreOp<std::vector<Message>> query_messages_page(const ConversationStore& store, std::string_view conversation_id,
                                                  std::int64_t before, std::uint32_t limit) {
  return store.run([cid = std::string(conversation_id), before, limit](sqlite::Database& db) {
    return query_page(db, cid, before, limit);
  });
}

// Keeps the seq the caller set, unlike insert_next_message, which picks it inside the job.
VoidStoreOp insert_message(const ConversationStore& store, Message message) {
  return store.run([m = std::move(message)](sqlite::Database& db) { return insert_message_row(db, m); });
}

StoreOp<Message> insert_next_message(const ConversationStore& store, Message message) {
  // The lambda is mutable so that the captured message can be moved out, which makes the job good
  // for one run.
  return store.run(
      [m = std::move(message)](sqlite::Database& db) mutable { return insert_next_message_row(db, std::move(m)); });
}

StoreOp<std::int64_t> max_seq(const ConversationStore& store, std::string_view conversation_id) {
  return store.run([cid = std::string(conversation_id)](sqlite::Database& db) { return query_max_seq(db, cid); });
}

VoidStoreOp remove_message(const ConversationStore& store, std::string_view conversation_id,
                           std::string_view message_id) {
  return store.run([cid = std::string(conversation_id), mid = std::string(message_id)](sqlite::Database& db) {
    return delete_message_row(db, cid, mid);
  });
}

// Fills only columns that are NULL or empty: a row with entry id "a" and no key, given "b" and
// "k", ends with "a" and "k". An absent argument supplies no value, so a filled column still keeps
// its own. An id that matches no row changes nothing and still succeeds.
VoidStoreOp fill_message_identity_row(const ConversationStore& store, std::string_view message_id,
                                      std::optional<std::string_view> gateway_entry_id,
                                      std::optional<std::string_view> idempotency_key) {
  auto owned = [](std::optional<std::string_view> v) { return v ? std::optional<std::string>(*v) : std::nullopt; };
  return store.run([mid = std::string(message_id), entry = owned(gateway_entry_id),
                    key = owned(idempotency_key)](sqlite::Database& db) -> VoidResult {
    auto changed = db.execute(
        "UPDATE messages SET "
        "gateway_entry_id = COALESCE(NULLIF(gateway_entry_id, ''), ?2), "
        "idempotency_key = COALESCE(NULLIF(idempotency_key, ''), ?3) "
        "WHERE id = ?1",
        mid, entry, key);
    if (!changed) return fail(changed.error());
    return {};
  });
}

// Counts queue rows of every kind, not only the appends queued here.
StoreOp<std::int64_t> count_sync_queue(const ConversationStore& store) {
  return store.run([](sqlite::Database& db) -> Result<std::int64_t> {
    auto stmt = db.prepare("SELECT COUNT(*) FROM sync_queue");
    if (!stmt) return fail(stmt.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    return *row ? stmt->column_int64(0) : 0;
  });
}

}  // namespace vel::conversation
