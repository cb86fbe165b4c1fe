#pragma once

// Switching the model of one gateway session: the chat command "/model <provider/model>" sent
// to that session over the live connection, its run followed to its end, and the session read
// back so that a switch the gateway did not make is never reported as done.
//
//   auto r = co_await chat::switch_session_model(client, "agent:main:abc", "velmora/glm-5.1");

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/core_client/core_client.hpp"

namespace vel::chat {

struct ModelSwitchOptions {
  std::chrono::milliseconds wait{10'000};   // for the run's end, counted once from the send
  std::chrono::milliseconds slice{2'000};   // one quiet spell before we look at the connection
};

// Internal "invalid session key for model switch" for a key that is blank after trimming, longer
// than 512 characters, or holds a control character (U+0000–U+001F, U+007F–U+009F).
VoidResult validate_session_key(std::string_view key);
// Internal "invalid provider/model reference for model switch" for a reference without "/",
// with nothing before or after the first "/", longer than 512 characters, or holding white
// space or a control character. Only the first "/" splits: "a/b/c" is provider "a", model "b/c".
VoidResult validate_model_ref(std::string_view ref);

// The reference a sessions.describe reply shows for its session: `modelOverride` when the
// session has that key, else `model`; `providerOverride` when it has that key, else
// `modelProvider` (a key that is present counts even when its value is not text). A model that
// contains "/" stands alone; otherwise "<provider>/<model>" when there is a provider. None
// when there is no model text.
std::optional<std::string> described_model_ref(const nlohmann::json& describe_reply);

// The text of a chat message: its "text" content items joined, or the message itself when it is
// a string. Empty when there is none.
std::string chat_message_text(const nlohmann::json& message);

// The text of an "error" event: the `error` member of its message when that is text, else the
// message's `message` member when that is text, else the gateway's top-level `errorMessage`,
// else "model switch command failed".
std::string model_switch_error_text(const nlohmann::json& message, const std::optional<std::string>& error_message);

// Null on success. Failures: the validation errors above; those of ensure_ready and chat.send;
// Backend 500 with the gateway's text when the run ends "error", or when it ends "final" but
// the session does not show the requested model; Cancelled for "aborted"; BackendUnreachable
// "model switch command ended without a terminal event" when the connection closes first;
// after the wait, chat.abort and a read-back: the abort's or the describe's error, or
// BackendUnreachable "timed out waiting for the model switch command" unless the session shows
// the requested model.
boost::asio::awaitable<VoidResult> switch_session_model(CoreClient client, std::string session_key,
                                                        std::string model_ref, ModelSwitchOptions opts = {});

}  // namespace vel::chat
