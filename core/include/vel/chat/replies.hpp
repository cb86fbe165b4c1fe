#pragma once

// The readers of what the gateway answers a chat: the chat.send reply, the chat.abort reply,
// the reasoning in a chat.history reply and the text of a whole-message chat event. They read
// any JSON value without throwing: a member of an unexpected type counts as absent.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"

namespace vel::chat {

// The reply of chat.send. A "/stop" typed as a message is answered as a stop instead
// ({ok, aborted, runIds}, no runId): `stop` is then set and `run_id` empty.
struct SendResult {
  std::string run_id;
  std::string status;
  bool stop = false;
};
// Internal "chat.send bad payload: …" for a reply that is neither.
Result<SendResult> parse_send_result(const nlohmann::json& payload);

// Whether a chat.abort reply confirms the abort of `run_id`.
bool abort_confirms_run(const nlohmann::json& reply, std::string_view run_id);

// The reasoning of the last assistant entry of a chat.history reply: its thinking parts joined
// by a blank line; empty when there are none.
std::string reasoning_from_history(const nlohmann::json& history);

// Whether the newest user message of a chat.history reply is the one sent under `key` (the key
// as the gateway keeps it: conversation::idempotency_keys_equivalent).
bool newest_question_is(const nlohmann::json& history, std::string_view key);

// The text of a whole-message chat event's `message`: the strings of the "text" items of its
// `content`, joined; items of another form are skipped.
std::string message_text(const nlohmann::json& message);

}  // namespace vel::chat
