// Following one chat run: its events to the page (within 5 s each), its end into the run's
// context, its reply (and reasoning) into the store.

#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "vel/async/timeout.hpp"
#include "vel/chat/chat.hpp"
#include "vel/client/log.hpp"
#include "vel/client/time.hpp"
#include "vel/client/uuid.hpp"
#include "vel/conversation/identity.hpp"
#include "vel/conversation/messages.hpp"

namespace vel::chat {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using protocol::ChatEventState;

constexpr std::string_view kTarget = "vel_core";
constexpr std::string_view kChatTarget = "vel_core::protocol::methods::chat";

// The latest reasoning text of the run, written by the thinking reader and read at the end.
struct Reasoning {
  std::mutex mu;
  std::optional<std::string> text;
  std::atomic<bool> stop{false};  // the run is over: the reader leaves

  void set(std::string t) {
    std::lock_guard lock(mu);
    text = std::move(t);
  }
  std::optional<std::string> get() {
    std::lock_guard lock(mu);
    return text;
  }
};

// The thinking source: keeps the run's latest reasoning and offers each event to the page
// without waiting (a full channel drops it).
asio::awaitable<void> read_reasoning(std::shared_ptr<ChatRunInput> in, std::shared_ptr<Reasoning> reasoning,
                                     std::chrono::milliseconds poll) {
  while (!reasoning->stop.load()) {
    auto r = co_await in->thinking_rx.recv_for(poll);
    if (r) {
      if (r->run_id != in->run_id) continue;
      reasoning->set(r->text);
      (void)in->host_thinking.try_send(std::move(*r));
      continue;
    }
    if (r.error().kind == async::BroadcastError::closed) co_return;  // the connection is gone
    // lagged or timed out: go on
  }
}

// The text of a whole-message event: the "text" items of its content, joined.
std::string message_text(const json& message) {
  std::string text;
  if (!message.is_object()) return text;
  auto content = message.find("content");
  if (content == message.end() || !content->is_array()) return text;
  for (const json& item : *content)
    if (item.is_object() && item.value("type", "") == "text" && item.contains("text") && item["text"].is_string())
      text += item["text"].get<std::string>();
  return text;
}

asio::awaitable<void> record_end(RunContext& run, ChatEventState state) {
  run.finished.store(true);
  {
    auto guard = co_await run.state.lock();
    if (!*guard) *guard = state;  // the first end counts
  }
  run.state_changed.notify_waiters();
}

// Stores the reply of a run that ended "final".
asio::awaitable<void> store_reply(CoreClient client, const ChatRunInput& in, std::string content,
                                  std::optional<std::string> reasoning) {
  auto top = co_await conversation::max_seq(client->store, in.conversation_id);
  const std::int64_t seq = top ? std::max<std::int64_t>(*top, 0) : 0;
  conversation::Message reply{
      .id = new_uuid_v4(),
      .conversation_id = in.conversation_id,
      .role = conversation::MessageRole::Assistant,
      .content = std::move(content),
      .thinking = reasoning && !reasoning->empty() ? std::move(reasoning) : std::nullopt,
      .idempotency_key = in.run->idempotency_key,
      .created_at_ms = now_ms(),
      .seq = static_cast<std::uint64_t>(seq) + 1,
  };
  const std::string id = reply.id;
  auto stored = co_await conversation::insert_message(client->store, std::move(reply));
  if (!stored) {
    log::get(kTarget)->warn("failed to persist final assistant message error={} conv={}", stored.error().display(),
                            in.conversation_id);
    co_return;
  }
  auto guard = co_await in.run->stored_reply_id.lock();
  *guard = id;
}

}  // namespace

std::string reasoning_from_history(const json& history) {
  if (!history.is_object()) return {};
  auto messages = history.find("messages");
  if (messages == history.end() || !messages->is_array()) return {};
  for (auto it = messages->rbegin(); it != messages->rend(); ++it) {
    if (!it->is_object() || it->value("role", json()) != "assistant") continue;
    std::string joined;
    auto content = it->find("content");
    if (content != it->end() && content->is_array()) {
      for (const json& item : *content) {
        if (!item.is_object() || item.value("type", json()) != "thinking") continue;
        auto thinking = item.find("thinking");
        if (thinking == item.end() || !thinking->is_string()) continue;
        if (!joined.empty()) joined += "\n\n";
        joined += thinking->get<std::string>();
      }
    }
    return joined;
  }
  return {};
}

