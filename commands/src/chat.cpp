// The chat commands: send a message (and forward its run's events to the page), stop a run,
// and fill in the gateway's entry ids of a conversation's stored messages.

#include <array>
#include <type_traits>

#include "families.hpp"
#include "vel/async/spawn.hpp"
#include "vel/chat/chat_cancel.hpp"
#include "vel/chat/chat_send.hpp"
#include "vel/client/log.hpp"
#include "vel/commands/args.hpp"
#include "vel/connection/manager.hpp"
#include "vel/conversation/history_limits.hpp"
#include "vel/conversation/identity.hpp"
#include "vel/protocol/session_key.hpp"

namespace vel::commands {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

constexpr std::string_view kTarget = "vel_core_commands::commands::chat";

std::expected<std::vector<Json>, vel::json::JsonError> read_items(const Json& v) {
  if (!v.is_array()) return std::unexpected(vel::json::invalid_type(v, "a sequence"));
  return std::vector<Json>(v.begin(), v.end());
}

std::expected<bool, vel::json::JsonError> read_bool(const Json& v) {
  if (!v.is_boolean()) return std::unexpected(vel::json::invalid_type(v, "a boolean"));
  return v.get<bool>();
}

// Emits one channel's events to the page until the chat run lets go of it.
template <class Event>
asio::awaitable<void> forward_channel(std::shared_ptr<EventSink> sink, std::string conversation_id,
                                      std::shared_ptr<async::ChannelReceiver<Event>> rx, std::string_view name,
                                      std::string_view failure) {
  auto log = log::get(kTarget);
  while (auto event = co_await rx->recv()) {
    event->session_key = conversation_id;  // the page knows the conversation by its own id
    // A delta's message holds the whole reply so far; the page reads only deltaText then, and
    // sending the rest would cost the square of the reply's length across the bridge.
    if constexpr (std::is_same_v<Event, chat::ChatEvent>)
      if (event->state == protocol::ChatEventState::Delta) event->message = nullptr;
    if (!sink) continue;
    // send() waits for room in the page's queue without holding a runtime thread; while it
    // waits, the run's channel fills and the run sees the stall.
    auto sending = sink->send(std::string(name), event->to_json());
    if (auto emitted = co_await std::move(sending); !emitted)
      log->warn("{} error={}", failure, emitted.error().display());
  }
}

// Starts the forwarding of a run's chat and reasoning events to the page; it ends by itself
// once the chat run has ended and both channels are drained.
void forward_chat_events(const asio::any_io_executor& ex, std::shared_ptr<EventSink> sink,
                         const std::string& conversation_id, chat::HostReceivers receivers) {
  auto chat_rx = std::make_shared<async::ChannelReceiver<chat::ChatEvent>>(std::move(receivers.chat));
  auto thinking_rx = std::make_shared<async::ChannelReceiver<chat::ThinkingEvent>>(std::move(receivers.thinking));
  async::spawn_logged(ex, "chat event forwarder", [sink, conversation_id, chat_rx]() {
    return forward_channel(sink, conversation_id, chat_rx, "chat:event", "chat:event emit failed; UI may miss this delta");
  });
  async::spawn_logged(ex, "chat thinking forwarder", [sink, conversation_id, thinking_rx]() {
    return forward_channel(sink, conversation_id, thinking_rx, "chat:thinking",
                           "chat:thinking emit failed; UI may miss reasoning");
  });
}

asio::awaitable<CommandResult> send_chat(CommandContext ctx, Json payload) {
  auto args = ctx.args(payload);
  chat::SendMessageRequest req;
  auto conversation_id = args.text("conversationId");
  if (!conversation_id) co_return std::unexpected(conversation_id.error());
  auto message = args.text("message");
  if (!message) co_return std::unexpected(message.error());
  auto attachments = args.optional_record("attachments", read_items);
  if (!attachments) co_return std::unexpected(attachments.error());
  auto agent_id = args.optional_text("agentId");
  if (!agent_id) co_return std::unexpected(agent_id.error());
  auto thinking = args.optional_record("thinking", read_bool);
  if (!thinking) co_return std::unexpected(thinking.error());
  auto effort = args.optional_text("effort");
  if (!effort) co_return std::unexpected(effort.error());
  auto gateway_message = args.optional_text("gatewayMessage");
  if (!gateway_message) co_return std::unexpected(gateway_message.error());

  req.conversation_id = *conversation_id;
  req.message = std::move(*message);
  req.attachments = attachments->value_or(std::vector<Json>());
  req.agent_id = std::move(*agent_id);
  req.thinking = thinking->value_or(false);
  req.effort = std::move(*effort);
  req.gateway_message = std::move(*gateway_message);

  auto outcome = co_await chat::send_message(ctx.client, std::move(req));
  if (!outcome) co_return std::unexpected(CommandError(std::move(outcome.error())));
  auto ex = outcome->events.executor;  // the run's own strand
  forward_chat_events(ex, ctx.events, *conversation_id, std::move(outcome->events));
  co_return outcome->started.to_json();
}

asio::awaitable<CommandResult> cancel_chat(CommandContext ctx, Json payload) {
  auto args = ctx.args(payload);
  auto run_id = args.text("runId");
  if (!run_id) co_return std::unexpected(run_id.error());
  auto cancelled = co_await chat::cancel_chat(ctx.client, *run_id);
  if (!cancelled) co_return std::unexpected(CommandError(std::move(cancelled.error())));
  co_return nlohmann::ordered_json(nullptr);
}

// Fills the gateway entry ids of the conversation's messages from the gateway's history. Only
// its argument can fail: everything after is logged and answered with null.
asio::awaitable<CommandResult> backfill_conversation_identity(CommandContext ctx, Json payload) {
  auto args = ctx.args(payload);
  auto conversation_id = args.text("conversationId");
  if (!conversation_id) co_return std::unexpected(conversation_id.error());
  auto log = log::get("vel_core");
  const std::string key = protocol::agent_session_key(*conversation_id, std::nullopt);
  co_await chat::rehydrate_conversation(ctx.client, *conversation_id, key);
  auto conn = co_await connection::ensure_ready(ctx.client);
  if (!conn) {
    log->debug("identity backfill skipped: no gateway error={}", conn.error().display());
    co_return nlohmann::ordered_json(nullptr);
  }
  Json params{{"sessionKey", key}, {"limit", conversation::kIdentityBackfillHistoryLimit}};
  auto history = co_await protocol::connection_request(*conn, "chat.history", std::move(params));
  if (!history) {
    log->debug("identity backfill history unavailable error={}", history.error().display());
    co_return nlohmann::ordered_json(nullptr);
  }
  auto entries = conversation::history_entries(*history);
  co_await conversation::apply_history_identities(ctx.client->store, *conversation_id, std::move(entries));
  co_return nlohmann::ordered_json(nullptr);
}

constexpr std::array kChatCommands{
    Command{"send_chat", &send_chat},
    Command{"cancel_chat", &cancel_chat},
    Command{"backfill_conversation_identity", &backfill_conversation_identity},
};

}  // namespace

std::span<const Command> chat_commands() { return kChatCommands; }

}  // namespace vel::commands
