#pragma once

// Replies the gateway finished while nobody followed their run: the program was killed during
// the run (or before send_chat could answer), or the connection was cut while the reply
// streamed. The gateway keeps the reply in the session's history; the user message we stored
// for the run carries the run's idempotency key and has no reply under that key. The sync
// worker looks for such messages on each pass and stores the reply from the history.
//
// A reply is stored at most once per run: the chat run's own store and this one both go
// through insert_reply_once, which checks for a reply under the key and inserts in one store
// operation.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/conversation/messages.hpp"
#include "vel/conversation/sync_worker.hpp"

namespace vel::conversation {

// A stored user message whose run has no stored reply.
struct UnansweredSend {
  std::string conversation_id;
  std::string idempotency_key;  // the run's
  bool operator==(const UnansweredSend&) const = default;
};

// The newest `limit` user messages created at or after `since_ms` that carry an idempotency key
// and have no assistant message under the same key in their conversation.
StoreOp<std::vector<UnansweredSend>> list_unanswered_sends(const ConversationStore& store, std::int64_t since_ms,
                                                           std::size_t limit);

// Stores `reply` (an assistant message with an idempotency key) with the conversation's next seq,
// unless the conversation already holds an assistant message under that key. True when stored.
StoreOp<bool> insert_reply_once(const ConversationStore& store, Message reply);

// The text of the reply the gateway finished for the run sent under `key`, from a chat.history
// reply: the first assistant message after the user message whose key is equivalent to `key`
// and before the next user message, when it ended normally (no idempotency key, which marks a
// stopped run's partial reply, and no stopReason "error" or "aborted") and has text.
std::optional<std::string> finished_reply(const nlohmann::json& history_reply, std::string_view key);

struct MissedReplyOptions {
  std::chrono::hours look_back{24};  // user messages older than this are left alone
  // User messages looked at per pass. Sends whose run ended in an error never get a reply and
  // stay in the window for its whole look-back, so it has to be wide: a pass costs one
  // chat.history per conversation among them, not one per message.
  std::size_t limit = 200;
};

// One pass: for each unanswered send, the session's history (one chat.history per conversation)
// and, when it holds the finished reply, the reply stored. Never fails; problems are logged.
boost::asio::awaitable<void> recover_missed_replies(ConversationStore store, SyncRequest request,
                                                    MissedReplyOptions options = {});

}  // namespace vel::conversation
