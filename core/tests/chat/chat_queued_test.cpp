// A message the gateway takes while it still holds the session's run: a send first waits for that
// run to end at the gateway; and a send the gateway queued all the same (its run answered at once
// with an empty "final", the turn run later under a run id of the gateway's own) is followed to
// the end of that turn.
#include "vel/chat/chat_cancel.hpp"
#include "vel/chat/chat_send.hpp"

#include "chat_fixture.hpp"

namespace vel::chat {
namespace {

using namespace test;
using Steps = std::vector<vel::testing::Step>;

// The empty final the gateway answers a queued message's run with.
Json queued_answer(const std::string& run) { return chat_event(run, "final"); }

// The chat tests' fixture, with a fresh start between the cases of a table: no messages, no runs,
// no settled sends.
struct ChatQueued : ChatTest {
  // The client's connection has gone (the next send connects again).
  asio::awaitable<bool> connection_gone() {
    auto slot = co_await client()->connection.lock();
    co_return !slot->conn || slot->conn->is_closed();
  }
  void fresh_start() {
    auto cleared = run<VoidResult>([&]() -> asio::awaitable<VoidResult> {
      {
        auto runs = co_await client()->active_runs.lock();
        runs->clear();
      }
      co_return co_await client()->store.run([](sqlite::Database& db) -> VoidResult {
        return db.exec("DELETE FROM messages; DROP TABLE IF EXISTS temp.settled_sends;");
      });
    });
    ASSERT_TRUE(cleared) << cleared.error();
  }
};

// The gateway's answer to a message for a session whose run it still holds, and the session's
// events after it. Queued: the run ahead ends, then the queued turn streams under the gateway's
// own id. Steered into a running turn whose start the program never saw (another client's, or
// its own from before a restart): that turn goes on and answers the message after its own
// answer. Either way the turn is followed as the send's own (its events reach the page under the
// send's run), and the reply stored under the send is the one the history holds after the send's
// question; when the newest question is another's, nothing is stored and the send stays
// unanswered for recovery.
TEST_F(ChatQueued, AQueuedSendFollowsTheTurnTheGatewayRunsForIt) {
  struct Case {
    const char* name;
    std::function<Steps(const std::string& run)> session;  // after the queued answer
    std::vector<std::string> deltas;                       // the page's deltas
    bool newest_question_ours;
    std::optional<std::string> stored;
  };
  auto queued_turn = [](const std::string&) {
    return Steps{event(chat_event("ahead", "final", {}, text_message("Earlier."))),
                 event(chat_event("gw-turn", "delta", "Hel")), event(chat_event("gw-turn", "delta", "lo")),
                 event(chat_event("gw-turn", "final", {}, text_message("Hello")))};
  };
  auto steered_turn = [](const std::string&) {
    return Steps{event(chat_event("unseen", "delta", "Earlier.")), event(chat_event("unseen", "delta", " Hello")),
                 event(chat_event("unseen", "final", {}, text_message("Earlier. Hello")))};
  };
  const std::vector<Case> cases{
      {"queued: the turn answers our question", queued_turn, {"Hel", "lo"}, true, "Hello"},
      {"queued: another client's turn", queued_turn, {"Hel", "lo"}, false, std::nullopt},
      {"steered into a turn never seen", steered_turn, {"Earlier.", " Hello"}, true, "Hello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_start();
    gw.on("chat.send", [&c](const RequestRecord& r) {
      const std::string run = r.params.value("idempotencyKey", "");
      Reply reply = Reply::ok({{"runId", run}, {"status", "started"}});
      reply.before = {event(chat_event("ahead", "delta", "Earl"))};  // the run it is queued behind
      reply.after = {event(queued_answer(run))};
      for (auto& step : c.session(run)) reply.after.push_back(std::move(step));
      return reply;
    });
    const bool ours = c.newest_question_ours;
    gw.on("chat.history", [this, ours](const RequestRecord&) {
      auto sends = gw.requests("chat.send");
      const std::string key = ours && !sends.empty() ? sends.back().params.value("idempotencyKey", "") : "other";
      return Reply::ok({{"messages", Json::array({Json{{"role", "user"}, {"content", "q0"}, {"idempotencyKey", "ahead:user"}},
                                                  Json{{"role", "assistant"}, {"content", "Earlier."}},
                                                  Json{{"role", "user"}, {"content", "q"}, {"idempotencyKey", key + ":user"}},
                                                  Json{{"role", "assistant"}, {"content", "Hello"}}})}});
    });
    auto sent = send(request());
    ASSERT_TRUE(sent.started) << sent.started.error();
    const std::string run = sent.started->run_id;
    ASSERT_EQ(sent.events.size(), c.deltas.size() + 1);
    for (std::size_t i = 0; i < c.deltas.size(); ++i) EXPECT_EQ(sent.events[i].delta_text, c.deltas[i]);
    EXPECT_EQ(sent.events.back().state, protocol::ChatEventState::Final);
    for (const auto& e : sent.events) EXPECT_EQ(e.run_id, run);

    auto stored = messages();
    ASSERT_EQ(stored.size(), c.stored ? 2u : 1u);
    if (c.stored) {
      EXPECT_EQ(stored[1].role, conversation::MessageRole::Assistant);
      EXPECT_EQ(stored[1].content, *c.stored);
      EXPECT_EQ(stored[1].idempotency_key, run);
    }
    EXPECT_EQ(looked_for(run), !c.stored);
  }
}

// Stopping a queued send: before its turn began the gateway drops the turn and reports nothing
// more, so the confirmed abort ends the run; once the turn streams, the gateway ends that turn
// "aborted". Either way the run ends as a stop, stores nothing and is no longer looked for.
TEST_F(ChatQueued, AQueuedSendIsStoppedBeforeOrDuringItsTurn) {
  client()->chat_timings.stop_wait = 10s;  // a stop waits for the run's end: it comes at once
  for (const bool began : {false, true}) {
    SCOPED_TRACE(began ? "during its turn" : "before its turn");
    fresh_start();
    gw.on("chat.abort", [began](const RequestRecord& r) {
      Reply reply = Reply::ok({{"ok", true}, {"aborted", true}, {"runIds", Json::array({r.params["runId"]})}});
      if (began) reply.after = {event(chat_event("gw-turn", "aborted", {}, text_message("Hel")))};
      return reply;
    });
    answer_send(gw, [began](const std::string& run) {
      Steps steps{event(queued_answer(run))};
      if (began) steps.push_back(event(chat_event("gw-turn", "delta", "Hel")));
      return steps;
    });
    VoidResult cancelled = fail(CoreError::internal("not run"));
    std::vector<ChatEvent> events;
    std::string run_id;
    const bool settled = run_then_settle([&]() -> asio::awaitable<void> {
      auto r = co_await send_message(client(), request());
      EXPECT_TRUE(r);
      if (r) {
        run_id = r->started.run_id;
        if (began) {
          auto first = co_await r->events.chat.recv();  // the turn is under way
          EXPECT_TRUE(first);
          if (first) events.push_back(std::move(*first));
        }
        cancelled = co_await cancel_chat(client(), run_id);
        EXPECT_TRUE(co_await drain(r->events.chat, events));
      }
      co_await connection::teardown_connection(client());
    });
    EXPECT_TRUE(settled);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().state, protocol::ChatEventState::Aborted);
    for (const auto& e : events) EXPECT_EQ(e.run_id, run_id);
    if (began) {
      // The turn wrote its question: cutting it needs the local gateway, which the fake is not.
      EXPECT_FALSE(cancelled);
    } else {
      EXPECT_TRUE(cancelled) << cancelled.error();  // nothing of it was written: nothing to cut
    }
    EXPECT_EQ(messages().size(), 1u);  // the user message alone
    EXPECT_FALSE(looked_for(run_id));
  }
}

// A message sent while the conversation's reply streams goes to the gateway only once that run
// has ended and, when it ended "final", the gateway has let go of it: agent.wait on the run, or,
// when the connection went since (a restarted gateway no longer knows the run, and agent.wait
// would wait its whole time), the session's mark of an active run in chat.history. An error or
// a stop of that run ends the wait without asking the gateway.
TEST_F(ChatQueued, ASendWaitsUntilTheGatewayLetsGoOfTheConversationsRun) {
  struct Case {
    const char* name;
    const char* end;  // how the first run ends
    bool reconnect;   // the connection goes right after the first run's end
    std::vector<std::string> asked;  // what the second send asks first ("agent.wait" names the first run)
  };
  const std::vector<Case> cases{
      {"answered", "final", false, {"agent.wait"}},
      {"answered, then the connection went", "final", true, {"chat.history"}},
      {"ended in an error", "error", false, {}},
      {"aborted", "aborted", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_start();
    const std::size_t asked_before = gw.requests().size();
    gw.on("agent.wait", Reply::ok({{"status", "ok"}}));
    auto sends = std::make_shared<int>(0);
    gw.on("chat.history", Reply::ok({{"messages", Json::array()}, {"sessionInfo", {{"hasActiveRun", false}}}}));
    gw.on("chat.send", [sends, end = std::string(c.end), reconnect = c.reconnect](const RequestRecord& r) {
      const std::string run = r.params.value("idempotencyKey", "");
      Reply reply = Reply::ok({{"runId", run}, {"status", "started"}});
      if ((*sends)++ == 0) {
        reply.after = {event(chat_event(run, "delta", "Fir")), step::Pause{100ms},
                       event(chat_event(run, end, {}, text_message("First")))};
        if (reconnect) reply.after.push_back(step::Drop{});
      } else
        reply.after = {event(chat_event(run, "final", {}, text_message("Second")))};
      return reply;
    });
    std::vector<ChatEvent> first_events;
    std::vector<ChatEvent> second_events;
    std::string first_run;
    run_then_settle([&]() -> asio::awaitable<void> {
      auto first = co_await send_message(client(), request("one"));
      EXPECT_TRUE(first);
      if (first) {
        first_run = first->started.run_id;
        auto streaming = co_await first->events.chat.recv();  // its reply streams
        EXPECT_TRUE(streaming);
        if (c.reconnect) {
          // Sent once the first run has ended and its connection is gone.
          (void)co_await drain(first->events.chat, first_events);
          for (int i = 0; i < 500 && !co_await connection_gone(); ++i) co_await async::sleep_for(10ms);
        }
        auto second = co_await send_message(client(), request("two"));
        EXPECT_TRUE(second);
        (void)co_await drain(first->events.chat, first_events);
        if (second) (void)co_await drain(second->events.chat, second_events);
      }
      co_await connection::teardown_connection(client());
    });
    std::vector<std::string> order;
    const auto asked = gw.requests();
    for (std::size_t i = asked_before; i < asked.size(); ++i) {
      const RequestRecord& r = asked[i];
      if (r.method == "chat.send" || r.method == "agent.wait" ||
          (r.method == "chat.history" && r.params.value("limit", 0) == 1))
        order.push_back(r.method == "agent.wait" ? "agent.wait " + r.params.value("runId", "") : r.method);
    }
    std::vector<std::string> want{"chat.send"};
    for (const std::string& m : c.asked) want.push_back(m == "agent.wait" ? m + " " + first_run : m);
    want.push_back("chat.send");
    EXPECT_EQ(order, want);
    // The second message is stored after the first run had ended: after its reply, when it has one.
    auto stored = messages();
    ASSERT_GE(stored.size(), 3u);
    EXPECT_EQ(stored[stored.size() - 2].content, "two");
    EXPECT_EQ(stored.back().content, "Second");
    if (std::string_view(c.end) == "final") {
      EXPECT_EQ(stored[1].content, "First");
    }
  }
}

}  // namespace
}  // namespace vel::chat
