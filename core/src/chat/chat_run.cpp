// Following one chat run: its events to the page (within 5 s each), its end into the run's
// context, its reply (and reasoning) into the store.

#include <exception>
#include <mutex>
#include <optional>
#include <set>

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
  std::string turn_run;  // the gateway's run of a queued send's turn, once taken up
  std::atomic<bool> stop{false};  // the run is over: the reader leaves

  void set(std::string t) {
    std::lock_guard lock(mu);
    text = std::move(t);
  }
  std::optional<std::string> get() {
    std::lock_guard lock(mu);
    return text;
  }
  void follow(std::string run) {
    std::lock_guard lock(mu);
    turn_run = std::move(run);
  }
  bool follows(const std::string& run) {
    std::lock_guard lock(mu);
    return !turn_run.empty() && run == turn_run;
  }
};

// The thinking source: keeps the run's latest reasoning and offers each event to the page
// without waiting (a full channel drops it).
asio::awaitable<void> read_reasoning(std::shared_ptr<ChatRunInput> in, std::shared_ptr<Reasoning> reasoning,
                                     std::chrono::milliseconds poll) {
  while (!reasoning->stop.load()) {
    auto r = co_await in->thinking_rx.recv_for(poll);
    if (r) {
      if (r->run_id != in->run_id && !reasoning->follows(r->run_id)) continue;
      r->run_id = in->run_id;  // the page knows a queued send's turn by the send's run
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
    if (!*guard) {
      *guard = state;
      run.ended_at_ms.store(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
    }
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
                                                  std::string_view session_key, int limit) {
  Json params{{"sessionKey", std::string(session_key)}, {"limit", limit}};
  auto reply = co_await protocol::connection_request(std::move(conn), "chat.history", std::move(params));
  if (!reply) co_return std::nullopt;
  co_return std::move(*reply);
}

namespace {

// ---- A send the gateway queued ----
//
// How the gateway (openclaw 2026.7.1) answers a message for a session whose run it still holds:
// chat.send (dist/chat-*.js) admits the message as a follow-up of that run; once its dispatch
// has queued it (`queuedFollowupEnqueued`) it broadcasts a "final" for the message's run at once
// (`broadcastChatFinal`: seq 1, the first and only event under that run id, no `message`, no
// `deltaText`). That final is not the reply's end. When the run ahead has let go of the session,
// the gateway's follow-up runner (dist/agent-runner.runtime-*.js) runs the queued turn under a run
// id of its own (`crypto.randomUUID()`), which no chat.send named and which nothing links to the
// message's run: its chat and agent events are the session's, under that id, and its user line
// in the transcript carries our key ("<key>:user"), its reply after it. Queued turns run one
// after the other, in the order they were queued. A message the gateway steered into the
// running turn, or dropped, is answered with the same empty final and gets no turn of its own.
//
// So such a final sends the chat run to the session's events (`session_events`): the turn is the
// first run that starts there after the final, that is no run of ours (active_runs), and that no
// send of ours queued before this one has taken up; for a message steered into a running turn
// whose earlier events we never saw (another client's, or ours from before a restart) that is
// the running turn itself, which goes on to answer it. Its events go to the page under our run
// id, a stop of our run stops it (the gateway's chat.abort finds a queued turn by the message's
// run id), and at its end the reply stored is the one the session's history holds after our
// question: a turn taken up by mistake (another client's follow-up in the same session) stores
// nothing, and the sync worker's recovery, for which the send stays unanswered, finds the reply
// later.

// The empty final the gateway answers a queued message's run with, as the run's first event.
bool is_queued_answer(const ChatEvent& e) {
  return e.state == ChatEventState::Final && e.seq <= 1 && e.delta_text.empty() && e.message.is_null();
}

// Marks the run as queued, after the sends of ours queued before it.
asio::awaitable<void> mark_queued(CoreClient client, RunContext& run) {
  static std::atomic<std::uint64_t> order{0};
  auto runs = co_await client->active_runs.lock();
  run.queued_order = ++order;
  run.queued.store(true);
}

// Whether `gateway_run`, a run of the session that no send of ours started, is the turn of
// `run`, and if so, takes it up: when no other queued send of ours took it, and `run` is the
// earliest queued send of the session whose turn has not begun.
asio::awaitable<bool> take_up_turn(CoreClient client, RunContext& run, const std::string& gateway_run) {
  auto runs = co_await client->active_runs.lock();
  if (runs->contains(gateway_run)) co_return false;  // a run of ours
  const RunContext* earliest = nullptr;
  for (const auto& [id, other] : *runs) {
    if (other->gateway_run_id == gateway_run) co_return other.get() == &run;
    const bool waiting = other->queued_order != 0 && other->gateway_run_id.empty() && !other->finished.load();
    if (waiting && other->session_key == run.session_key &&
        (!earliest || other->queued_order < earliest->queued_order))
      earliest = other.get();
  }
  if (earliest != &run) co_return false;
  run.gateway_run_id = gateway_run;
  run.turn_seen.store(true);
  co_return true;
}

struct QueuedTurn {
  enum class How {
    began,    // `first` is the first event of the turn, under the gateway's run id
    stopped,  // the send was stopped before its turn began
    not_seen, // the session was quiet for ChatTimings::queued_turn_wait, or the connection went
  } how = How::not_seen;
  ChatEvent first;
};

// After the queued answer: the session's events until the run's turn begins.
asio::awaitable<QueuedTurn> wait_for_queued_turn(CoreClient client, ChatRunInput& in) {
  auto log = log::core();
  const ChatTimings timings = client->chat_timings;
  co_await mark_queued(client, *in.run);
  log->info("the gateway queued the send behind the session's run; following its turn run={} conv={}", in.run_id,
            in.conversation_id);
  if (!in.session_events) co_return QueuedTurn{};
  // Moved on by every event of the session: the run ahead may stream for long. A message the
  // gateway steered into that run, or dropped, or a "/btw" question answered beside the session,
  // gets the same empty final and no turn: that wait ends in a quiet spell of this length.
  auto deadline = std::chrono::steady_clock::now() + timings.queued_turn_wait;
  std::set<std::string> passed;  // runs of the session that are not this send's turn
  bool answered = false;         // the queued answer was read here too: what follows is new
  for (;;) {
    // Stopped: once what the session sent so far is read (the turn may have begun after all).
    const bool stopped = in.run->abort_confirmed.load() || in.run->stopped.load();
    if (stopped && in.session_events->queued() == 0) co_return QueuedTurn{QueuedTurn::How::stopped, {}};
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      log->warn("no turn began for a queued send; leaving it to recovery run={} conv={}", in.run_id,
                in.conversation_id);
      co_return QueuedTurn{};
    }
    auto r = co_await in.session_events->recv_until(std::min(deadline, now + timings.thinking_poll));
    if (!r) {
      if (r.error() == protocol::ChatFeedError::closed) co_return QueuedTurn{};
      continue;  // a quiet spell: look at the stop again
    }
    deadline = std::chrono::steady_clock::now() + timings.queued_turn_wait;
    if (r->run_id == in.run_id) {
      answered = true;
      continue;
    }
    // A run seen before the answer was under way already: the run the send was queued behind.
    if (!answered || passed.contains(r->run_id)) {
      passed.insert(r->run_id);
      continue;
    }
    if (co_await take_up_turn(client, *in.run, r->run_id)) {
      log->info("the turn of a queued send began run={} turn={} conv={}", in.run_id, r->run_id, in.conversation_id);
      co_return QueuedTurn{QueuedTurn::How::began, std::move(*r)};
    }
    passed.insert(r->run_id);
  }
}

// The next event of the queued send's turn, under our run id; none when the stream is over.
asio::awaitable<std::optional<ChatEvent>> next_turn_event(ChatRunInput& in, const std::string& turn, bool& done) {
  while (!done) {
    auto r = co_await in.session_events->recv();
    if (!r) co_return std::nullopt;  // closed
    if (r->run_id != turn) continue;
    if (protocol::is_terminal(r->state)) done = true;
    r->run_id = in.run_id;
    co_return std::move(*r);
  }
  co_return std::nullopt;
}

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
  bool first = true;
  std::optional<std::string> turn;  // the gateway's run of the queued turn this run follows
  bool turn_done = false;
  for (;;) {
    std::optional<ChatEvent> next;
    if (turn)
      next = co_await next_turn_event(*in, *turn, turn_done);
    else
      next = co_await next_run_event(in->events);
    if (!next) break;
    ChatEvent event = std::move(*next);
    if (first) {
      first = false;
      if (is_queued_answer(event)) {
        QueuedTurn queued = co_await wait_for_queued_turn(client, *in);
        if (queued.how == QueuedTurn::How::not_seen) break;  // ended here, unsettled: recovery looks on
        if (queued.how == QueuedTurn::How::began) {
          turn = queued.first.run_id;
          reasoning->follow(*turn);
          if (protocol::is_terminal(queued.first.state)) turn_done = true;
          event = std::move(queued.first);
          event.run_id = in->run_id;
        } else {
          // Stopped while queued: the gateway drops the turn and reports nothing more.
          event = ChatEvent{.run_id = in->run_id, .session_key = event.session_key, .state = ChatEventState::Aborted};
        }
      } else {
        in->session_events.reset();  // not queued: the session's other runs are none of ours
      }
    }
    if (in->observe) in->observe(event);
    std::optional<Json> history;

    bool keep_reply = false;
    if (protocol::is_terminal(event.state)) {
      progress.end_seen = true;
      keep_reply = co_await record_end(*in->run, event.state);
    }
    if (event.state == ChatEventState::Final && (in->want_reasoning || turn)) {
      const int limit = turn ? conversation::kQueuedTurnHistoryLimit : conversation::kRunReasoningHistoryLimit;
      history = co_await chat_history(in->conn, in->session_key, limit);
      if (!history) {
        co_await async::sleep_for(timings.history_retry);
        history = co_await chat_history(in->conn, in->session_key, limit);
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

    // A queued send's turn is taken for ours only when the session's newest question is ours, and
    // its reply is the one the history holds after that question: a message the gateway steered
    // into a running turn is answered in that turn's own events, after the text that answered
    // the turn's question. The events' text is the reply only when the history has none there
    // (the answer after tool calls).
    std::string reply = text;
    if (turn && event.state == ChatEventState::Final) {
      if (history && newest_question_is(*history, in->run->idempotency_key)) {
        if (auto answered = conversation::finished_reply(*history, in->run->idempotency_key)) reply = *answered;
      } else {
        reply.clear();
        log->warn("the turn taken up for a queued send answered another question; leaving it to recovery run={} conv={}",
                  in->run_id, in->conversation_id);
      }
    }
    if (event.state == ChatEventState::Final && !reply.empty() && keep_reply) {
      std::optional<std::string> kept = reasoning->get();
      co_await store_reply(client, *in, reply, std::move(kept));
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
