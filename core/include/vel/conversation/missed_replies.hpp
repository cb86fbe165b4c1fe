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

// Stores `reply` (an assistant message with an idempotency key, a gateway entry id, or both) with
// the conversation's next seq, unless the conversation already holds an assistant message under
// that key or with that entry id. True when stored.
StoreOp<bool> insert_reply_once(const ConversationStore& store, Message reply);

// Removes every assistant message of the conversation stored under the run's key (with
// delete_message_row: the count and a waiting "append_msg" row go with each), whoever stored
// it: the chat run or a pass of this worker. How many were removed.
StoreOp<std::size_t> remove_run_replies(const ConversationStore& store, std::string_view conversation_id,
                                        std::string_view key);

// The text of the reply the gateway finished for the run sent under `key`, from a chat.history
// reply: the first assistant message after the user message whose key is equivalent to `key`
// and before the next user message, when it ended normally (no idempotency key, which marks a
// stopped run's partial reply, and no stopReason "error" or "aborted") and has text.
std::optional<std::string> finished_reply(const nlohmann::json& history_reply, std::string_view key);

// A reply to a turn the gateway started itself after a restart, to finish a turn the restart
// cut off: a user message of its own ("[System] Your previous turn was interrupted by a gateway
// restart …", with no key of ours) and the model's reply to it. No run of ours follows that turn.
struct ResumedReply {
  std::string entry_id;  // the reply's transcript entry id (history_entry_id)
  std::string text;
  bool operator==(const ResumedReply&) const = default;
};

// The replies of such turns in a chat.history reply, oldest first: for each user message whose
// text begins with "[System]" and speaks of being interrupted by a gateway restart, the first
// assistant message after it and before the next user message, when it ended normally (as for
// finished_reply), has text, and has an entry id.
std::vector<ResumedReply> resumed_turn_replies(const nlohmann::json& history_reply);

struct MissedReplyOptions {
  std::chrono::hours look_back{24};  // user messages older than this are left alone
  // User messages looked at per pass. Sends whose run ended in an error never get a reply and
  // stay in the window for its whole look-back, so it has to be wide: a pass costs one
  // chat.history per conversation among them, not one per message.
  std::size_t limit = 200;
};

// One pass: for each unanswered send, the session's history (one chat.history per conversation)
// and, when it holds the finished reply, the reply stored. The same history gives the replies of
// turns the gateway resumed after a restart (a restart leaves the send it cut off unanswered, so
// its conversation is among those read): each is stored as an assistant message of its own, with
// the reply's entry id as gateway_entry_id and no idempotency key, once however many passes see
// it; the gateway's own "[System]" user message is not stored. Never fails; problems are logged.
boost::asio::awaitable<void> recover_missed_replies(ConversationStore store, SyncRequest request,
                                                    MissedReplyOptions options = {});

}  // namespace vel::conversation
