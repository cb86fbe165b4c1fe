// Stopping chat runs: a stop typed as a message, cancel, and what a stop keeps of the reply.
#include "vel/chat/chat_cancel.hpp"
#include "vel/chat/chat_send.hpp"

#include "chat_fixture.hpp"

namespace vel::chat {
namespace {

using namespace test;

TEST_F(ChatTest, AStopTypedAsAMessageStartsNoRun) {
  gw.on("chat.send", Reply::ok({{"ok", true}, {"aborted", true}, {"runIds", Json::array({"r-old"})}}));
  auto sent = send(request("/stop"));
  ASSERT_TRUE(sent.started) << sent.started.error();
  EXPECT_EQ(sent.started->run_id, "");
  EXPECT_TRUE(sent.events.empty());
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(runs(), 0u);
}

TEST_F(ChatTest, CancelStopsStoringAndKnowsRemoteGateways) {
  stream_until_aborted();
  VoidResult cancelled;
  VoidResult again;
  auto started = send_then([&](SendMessageOutcome& r) -> asio::awaitable<void> {
    cancelled = co_await cancel_chat(client(), r.started.run_id);
  });
  ASSERT_TRUE(started) << started.error();
  // The fake is not the local gateway: the stop worked, but the transcript cannot be cut.
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().display(),
            "internal error: cannot isolate stopped response: the configured remote gateway does not expose "
            "transcript branch control");
  EXPECT_EQ(messages().size(), 1u);
  vel::testing::run_coro([&]() -> asio::awaitable<void> { again = co_await cancel_chat(client(), "unknown-run"); });
  EXPECT_EQ(again.error().display(), "internal error: cannot isolate stopped response: run context was not found");
}

// The gateway finished the reply but its final event has not reached the run; the sync worker's
// pass took the reply from the history meanwhile and stored it under the run's key. The user
// then stops the run: the stop stands, and no reply of the run is left stored.

TEST_F(ChatTest, AStopRemovesAReplyTheSyncPassStoredUnderTheRunsKey) {
  stream_until_aborted();
  VoidResult cancelled;
  bool taken = false;
  auto started = send_then([&](SendMessageOutcome& r) -> asio::awaitable<void> {
    auto first = co_await r.events.chat.recv();  // the run is under way
    EXPECT_TRUE(first);
    conversation::Message from_history{.id = "from-history", .conversation_id = "c1",
                                       .role = conversation::MessageRole::Assistant, .content = "The whole reply.",
                                       .idempotency_key = r.started.run_id, .created_at_ms = 2};
    auto storing = conversation::insert_reply_once(client()->store, std::move(from_history));
    auto stored = co_await std::move(storing);
    taken = stored && *stored;
    cancelled = co_await cancel_chat(client(), r.started.run_id);
  });
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(taken);
  ASSERT_FALSE(cancelled);  // the fake is not the local gateway: its transcript cannot be cut
  auto stored = messages();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].role, conversation::MessageRole::User);
  auto meta = run<Result<std::optional<conversation::ConversationMeta>>>(
      [&] { return conversation::conversation_by_id(client()->store, "c1"); });
  ASSERT_TRUE(meta && *meta);
  EXPECT_EQ((*meta)->message_count, 1u);
}

// A stopped run gets no reply: the sync worker stops looking for one, though the gateway never
// reported the run's end (the connection went instead, which settles nothing by itself).
TEST_F(ChatTest, AStoppedSendIsNoLongerLookedFor) {
  gw.on("chat.abort", [](const RequestRecord&) {
    Reply reply = Reply::ok({{"ok", true}, {"aborted", false}, {"runIds", Json::array()}});
    reply.after = {step::Drop{}};
    return reply;
  });
  answer_send(gw, [](const std::string& run) {
    return std::vector<vel::testing::Step>{event(chat_event(run, "delta", "part"))};
  });
  bool listed_while_running = false;
  auto started = send_then([&](SendMessageOutcome& r) -> asio::awaitable<void> {
    auto first = co_await r.events.chat.recv();  // the run is under way
    EXPECT_TRUE(first);
    auto listed = co_await conversation::list_unanswered_sends(client()->store, 0, 100);
    listed_while_running = listed && listed->size() == 1;
    (void)co_await cancel_chat(client(), r.started.run_id);  // fails: the fake is no local gateway
  });
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(listed_while_running);
  EXPECT_FALSE(looked_for(started->run_id));
  EXPECT_EQ(messages().size(), 1u);
}

