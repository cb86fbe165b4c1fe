// Sending a chat message: the session's thinking level, the user message stored, chat.send with
// its two retries, and the chat run that follows the reply.
//
// The user message is stored before chat.send goes out, not after: once the gateway has taken
// the message it runs the turn whatever we do, so from there on nothing may fail. A store that
// cannot take the message (conversation gone, database read-only or full) then fails the send
// before the gateway sees anything. When the gateway does not take the message, or answers it
// as a "/stop", the stored message is removed again.

#include <algorithm>

#include <boost/asio/this_coro.hpp>

#include "vel/async/spawn.hpp"
#include "vel/chat/chat_send.hpp"
#include "vel/chat/session_release.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/client/time.hpp"
#include "vel/client/uuid.hpp"
#include "vel/connection/manager.hpp"
#include "vel/conversation/identity.hpp"
#include "vel/conversation/messages.hpp"
#include "vel/gateway/config/state_dir.hpp"
#include "vel/protocol/session_key.hpp"
#include "vel/transcript/rehydrate.hpp"

namespace vel::chat {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;


// A refusal that is about the per-request thinking level (so a resend without it may pass).
bool refuses_thinking(const CoreError& e) {
  // The gateway has no code of its own for it: its words decide.
  std::string text;
  if (const auto* refused = e.request_refusal())
    text = ascii_lower(refused->text());
  else if (const auto* backend = e.get<CoreError::Backend>())
    text = ascii_lower(backend->message);
  else if (const auto* internal = e.get<CoreError::Internal>())
    text = ascii_lower(internal->text);
  else
    return false;
  const bool about_thinking = text.find("thinking") != std::string::npos || text.find("reasoning") != std::string::npos;
  if (!about_thinking) return false;
  for (std::string_view word : {"unsupported", "not support", "invalid", "unknown", "must be", "not allowed",
                                "not a valid"})
    if (text.find(word) != std::string::npos) return true;
  return false;
}

// Sets the session's thinking level over an admin connection; failures are only logged.
asio::awaitable<void> patch_thinking_level(CoreClient client, std::string_view session_key, std::string_view effort) {
  auto log = log::core();
  const Json level = thinking_level_for_effort(effort);
  auto admin = co_await connection::admin_connection(client);
  if (!admin) {
    log->warn("session thinking patch skipped (no admin connection): {}", admin.error().display());
    co_return;
  }
  Json params{{"key", std::string(session_key)}, {"thinkingLevel", level}};
  auto patched = co_await protocol::connection_request(*admin, "sessions.patch", std::move(params));
  if (!patched)
    log->warn("session thinking patch rejected; falling back to agent default: {} level={}",
              patched.error().display(), level.is_string() ? level.get<std::string>() : std::string("auto"));
}

// Drops the cached connection (leaving the slot empty), so the next ensure_ready makes a new one.
asio::awaitable<void> drop_cached_connection(CoreClient client) {
  auto slot = co_await client->connection.lock();
  slot->conn.reset();
  slot->admin = false;
}

asio::awaitable<void> register_run(CoreClient client, std::string run_id, std::shared_ptr<RunContext> run) {
  auto runs = co_await client->active_runs.lock();
  if (runs->size() >= kRunSweepThreshold)
    std::erase_if(*runs, [](const auto& entry) { return entry.second->finished.load(); });
  (*runs)[std::move(run_id)] = std::move(run);
}

// One attempt and its connection's subscriptions, taken before the request goes out: the
// reasoning, and the session's chat events of every run (a queued send's turn comes under a run
// id of the gateway's own: see chat_run.cpp).
struct Attempt {
  Attempt(std::shared_ptr<GatewayConnection> c, const std::string& session_key)
      : conn(std::move(c)), thinking(conn->subscribe_thinking()), session(conn->subscribe_chat()) {
    session.only_session(session_key);
  }
  std::shared_ptr<GatewayConnection> conn;
  async::BroadcastReceiver<ThinkingEvent> thinking;
  protocol::ChatSubscription session;
};

// chat.send, and at most one retry: without the thinking level when the gateway refused it, or
// on a fresh connection when the first was lost (`attempt` then holds the new connection).
asio::awaitable<Result<ChatSendReply>> send_with_retry(CoreClient client, Attempt& attempt,
                                                       const ChatSendParams& params) {
  auto log = log::core();
  auto sent = co_await request_chat_send(attempt.conn, params);
  if (!sent && refuses_thinking(sent.error()) && params.thinking) {
    log->warn("chat.send thinking rejected; retrying without per-request thinking error={}", sent.error().display());
    ChatSendParams without = params;
    without.thinking.reset();
    sent = co_await request_chat_send(attempt.conn, std::move(without));
  } else if (!sent && sent.error().is<CoreError::BackendUnreachable>()) {
    log->warn("chat.send unreachable; healing local gateway and retrying once msg={}", sent.error().display());
    co_await drop_cached_connection(client);
    auto healed = co_await connection::ensure_ready(client);
    if (!healed) co_return fail(healed.error());
    // The run lives on the new connection: its reasoning and history come from there too.
    attempt = Attempt(*healed, params.session_key);
    sent = co_await request_chat_send(attempt.conn, params);
  }
  co_return sent;
}

// Takes back a user message stored for a send that started no run.
asio::awaitable<void> unstore_user_message(CoreClient client, const conversation::Message& user) {
  auto removed = co_await conversation::remove_message(client->store, user.conversation_id, user.id);
  if (!removed)
    log::core()->warn("failed to remove the user message of a send that started no run error={} conv={}",
                            removed.error().display(), user.conversation_id);
}

}  // namespace

