#pragma once

// Linking stored messages with the gateway's transcript entries.
//
// A stored message and its transcript entry share the idempotency key under which the message
// was sent; the entry id is known only to the gateway. We read a `chat.history` reply into
// HistoryEntry records, match them against a conversation's stored messages by that key, and
// write the entry ids we find into the messages table (gateway_entry_id). The step runs after a
// chat run and on demand (the backfill command); both callers fetch the history themselves and
// hand the entries to apply_history_identities.
//
// Once a message has a non-empty gateway_entry_id nothing here changes it, so a chat run and a
// backfill of the same conversation may overlap in any order.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/conversation/records.hpp"
#include "vel/conversation/store.hpp"

namespace vel::conversation {

// One usable element of a `chat.history` reply.
struct HistoryEntry {
  MessageRole role = MessageRole::User;  // only User or Assistant
  std::optional<std::string> entry_id;   // trimmed, never empty
  std::optional<std::string> idempotency_key;  // trimmed, never empty

  bool operator==(const HistoryEntry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const HistoryEntry& entry);

// The entries of a `chat.history` reply payload, in the reply's order (the gateway lists the
// oldest first). Elements are either bare messages or wrappers holding one under "message".
// The role is the message's "role", trimmed and ASCII-lower-cased; elements whose role is not
// user or assistant are skipped. The entry id is the first present of the element's "id", the
// message's "id", "entryId" and "__openclaw"."id" (where the gateway we ship against keeps it);
// the key is the message's "idempotencyKey", else its "__openclaw"."idempotencyKey". A value
// counts as present only when it is a string that is not blank. A payload without a
// "messages" array gives no entries.
std::vector<HistoryEntry> history_entries(const nlohmann::json& history_reply);

// The entry id of one element of a `chat.history` reply, read as history_entries reads it.
std::optional<std::string> history_entry_id(const nlohmann::json& element);

// Whether the gateway masks `key` in what it writes (its transcripts, and the history read from
// them): its redaction takes "fc-" followed by ten or more letters or digits, in any case, for
// another service's secret and writes "***" in its place. A run key (a UUID) has that shape when
// its fourth group ends in "fc" ("…-95fc-0123456789ab" is kept as "…-95***"), one key in 256;
// no other shape of the gateway's table meets a UUID.
bool gateway_masks_key(std::string_view key);

// True when `stored`, an idempotency key as the gateway wrote it, is the key `expected` we sent:
// the same text, or the gateway's mask of it. A stored key with a mask ("***") is ours when the
// text kept before it (at least 8 characters, so that runs stay apart) and after it both match.
bool same_idempotency_key(std::string_view stored, std::string_view expected);

// Whether an entry's key and a stored message's key name the same message. The gateway may
// report a user message's key with ":user" appended to the key it was sent under, or the
// reverse, so keys that differ only by that suffix are equal; and it may have masked the entry's
// key (same_idempotency_key). Byte for byte, case-sensitive; an absent or empty entry key
// matches nothing.
bool idempotency_keys_equivalent(std::optional<std::string_view> entry_key, std::string_view message_key);

// The messages, in the same order, with gateway_entry_id set where an entry matches; nothing
// else changes. A message takes part only when it has an idempotency key, no gateway_entry_id
// (an empty one counts as present) and the role user or assistant. Its match is the newest
// entry of the same role with an equivalent key; failing that, an assistant message takes the
// first assistant entry after the newest user entry with an equivalent key (the reply to that
// turn), and none when no assistant entry follows it. A match without an entry id changes
// nothing. Several messages may take the same entry.
std::vector<Message> fill_identity_from_history(std::vector<Message> messages,
                                                const std::vector<HistoryEntry>& entries);

// Reads the conversation's messages, matches them against `entries` and stores the entry ids
// found (fill_message_identity_row, one store operation per newly linked message, in sequence
// order). Never fails: an empty `entries` or a failed listing ends the step quietly; a failed
// write is logged at DEBUG ("identity fill skipped error=… msg=…") and the next message is
// tried. The arguments are copied before the first suspension, so temporaries are fine.
boost::asio::awaitable<void> apply_history_identities(const ConversationStore& store, std::string_view conversation_id,
                                                      std::vector<HistoryEntry> entries);

}  // namespace vel::conversation
