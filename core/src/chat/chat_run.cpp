// Following one chat run: its events to the page (within 5 s each), its end into the run's
// context, its reply (and reasoning) into the store.

#include <exception>
#include <mutex>
#include <optional>

#include <boost/asio/this_coro.hpp>

#include "vel/async/spawn.hpp"
#include "vel/async/timeout.hpp"
#include "vel/chat/chat_run.hpp"
#include "vel/chat/replies.hpp"
#include "vel/chat/reply_text.hpp"
#include "vel/conversation/history_limits.hpp"
#include "vel/client/log.hpp"
#include "vel/client/time.hpp"
#include "vel/client/uuid.hpp"
#include "vel/conversation/identity.hpp"
#include "vel/conversation/messages.hpp"
#include "vel/conversation/missed_replies.hpp"

namespace vel::chat {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using protocol::ChatEventState;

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

// Records how the run ended (the first end counts) and answers whether a "final" reply may be
// stored: yes, unless cancel_chat took the run as stopped before. Both are decided under the
// state lock, which cancel_chat takes to make its decision too, so the two always agree: a run
// cancel_chat saw end "final" keeps its reply, and a run it took as stopped stores none.
asio::awaitable<bool> record_end(RunContext& run, ChatEventState state) {
  run.finished.store(true);
  bool keep_reply = false;
  {
    auto guard = co_await run.state.lock();
    if (!*guard) *guard = state;
    keep_reply = !run.stopped.load();
  }
  run.state_changed.notify_waiters();
  co_return keep_reply;
}

// Stores the reply of a run that ended "final".
asio::awaitable<void> store_reply(CoreClient client, const ChatRunInput& in, std::string content,
                                  std::optional<std::string> reasoning) {
  conversation::Message reply{
      .id = new_uuid_v4(),
      .conversation_id = in.conversation_id,
      .role = conversation::MessageRole::Assistant,
      .content = std::move(content),
      .thinking = reasoning && !reasoning->empty() ? std::move(reasoning) : std::nullopt,
      .idempotency_key = in.run->idempotency_key,
      .created_at_ms = now_ms(),
  };
  const std::string id = reply.id;
  // Once per run: the sync worker may have taken the reply from the gateway's history already.
  auto stored = co_await conversation::insert_reply_once(client->store, std::move(reply));
  if (!stored) {
    log::core()->warn("failed to persist final assistant message error={} conv={}", stored.error().display(),
                            in.conversation_id);
    co_return;
  }
  if (!*stored) co_return;
  auto guard = co_await in.run->stored_reply_id.lock();
  *guard = id;
}

// The gateway ended the run in an error or aborted it: no reply comes for its send, so the sync
// worker stops looking for one. Not for the error made up here when the stream closes without an
// end: the gateway may still finish that turn, and the worker's read is what stores it then.
asio::awaitable<void> settle_ended_send(CoreClient client, const ChatRunInput& in) {
  auto settled = co_await conversation::settle_send(client->store, in.conversation_id, in.run->idempotency_key);
  if (!settled)
    log::core()->warn("failed to settle a send that ended without a reply error={} conv={}", settled.error().display(),
                      in.conversation_id);
}

}  // namespace

asio::awaitable<std::optional<ChatEvent>> next_run_event(RunEvents& ev) {
  for (;;) {
    if (ev.done) co_return std::nullopt;
    // No deadline: the feed closes when the connection's worker ends, whatever way it ends.
    auto r = co_await ev.rx.recv();
    if (!r) co_return std::nullopt;  // closed
    if (r->run_id != ev.run_id) continue;
    if (protocol::is_terminal(r->state)) ev.done = true;  // a second end of the run is never read
    co_return std::move(*r);
  }
}

asio::awaitable<std::optional<Json>> chat_history(std::shared_ptr<GatewayConnection> conn,
                                                  std::string_view session_key) {
  Json params{{"sessionKey", std::string(session_key)}, {"limit", conversation::kRunReasoningHistoryLimit}};
  auto reply = co_await protocol::connection_request(std::move(conn), "chat.history", std::move(params));
  if (!reply) co_return std::nullopt;
  co_return std::move(*reply);
}