asio::awaitable<void> rehydrate_conversation(CoreClient client, std::string_view conversation_id,
                                             std::string_view session_key) {
  const std::string conversation(conversation_id);
  const std::string key(session_key);
  const bool local = co_await connection::is_local_gateway(client);
  if (!local) co_return;
  auto state_dir = gateway::openclaw_state_dir();
  if (!state_dir) co_return;
  // Named first: its default options argument must not live across the co_await (g++ 12).
  auto rehydration = transcript::rehydrate_conversation(client->store, *state_dir, conversation, key);
  co_await std::move(rehydration);
}

Json ChatSendParams::to_json() const {
  Json p{{"sessionKey", session_key}, {"message", message}};
  if (idempotency_key) p["idempotencyKey"] = *idempotency_key;
  if (!attachments.empty()) p["attachments"] = attachments;
  if (thinking) p["thinking"] = *thinking;
  if (timeout_ms) p["timeoutMs"] = *timeout_ms;
  return p;
}

std::vector<Json> attachment_content_items(const std::vector<Json>& items) {
  std::vector<Json> kept;
  for (const Json& item : items) {
    if (!item.is_object()) continue;
    auto content = item.find("content");
    if (content != item.end() && content->is_string() && !content->get_ref<const std::string&>().empty())
      kept.push_back(item);
  }
  return kept;
}

std::optional<std::string> thinking_for_effort(const std::optional<std::string>& effort) {
  if (!effort) return std::nullopt;
  const std::string_view t = trim(*effort);
  if (t.empty() || t == "default") return std::nullopt;
  // The gateway's own word for no reasoning is "off"; it ignores levels it does not know.
  return std::string(t);
}

Json thinking_level_for_effort(std::string_view effort) {
  const std::string_view t = trim(effort);
  if (t.empty() || t == "default") return nullptr;
  return std::string(t);
}

nlohmann::ordered_json SendMessageStarted::to_json() const {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["run_id"] = run_id;
  o["user_message"] = conversation::to_json(user_message);
  return o;
}

std::string new_run_key(const std::function<std::string()>& draw) {
  // Bounded only against a source that yields nothing else: a random one draws a masked key
  // twice in a row once in 65,536 sends.
  constexpr int kDraws = 64;
  std::string key = draw();
  for (int i = 1; i < kDraws && conversation::gateway_masks_key(key); ++i) key = draw();
  return key;
}

std::string new_run_key() { return new_run_key(new_uuid_v4); }

asio::awaitable<Result<ChatSendReply>> request_chat_send(std::shared_ptr<GatewayConnection> conn,
                                                         ChatSendParams params) {
  if (!params.idempotency_key) params.idempotency_key = new_run_key();
  RunEvents events{conn->subscribe_chat(), "", conn, false};
  Json wire = params.to_json();
  auto reply = co_await protocol::connection_request(conn, "chat.send", std::move(wire));
  if (!reply) co_return fail(reply.error());
  auto result = parse_send_result(*reply);
  if (!result) co_return fail(result.error());
  events.run_id = result->run_id;
  events.rx.only_run(events.run_id);
  co_return ChatSendReply{std::move(*result), std::move(events)};
}

