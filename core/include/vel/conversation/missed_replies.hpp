#pragma once

// Replies the gateway finished while nobody followed their run: the program was killed during
// the run (or before send_message could answer), or the connection was cut while the reply
// streamed. The gateway keeps the reply in the session's history; the user message we stored
// for the run carries the run's idempotency key and has no reply under that key. The sync
// worker looks for such messages on each pass and stores the reply from the history.
//
// A reply is stored at most once per run: the chat run's own store and this one both go
// through insert_reply_once, which checks for a reply under the key and inserts in one store
// operation.
//
// A send known never to get a reply is settled and no longer looked at: its run was stopped by
// the user or ended in an error or aborted (settle_send, from the chat stop and the chat run). A
// send followed by a later turn of the conversation that has ended is read once more (the gateway
// runs a session's turns one after the other, so its reply, if it has one, is in the history by
// then; a send the gateway queued gets it after the run its final seemed to end) and settled when
// that read finds none. The sends left are read with a growing interval per conversation
// (RecoveryBackoff), not on every pass: a run that is still going, or one cut off for good, would
// otherwise cost a chat.history every 15 s for a day.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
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
  // A later user message (higher seq) has had its own turn end: it has an assistant message
  // under its key after it, or is marked by settle_send itself. The gateway is done with this
  // send then, and one read tells whether it got a reply.
  bool turn_over = false;
  bool operator==(const UnansweredSend&) const = default;
};

// The newest `limit` user messages created at or after `since_ms` that carry an idempotency key,
// have no assistant message under the same key in their conversation, and are not marked by
// settle_send.
StoreOp<std::vector<UnansweredSend>> list_unanswered_sends(const ConversationStore& store, std::int64_t since_ms,
                                                           std::size_t limit);

// Marks the user message sent under `key` as settled: its run ended without a reply and never
// gets one (the user stopped it, the gateway ended it in an error or aborted it, or a later turn
// ended and the history holds no reply for it). The mark lasts while the program runs; the
// database file is not changed. A settled send is no longer looked for and takes no reply.
VoidStoreOp settle_send(const ConversationStore& store, std::string_view conversation_id, std::string_view key);

// Stores `reply` (an assistant message with an idempotency key, a gateway entry id, or both) with
// the conversation's next seq, unless the conversation already holds an assistant message under
// that key or with that entry id, or the send under that key is settled (checked in the same
// store operation: a stop settles the send before it removes what was stored). True when stored.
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

struct RecoveryBackoffOptions {
  std::chrono::milliseconds first{15'000};    // after a read that stored nothing
  std::chrono::milliseconds cap{15 * 60'000};  // the longest wait
};

// When one worker reads a conversation's history again. A conversation is read on the first pass
// that lists it; after a read that stored nothing, not before `first` has passed, and after each
// further such read twice as long as the time before, up to `cap`. A read that stored a reply, or
// a send that joined the conversation's unanswered ones since its last read, starts over at
// `first` (so a new send is read on the next pass). In memory, per worker: a new connection's
// worker reads each conversation once more, which also catches what a restart of the gateway
// finished. Not thread-safe: the worker's passes run one at a time.
class RecoveryBackoff {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RecoveryBackoff(RecoveryBackoffOptions options = {}, std::function<Clock::time_point()> now = &Clock::now)
      : options_(options), now_(std::move(now)) {}

  // Whether the conversation, with these unanswered sends, is read on this pass.
  bool due(const std::string& conversation_id, const std::vector<std::string>& keys) const;
  // A read of the conversation was made (or tried): `stored` when it stored a reply.
  void record(const std::string& conversation_id, const std::vector<std::string>& keys, bool stored);
  // Forgets the conversations not among `listed`: they have nothing unanswered left.
  void keep_only(const std::set<std::string>& listed);

 private:
  struct Entry {
    std::set<std::string> keys;  // the unanswered sends at the last read
    Clock::time_point next;      // not read before
    std::chrono::milliseconds wait{0};
  };
  RecoveryBackoffOptions options_;
  std::function<Clock::time_point()> now_;
  std::map<std::string, Entry> entries_;
};

struct MissedReplyOptions {
  std::chrono::hours look_back{24};  // user messages older than this are left alone
  // User messages looked at per pass. A send whose run was cut off with the program or the
  // connection stays in the window for its whole look-back, so it has to be wide: a read costs
  // one chat.history per conversation among them, not one per message.
  std::size_t limit = 200;
};

// One pass: for each unanswered send, the session's history (one chat.history per conversation,
// for the conversations `backoff` finds due; for all of them without one) and, when it holds the
// finished reply, the reply stored. The same history gives the replies of turns the gateway
// resumed after a restart (a restart leaves the send it cut off unanswered, so its conversation
// is among those read): each is stored as an assistant message of its own, with the reply's
// entry id as gateway_entry_id and no idempotency key, once however many passes see it; the
// gateway's own "[System]" user message is not stored. Never fails; problems are logged.
// `backoff`, when given, outlives the pass and is updated by it.
boost::asio::awaitable<void> recover_missed_replies(ConversationStore store, GatewayCall request,
                                                    MissedReplyOptions options = {},
                                                    RecoveryBackoff* backoff = nullptr);

}  // namespace vel::conversation
