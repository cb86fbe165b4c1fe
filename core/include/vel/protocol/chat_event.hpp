#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"

// What the client takes out of the gateway's chat traffic and hands to the page.
namespace vel::protocol {

// One step of a chat run. `Delta` brings more text; the other three end the run.
enum class ChatEventState { Delta, Final, Error, Aborted };

// "delta", "final", "error" or "aborted".
std::string_view to_string(ChatEventState s);
constexpr bool is_terminal(ChatEventState s) { return s != ChatEventState::Delta; }

// The payload of a gateway "chat" event.
struct ChatEvent {
  std::string run_id;
  std::string session_key;
  ChatEventState state = ChatEventState::Delta;
  std::string delta_text;     // empty when the gateway sent none
  nlohmann::json message;     // any JSON value; null when absent
  nlohmann::json usage;       // any JSON value; null when absent
  std::uint64_t seq = 0;
  // Two keys of the gateway's that we keep beyond the seven above:
  // `replace` — on a delta, `delta_text` replaces the text so far instead of extending it;
  bool replace = false;
  // `errorMessage` — the gateway's reason for an error event, so the page can show it.
  std::optional<std::string> error_message;

  // The payload of "chat:event" for the page: runId, sessionKey, state, deltaText, message,
  // usage, seq — all seven always, in this order — then `replace` (only when true) and
  // `errorMessage` (only when there is one). Reading it back gives the same event.
  nlohmann::ordered_json to_json() const;

  bool operator==(const ChatEvent&) const = default;
};

// A "chat" event with state "status": a progress note of a run (its `phase`, such as a tool
// call), with no text of the reply. It is recognised so that it can be dropped quietly; it is
// never forwarded to the page.
struct ChatStatus {
  std::string run_id;
  std::string session_key;
  std::string phase;  // empty when absent or not a string

  bool operator==(const ChatStatus&) const = default;
};

using ChatPayload = std::variant<ChatEvent, ChatStatus>;

// Reads the payload of a "chat" event (taken by value: strings and values are moved out).
// The object form matches keys by exact name and ignores keys it does not know; the array
// form holds runId, sessionKey and state followed by up to four of the other fields in order.
// `replace` counts only when it is `true`, and `errorMessage` only when it is a string, so
// these two never make an event unreadable. The error is Internal "json: …" (for the log).
Result<ChatPayload> chat_payload_from_json(nlohmann::json payload);

// Reasoning text of a run, built by the connection worker from the gateway's "agent" events.
struct ThinkingEvent {
  std::string run_id;
  std::string session_key;
  std::string text;  // never empty

  // The payload of "chat:thinking": run_id, session_key, text, in this order.
  nlohmann::ordered_json to_json() const;

  bool operator==(const ThinkingEvent&) const = default;
};

std::ostream& operator<<(std::ostream& os, ChatEventState s);
std::ostream& operator<<(std::ostream& os, const ChatEvent& e);
std::ostream& operator<<(std::ostream& os, const ChatStatus& s);
std::ostream& operator<<(std::ostream& os, const ChatPayload& p);
std::ostream& operator<<(std::ostream& os, const ThinkingEvent& e);

}  // namespace vel::protocol