asio::awaitable<Result<SendMessageOutcome>> send_message(CoreClient client, SendMessageRequest req) {
  auto log = log::core();
  const std::string session_key = protocol::agent_session_key(req.conversation_id, req.agent_id);
  // Not while the gateway still holds the conversation's run: it would take the message as a
  // follow-up of that run (session_release.hpp). Before the transcript is looked at (writing it
  // under a running turn ends that turn in an error: "session file changed while embedded prompt
  // lock was released"), and before the message is stored, so that it is stored after the reply
  // it waited for, as the gateway's transcript has them.
  co_await wait_for_session_release(client, req.conversation_id, session_key);
  co_await rehydrate_conversation(client, req.conversation_id, session_key);

  auto ready = co_await connection::ensure_ready(client);
  if (!ready) co_return fail(ready.error());
  if (req.effort) co_await patch_thinking_level(client, session_key, *req.effort);

  Attempt attempt(*ready, session_key);
  ChatSendParams params{
      .session_key = session_key,
      .message = req.gateway_message ? *req.gateway_message : req.message,
      .idempotency_key = new_run_key(),
      .attachments = attachment_content_items(req.attachments),
      .thinking = thinking_for_effort(req.effort),
  };

  const std::string idempotency_key = *params.idempotency_key;
  conversation::Message user{
      .id = new_uuid_v4(),
      .conversation_id = req.conversation_id,
      .role = conversation::MessageRole::User,
      .content = req.message,
      .attachments = {},
      .idempotency_key = idempotency_key,
      .created_at_ms = now_ms(),
  };
  for (Json& item : req.attachments) user.attachments.push_back(nlohmann::ordered_json(std::move(item)));
  auto stored = co_await conversation::insert_next_message(client->store, user);
  if (!stored) co_return fail(stored.error());

  auto sent = co_await send_with_retry(client, attempt, params);
  if (!sent || sent->result.stop) co_await unstore_user_message(client, *stored);
  if (!sent) co_return fail(sent.error());

  // The run, its reasoning reader and the page's forwarders live on the connection's strand:
  // each event then goes from the socket to the page as pushes onto one queue.
  asio::any_io_executor ex = attempt.conn->executor();
  if (sent->result.stop) ex = co_await asio::this_coro::executor;
  auto [chat_tx, chat_rx] = async::make_channel<ChatEvent>(ex, kHostChannelCapacity);
  auto [thinking_tx, thinking_rx] = async::make_channel<ThinkingEvent>(ex, kHostChannelCapacity);

  if (sent->result.stop) {
    // "/stop" typed as a message: the gateway stopped the session's runs and started none.
    // Nothing to follow and nothing to keep; the channels close at once.
    log->info("chat.send answered as a stop; no run started conv={}", req.conversation_id);
    co_return SendMessageOutcome{SendMessageStarted{"", std::move(user)},
                                 HostReceivers{std::move(chat_rx), std::move(thinking_rx), ex}};
  }

  const std::string run_id = sent->result.run_id;
  auto run = std::make_shared<RunContext>(req.conversation_id, session_key, idempotency_key);
  run->connection = attempt.conn;
  co_await register_run(client, run_id, run);

  auto input = std::make_shared<ChatRunInput>(ChatRunInput{
      .conn = attempt.conn,
      .conversation_id = req.conversation_id,
      .session_key = session_key,
      .run_id = run_id,
      .events = std::move(sent->events),
      .thinking_rx = std::move(attempt.thinking),
      .session_events = std::move(attempt.session),
      .host_chat = std::move(chat_tx),
      .host_thinking = std::move(thinking_tx),
      .run = run,
      .want_reasoning = req.thinking,
  });
  async::spawn_logged(ex, "chat run", [client, input]() { return chat_run(client, input); });

  co_return SendMessageOutcome{SendMessageStarted{run_id, std::move(*stored)},
                               HostReceivers{std::move(chat_rx), std::move(thinking_rx), ex}};
}

}  // namespace vel::chat