asio::awaitable<std::optional<ChatEvent>> next_run_event(RunEvents& ev, const ChatTimings& timings) {
  auto log = log::get(kChatTarget);
  for (;;) {
    if (ev.done) co_return std::nullopt;
    if (ev.lag_deadline && std::chrono::steady_clock::now() >= *ev.lag_deadline) {
      log->warn("no event for this run since broadcast lag; assuming terminal was dropped run={}", ev.run_id);
      ev.done = true;
      co_return std::nullopt;
    }
    auto r = co_await ev.rx.recv_for(timings.event_wait);
    if (r) {
      if (r->run_id != ev.run_id) continue;
      ev.lag_deadline.reset();
      if (protocol::is_terminal(r->state)) ev.done = true;  // a second end of the run is never read
      co_return std::move(*r);
    }
    switch (r.error().kind) {
      case async::BroadcastError::lagged:
        log->warn("chat broadcast lagged; events lost run={} dropped={}", ev.run_id, r.error().lost);
        if (!ev.lag_deadline) ev.lag_deadline = std::chrono::steady_clock::now() + timings.lag_grace;
        break;
      case async::BroadcastError::closed:
        co_return std::nullopt;
      default:  // nothing within the wait
        if (ev.conn->is_closed()) co_return std::nullopt;
        break;
    }
  }
}

asio::awaitable<std::optional<json>> chat_history(std::shared_ptr<GatewayConnection> conn,
                                                  std::string_view session_key) {
  json params{{"sessionKey", std::string(session_key)}, {"limit", 8}};
  auto reply = co_await protocol::connection_request(std::move(conn), "chat.history", std::move(params));
  if (!reply) co_return std::nullopt;
  co_return std::move(*reply);
}

asio::awaitable<void> chat_run(CoreClient client, std::shared_ptr<ChatRunInput> in) {
  auto log = log::get(kTarget);
  const ChatTimings timings = client->chat_timings;
  auto reasoning = std::make_shared<Reasoning>();
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(ex, [in, reasoning, poll = timings.thinking_poll]() { return read_reasoning(in, reasoning, poll); },
                 asio::detached);

  std::string text;
  bool forwarding = true;
  bool end_seen = false;
  for (;;) {
    auto next = co_await next_run_event(in->events, timings);
    if (!next) break;
    ChatEvent event = std::move(*next);
    std::optional<json> history;

    if (protocol::is_terminal(event.state)) {
      end_seen = true;
      co_await record_end(*in->run, event.state);
    }
    if (event.state == ChatEventState::Final && in->want_reasoning) {
      history = co_await chat_history(in->conn, in->session_key);
      if (!history) {
        co_await async::sleep_for(timings.history_retry);
        history = co_await chat_history(in->conn, in->session_key);
      }
      if (history) {
        std::string joined = reasoning_from_history(*history);
        if (!joined.empty()) {
          reasoning->set(joined);
          (void)in->host_thinking.try_send(ThinkingEvent{in->run_id, in->conversation_id, std::move(joined)});
        }
      }
    }

    if (!event.delta_text.empty()) {
      if (event.replace) {
        text = event.delta_text;  // the gateway rewrote the text so far
      } else {
        text += event.delta_text;
      }
    } else if (std::string whole = message_text(event.message); !whole.empty()) {
      std::string delta;
      if (whole.starts_with(text)) {
        delta = whole.substr(text.size());
      } else {
        text.clear();
        delta = whole;
        event.replace = true;  // the page restarts its text as we do
      }
      text += delta;
      event.delta_text = std::move(delta);
    }

    if (forwarding) {
      // Straight in when the channel has room (the usual case); only a full channel waits, and
      // then at most the hand-over limit.
      async::SendResult handed = in->host_chat.try_send(event);
      if (!handed && handed.error() == async::SendError::full)
        handed = co_await in->host_chat.send_for(event, timings.host_send);
      if (!handed && handed.error() == async::SendError::timed_out) {
        log->warn("host event receiver stalled >5s; draining without forwarding conv={}", in->conversation_id);
        forwarding = false;
      }
    }

    if (event.state == ChatEventState::Final && !text.empty() && !in->run->stopped.load()) {
      std::optional<std::string> kept = reasoning->get();
      co_await store_reply(client, *in, text, std::move(kept));
    }
    if (history) {
      auto entries = conversation::history_entries(*history);
      co_await conversation::apply_history_identities(client->store, in->conversation_id, std::move(entries));
    }
  }

  reasoning->stop.store(true);
  if (!end_seen) {
    co_await record_end(*in->run, ChatEventState::Error);
    log->warn("chat stream closed without a terminal event; synthesizing error run={} conv={}", in->run_id,
              in->conversation_id);
    ChatEvent synthesized;
    synthesized.run_id = in->run_id;
    synthesized.session_key = in->conversation_id;
    synthesized.state = ChatEventState::Error;
    (void)co_await in->host_chat.send_for(std::move(synthesized), timings.host_send);
  }
  // The host channels close when the thinking reader, which sees `stop` within one poll, has let
  // go of the run's input too; that ends the forwarder.
}

}  // namespace vel::chat