TEST_F(ChatTest, CancelAfterAFinalReplyForgetsTheRunAndSucceeds) {
  gw.on("chat.abort", Reply::ok({{"ok", true}, {"aborted", false}, {"runIds", Json::array()}}));
  answer_send(gw, [](const std::string& run) { return std::vector<vel::testing::Step>{event(chat_event(run, "final", "done"))}; });
  auto sent = send(request());
  ASSERT_TRUE(sent.started) << sent.started.error();
  VoidResult cancelled = fail(CoreError::internal("not run"));
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    cancelled = co_await cancel_chat(client(), sent.started->run_id);
    co_await connection::teardown_connection(client());
  });
  EXPECT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(runs(), 0u);
}

TEST_F(ChatTest, AStopThatMeetsAFinishedTurnKeepsTheReply) {
  gw.on("chat.abort", [](const RequestRecord& r) {
    Reply reply = Reply::ok({{"ok", true}, {"aborted", false}, {"runIds", Json::array()}});
    reply.before = {event(chat_event(r.params.value("runId", ""), "final", {}, text_message("Done.")))};
    return reply;
  });
  answer_send(gw, [](const std::string& run) {
    return std::vector<vel::testing::Step>{event(chat_event(run, "delta", "Do"))};
  });
  VoidResult cancelled = fail(CoreError::internal("not run"));
  std::vector<ChatEvent> events;
  bool closed = false;
  vel::testing::run_coro_mt([&]() -> asio::awaitable<void> {
    auto r = co_await send_message(client(), request());
    EXPECT_TRUE(r);
    if (r) {
      auto first = co_await r->events.chat.recv();  // the run is under way
      EXPECT_TRUE(first);
      cancelled = co_await cancel_chat(client(), r->started.run_id);
      closed = co_await drain(r->events.chat, events);
    }
    co_await connection::teardown_connection(client());
  }, 2);
  EXPECT_TRUE(cancelled) << cancelled.error();
  EXPECT_TRUE(closed);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().state, protocol::ChatEventState::Final);
  auto stored = messages();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].role, conversation::MessageRole::Assistant);
  EXPECT_EQ(stored[1].content, "Done.");
  EXPECT_EQ(runs(), 0u);
}

// A run whose body fails (made to throw here, as a bug would) still ends for everyone: the page
// gets an error end, the run's end is recorded, and its reasoning reader stops.

TEST_F(ChatTest, OnlyTheExactLocalAddressesCountAsLocalWhenStopping) {
  gw.on("chat.abort", [](const RequestRecord& r) {
    Reply reply = Reply::ok({{"ok", true}, {"aborted", true}, {"runIds", Json::array({r.params["runId"]})}});
    reply.after = {event(chat_event(r.params.value("runId", ""), "aborted"))};
    return reply;
  });
  answer_send(gw, [](const std::string& run) {
    return std::vector<vel::testing::Step>{event(chat_event(run, "delta", "part"))};
  });
  const std::string remote =
      "internal error: cannot isolate stopped response: the configured remote gateway does not expose transcript "
      "branch control";
  struct Case {
    std::string url;
    bool local;
  };
  const std::vector<Case> cases{
      {"ws://127.0.0.1:18789", true},
      {"ws://localhost:18789", true},
      {"ws://localhost:18789@gateway.example", false},
      {"ws://127.0.0.1:18789@10.0.0.2:18789", false},
      {"ws://localhost:18789.gateway.example", false},
      {"ws://127.0.0.1:187890", false},
      {"ws://localhost:18789/", false},
      {"ws://127.0.0.1:18789/?token=x", false},
      {"ws://localhost:18789#local", false},
      {"wss://localhost:18789", false},
      {"ws://LOCALHOST:18789", false},
      {"ws://[::1]:18789", false},
  };
  std::vector<VoidResult> results;
  vel::testing::run_coro_mt([&]() -> asio::awaitable<void> {
    for (const Case& c : cases) {
      auto r = co_await send_message(client(), request());
      EXPECT_TRUE(r) << c.url;
      if (!r) break;
      {
        auto url = co_await client()->gateway_url_override.write();
        *url = c.url;
      }
      results.push_back(co_await cancel_chat(client(), r->started.run_id));
      {
        auto url = co_await client()->gateway_url_override.write();
        url->reset();
      }
      std::vector<ChatEvent> events;
      EXPECT_TRUE(co_await drain(r->events.chat, events)) << c.url;
    }
    co_await connection::teardown_connection(client());
  }, 2);
  ASSERT_EQ(results.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].url);
    ASSERT_FALSE(results[i]);  // the fake has no transcript on this machine to cut
    if (cases[i].local) {
      EXPECT_NE(results[i].error().display(), remote);
    } else {
      EXPECT_EQ(results[i].error().display(), remote);
    }
  }
}

}  // namespace
}  // namespace vel::chat