namespace {

// How far a run got, for ending it when its body does not.
struct Progress {
  bool end_seen = false;     // a terminal event of the run was read (and its end recorded)
  bool end_handed = false;   // ... and handed to the page, or the page is no longer fed
};

// The body of the chat run: the run's events until its end or the end of the stream.
asio::awaitable<void> follow_run(CoreClient client, std::shared_ptr<ChatRunInput> in,
                                 std::shared_ptr<Reasoning> reasoning, Progress& progress) {
  auto log = log::core();
  const ChatTimings timings = client->chat_timings;
  std::string text;
  bool forwarding = true;
  for (;;) {
    auto next = co_await next_run_event(in->events);
    if (!next) break;
    ChatEvent event = std::move(*next);
    if (in->observe) in->observe(event);
    std::optional<Json> history;

    bool keep_reply = false;
    if (protocol::is_terminal(event.state)) {
      progress.end_seen = true;
      keep_reply = co_await record_end(*in->run, event.state);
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

    {
      const std::string snapshot = event.delta_text.empty() ? message_text(event.message) : std::string();
      ReplyFold folded = fold_reply_text(std::move(text), event.delta_text, event.replace, snapshot);
      text = std::move(folded.text);
      event.delta_text = std::move(folded.delta_text);
      event.replace = folded.replace;
    }

    if (forwarding) {
      // Straight in when the channel has room (the usual case); only a full channel waits, and
      // then at most the hand-over limit. While it waits, the gateway's events for this run
      // queue up in its subscription, which merges their deltas once at its bound (see
      // protocol/chat_feed.hpp): a slow page holds back this run alone, and loses it no text.
      async::SendResult handed = co_await in->host_chat.send_for(event, timings.host_send);
      if (!handed && handed.error() == async::SendError::timed_out) {
        log->warn("host event receiver stalled >5s; draining without forwarding conv={}", in->conversation_id);
        forwarding = false;
      }
    }
    if (protocol::is_terminal(event.state)) progress.end_handed = true;

    if (event.state == ChatEventState::Final && !text.empty() && keep_reply) {
      std::optional<std::string> kept = reasoning->get();
      co_await store_reply(client, *in, text, std::move(kept));
    } else if (event.state == ChatEventState::Error || event.state == ChatEventState::Aborted) {
      co_await settle_ended_send(client, *in);
    }
    if (history) {
      auto entries = conversation::history_entries(*history);
      co_await conversation::apply_history_identities(client->store, in->conversation_id, std::move(entries));
    }
  }
}

}  // namespace

asio::awaitable<void> chat_run(CoreClient client, std::shared_ptr<ChatRunInput> in) {
  auto log = log::core();
  const ChatTimings timings = client->chat_timings;
  auto reasoning = std::make_shared<Reasoning>();
  auto ex = co_await asio::this_coro::executor;
  async::spawn_logged(ex, "chat reasoning reader", [in, reasoning, poll = timings.thinking_poll]() {
    return read_reasoning(in, reasoning, poll);
  });

  Progress progress;
  std::optional<std::string> escaped;  // what escaped the body: a bug, logged here
  try {
    co_await follow_run(client, in, reasoning, progress);
  } catch (const std::exception& e) {
    escaped = e.what();
  } catch (...) {
    escaped = "unknown exception";
  }

  reasoning->stop.store(true);
  if (escaped) {
    log->error("chat run failed; ending it with an error error={} run={} conv={}", *escaped, in->run_id,
               in->conversation_id);
  } else if (!progress.end_seen) {
    log->warn("chat stream closed without a terminal event; synthesizing error run={} conv={}", in->run_id,
              in->conversation_id);
  }
  if (!progress.end_seen || (escaped && !progress.end_handed)) {
    co_await record_end(*in->run, ChatEventState::Error);  // keeps an end recorded before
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
