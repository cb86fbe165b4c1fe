#pragma once

// Operations on the conversations table. Each runs as one store operation (one blocking task
// under the store's lock). Rename, pin, delete and create-or-update write their change and one
// sync-queue row in the same transaction; archive and the gateway session id stay local.
// No operation checks that the conversation exists: on an unknown id the updates change
// nothing, the reads give none, and rename, pin and delete still queue their row.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "vel/client/error.hpp"
#include "vel/conversation/records.hpp"
#include "vel/conversation/store.hpp"

namespace vel::conversation {

template <class T>
using StoreOp = boost::asio::awaitable<Result<T>>;
using VoidStoreOp = boost::asio::awaitable<VoidResult>;

// Every conversation, archived ones included: pinned first, then newest updated_at_ms first.
StoreOp<std::vector<ConversationMeta>> query_conversations(const ConversationStore& store);
StoreOp<std::optional<ConversationMeta>> conversation_by_id(const ConversationStore& store, std::string_view id);

// Insert, or on an existing id replace everything but created_at_ms (and keep a stored
// gateway_session_id when `meta` has none). A zero created_at_ms / updated_at_ms becomes the
// time of the call (one reading for both). Queues "upsert_conv" with the record's JSON form.
VoidStoreOp upsert_conversation_row(const ConversationStore& store, ConversationMeta meta);
// Title as given and updated_at_ms = now; queues "rename_conv" {id, title}.
VoidStoreOp rename_conversation_row(const ConversationStore& store, std::string_view id, std::string_view title);
// Pinned only (updated_at_ms untouched); queues "pin_conv" {id, pinned}.
VoidStoreOp pin_conversation_row(const ConversationStore& store, std::string_view id, bool pinned);
// Archived only; nothing queued.
VoidStoreOp archive_conversation_row(const ConversationStore& store, std::string_view id, bool archived);
// The conversation and (by cascade) its messages; queues "delete_conv" {id}. Rows already
// queued for the conversation stay.
VoidStoreOp delete_conversation_row(const ConversationStore& store, std::string_view id);

StoreOp<std::optional<std::string>> query_gateway_session_id(const ConversationStore& store, std::string_view id);
VoidStoreOp set_gateway_session_id_row(const ConversationStore& store, std::string_view id,
                                       std::string_view gateway_session_id);

}  // namespace vel::conversation
