#pragma once

// Operations on the messages table, the upkeep of a conversation's message_count and
// updated_at_ms, and the count of the sync queue. Messages are ordered by seq alone. The table
// does not keep seq unique (files written by earlier versions may hold the same seq twice), so
// a new message takes its seq from insert_next_message, which reads the highest seq and writes
// the message in one store operation: two appends to one conversation never take the same seq.
//
// The blocking bodies (query_messages, insert_message_row, insert_next_message_row,
// query_max_seq, delete_message_row) are for code that already runs inside a store operation;
// the others are the store operations.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vel/conversation/conversations.hpp"

namespace vel::conversation {

// Blocking bodies.
Result<std::vector<Message>> query_messages(sqlite::Database& db, std::string_view conversation_id);
// One transaction: the row, message_count + 1, updated_at_ms raised to the message time (never
// lowered), and an "append_msg" queue row with the message's JSON form. An unknown conversation
// fails the foreign key (Storage) and nothing is written.
VoidResult insert_message_row(sqlite::Database& db, const Message& message);
// The message with the conversation's next seq (its highest seq + 1; 1 for none), stored with
// insert_message_row; the message as stored.
Result<Message> insert_next_message_row(sqlite::Database& db, Message message);
// The highest seq of the conversation; 0 when it has none (or does not exist).
Result<std::int64_t> query_max_seq(sqlite::Database& db, std::string_view conversation_id);
// One transaction: deletes the message when it has this id and belongs to this conversation;
// then message_count - 1 (not below 0) and the message's waiting "append_msg" row. Nothing is
// queued for a deletion.
VoidResult delete_message_row(sqlite::Database& db, std::string_view conversation_id, std::string_view message_id);

// Store operations.
StoreOp<std::vector<Message>> list_messages(const ConversationStore& store, std::string_view conversation_id);
// The `limit` messages just below `before`, ascending seq.
StoreOp<std::vector<Message>> query_messages_page(const ConversationStore& store, std::string_view conversation_id,
                                                  std::int64_t before, std::uint32_t limit);
// Stores the message with the seq it has. New messages go through insert_next_message.
VoidStoreOp insert_message(const ConversationStore& store, Message message);
// insert_next_message_row as one store operation: the message with the seq it was given.
StoreOp<Message> insert_next_message(const ConversationStore& store, Message message);
StoreOp<std::int64_t> max_seq(const ConversationStore& store, std::string_view conversation_id);
VoidStoreOp remove_message(const ConversationStore& store, std::string_view conversation_id,
                           std::string_view message_id);
// Fills gateway_entry_id and idempotency_key where they are NULL or empty; a column that holds
// text keeps it. Matches on the message id alone.
VoidStoreOp fill_message_identity_row(const ConversationStore& store, std::string_view message_id,
                                      std::optional<std::string_view> gateway_entry_id,
                                      std::optional<std::string_view> idempotency_key);
// Every queue row, given-up ones included.
StoreOp<std::int64_t> count_sync_queue(const ConversationStore& store);

}  // namespace vel::conversation
