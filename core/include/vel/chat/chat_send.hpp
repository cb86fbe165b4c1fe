#pragma once

// Sending a message to an agent: send_message stores it and sends it, and starts the chat run
// (chat_run.hpp) that follows the reply. request_chat_send is the gateway's chat.send request
// alone, on one connection.
//
//   auto sent = co_await chat::send_message(client, request);   // the run is on its way
//   forward_chat_events(sink, conversation_id, std::move(sent->events));

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/chat/chat_run.hpp"
#include "vel/chat/replies.hpp"
#include "vel/conversation/records.hpp"
#include "vel/core_client/core_client.hpp"
#include "vel/protocol/gateway_connection.hpp"

namespace vel::chat {

// At this many runs in the map, finished ones are swept before a new one goes in.
inline constexpr std::size_t kRunSweepThreshold = 128;

// The params of chat.send.
struct ChatSendParams {
  std::string session_key;
  std::string message;
  std::optional<std::string> idempotency_key;  // filled with a new_run_key() when absent
  std::vector<nlohmann::json> attachments;     // sent only when not empty
  std::optional<std::string> thinking;
  std::optional<std::uint32_t> timeout_ms;

  nlohmann::json to_json() const;
};

// The gateway's answer to chat.send, and the run's events from before it went out.
struct ChatSendReply {
  SendResult result;
  RunEvents events;
};

// Subscribes to the chat events, sends chat.send, reads the reply. Fills an absent
// idempotency key (new_run_key). Internal "chat.send bad payload: …" for a reply that cannot be read.
boost::asio::awaitable<Result<ChatSendReply>> request_chat_send(std::shared_ptr<GatewayConnection> conn,
                                                                ChatSendParams params);

// A fresh idempotency key for a send (the id of its run): a UUID from `draw`, drawn again while
// the gateway would mask it in its transcript (conversation::gateway_masks_key, one draw in 256),
// so that whatever reads the session's history later finds the run under the key as sent. Keys
// sent before this are still found: every reader of stored keys compares them masked too.
std::string new_run_key(const std::function<std::string()>& draw);
std::string new_run_key();  // from new_uuid_v4

// The attachment items the gateway takes: objects with a non-empty string "content".
std::vector<nlohmann::json> attachment_content_items(const std::vector<nlohmann::json>& items);

// `thinking` of chat.send for an effort: none for absent, blank and "default"; else trimmed.
std::optional<std::string> thinking_for_effort(const std::optional<std::string>& effort);
// thinkingLevel of sessions.patch for a given effort: null for blank and "default".
nlohmann::json thinking_level_for_effort(std::string_view effort);

struct SendMessageRequest {
  std::string conversation_id;
  std::string message;
  std::vector<nlohmann::json> attachments;
  std::optional<std::string> agent_id;
  bool thinking = false;
  std::optional<std::string> effort;
  std::optional<std::string> gateway_message;
};

struct SendMessageStarted {
  std::string run_id;
  conversation::Message user_message;

  nlohmann::ordered_json to_json() const;  // {"run_id", "user_message"}
};

struct SendMessageOutcome {
  SendMessageStarted started;
  HostReceivers events;
};

// On the local gateway, makes sure the session's transcript holds the stored conversation
// (see transcript/rehydrate.hpp); elsewhere nothing. Never fails.
boost::asio::awaitable<void> rehydrate_conversation(CoreClient client, std::string_view conversation_id,
                                                    std::string_view session_key);

// Sends one message (see chat_send.cpp for the steps): the user message is stored before the
// gateway gets the message (and removed again when it does not take it, or answers a stop), so
// that nothing can fail once a run has started; the run is then registered and followed by a
// chat run.
boost::asio::awaitable<Result<SendMessageOutcome>> send_message(CoreClient client, SendMessageRequest request);

}  // namespace vel::chat
