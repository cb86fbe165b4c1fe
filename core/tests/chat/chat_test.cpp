// Sending and following chat runs against the scripted fake gateway.
#include "vel/chat/chat_send.hpp"

#include "chat_fixture.hpp"

namespace vel::chat {
namespace {

using namespace test;

// Of the five scripted events the page sees three. The one for another run is filtered out by its
// run id, and the first final ends the run, so nothing behind it can add an event or change the
// stored reply.
TEST_F(ChatTest, ARunIsForwardedAndItsReplyStoredAfterTheUserMessage) {
  answer_send(gw, [](const std::string& run) {
    return std::vector<vel::testing::Step>{
        event(chat_event("someone-else", "delta", "not ours")), event(chat_event(run, "delta", "Hel")),
        event(chat_event(run, "delta", "lo")), event(chat_event(run, "final", {}, text_message("Hello"))),
        event(chat_event(run, "final", {}, text_message("Hello again")))};  // a second end is not read
  });
  auto sent = send(request());
  ASSERT_TRUE(sent.started) << sent.started.error();
  const std::string run = sent.started->run_id;
  ASSERT_EQ(sent.events.size(), 3u);
  EXPECT_EQ(sent.events[0].delta_text, "Hel");
  EXPECT_EQ(sent.events[1].delta_text, "lo");
  EXPECT_EQ(sent.events[2].state, protocol::ChatEventState::Final);
  for (const auto& e : sent.events) EXPECT_EQ(e.run_id, run);

  auto stored = messages();
  ASSERT_EQ(stored.size(), 2u);
  // The message handed back at the start has to equal the stored row as a whole, so a page can
  // show it without reading the store again.
  EXPECT_EQ(stored[0], sent.started->user_message);
  EXPECT_EQ(stored[0].seq, 1u);
  // The run id doubles as the idempotency key on both rows, the user message here and the reply
  // below. That shared key ties a reply to its send.
  EXPECT_EQ(stored[0].idempotency_key, run);
  EXPECT_EQ(stored[1].role, conversation::MessageRole::Assistant);
  EXPECT_EQ(stored[1].content, "Hello");
  EXPECT_EQ(stored[1].seq, 2u);
  EXPECT_EQ(stored[1].idempotency_key, run);
  // A finished run stays in the table for now. It goes when a later send sweeps the table or a
  // cancel forgets it.
  EXPECT_EQ(runs(), 1u);

  auto req = gw.requests("chat.send").front().params;
  EXPECT_EQ(req["sessionKey"], "c1");
  // Options that were not asked for are left out of the request altogether, not sent as null or as
  // an empty list.
  EXPECT_FALSE(req.contains("thinking"));
  EXPECT_FALSE(req.contains("attachments"));
}

// These events carry the whole text so far instead of a piece of it. The run compares each one
// with the text it already has: if the new text continues the old, only the added tail goes out;
// if not, the new text goes out whole with the replace flag set.
TEST_F(ChatTest, WholeMessageEventsBecomeDeltasAndARestartReplacesTheText) {
  answer_send(gw, [](const std::string& run) {
    return std::vector<vel::testing::Step>{
        event(chat_event(run, "delta", {}, text_message("Hi"))),
        event(chat_event(run, "delta", {}, text_message("Hi there"))),
        event(chat_event(run, "delta", {}, text_message("Sorry, again"))),
        event(chat_event(run, "final", {}, text_message("Sorry, again")))};
  });
  auto sent = send(request());
  ASSERT_TRUE(sent.started) << sent.started.error();
  std::vector<std::pair<std::string, bool>> deltas;
  for (const auto& e : sent.events) deltas.emplace_back(e.delta_text, e.replace);
  using D = std::pair<std::string, bool>;
  // Traced through: "Hi" is all new; "Hi there" starts with "Hi", so only " there" is passed on;
  // "Sorry, again" does not start with "Hi there", so it comes whole as a replacement; the final
  // repeats the known text and adds nothing.
  EXPECT_EQ(deltas, (std::vector<D>{{"Hi", false}, {" there", false}, {"Sorry, again", true}, {"", false}}));
  EXPECT_EQ(messages().back().content, "Sorry, again");
}

TEST_F(ChatTest, AGatewayReplaceDeltaReplacesTheStoredText) {
  answer_send(gw, [](const std::string& run) {
    Json replace = chat_event(run, "delta", "Fresh start");
    replace["replace"] = true;
    // The final carries no message, so the stored reply can only come from the text gathered from
    // the deltas. Had the flag been ignored, that would be "DraftFresh start".
    return std::vector<vel::testing::Step>{event(chat_event(run, "delta", "Draft")), event(replace),
                                           event(chat_event(run, "final"))};
  });
  auto sent = send(request());
  ASSERT_TRUE(sent.started) << sent.started.error();
  EXPECT_TRUE(sent.events[1].replace);
  EXPECT_EQ(messages().back().content, "Fresh start");
}

TEST_F(ChatTest, ThinkingRefusalIsRetriedOnceWithoutThinking) {
  struct Case {
    std::optional<std::string> effort;
    std::size_t attempts;
  };
  // With an effort set, the refusal leads to a second attempt without it. With none set there is
  // nothing to leave out, so the first refusal stands.
  for (const Case& c : {Case{"high", 2}, Case{std::nullopt, 1}}) {
    SCOPED_TRACE(c.effort.value_or("no effort"));
    // Each case gets its own gateway and client, so the requests counted below belong to that case
    // alone.
    FakeGateway local;
    ClientFixture lf(local.url());
    (*lf.client)->chat_timings = kFast;
    local.on("sessions.patch", Reply::ok(Json::object()));
    // The same refusal answers every attempt, so the count of sends shows that the retry happens
    // once and does not loop.
    local.on("chat.send", Reply::fail({{"code", "INVALID_REQUEST"}, {"message", "Invalid thinking level: high"}}));
    auto req = request();
    req.effort = c.effort;
    Result<SendMessageOutcome> out = fail(CoreError::internal("not run"));
    // This client has its own store, and a send into a conversation without a row fails in the
    // store before the gateway is asked.
    auto created = run<VoidResult>([&]() {
      return conversation::upsert_conversation_row(
          (*lf.client)->store, conversation::ConversationMeta{"c1", "Chat", 0, 0, false, 0, false, {}});
    });
    ASSERT_TRUE(created) << created.error();
    vel::testing::run_coro_mt([&]() -> asio::awaitable<void> {
      auto r = co_await send_message(*lf.client, req);
      // Only a failure is copied out. After a success the placeholder error would remain, and the
      // check for a request refusal below tells it from the real one.
      if (!r) out = fail(r.error());
      co_await connection::teardown_connection(*lf.client);
    }, 2);
    ASSERT_FALSE(out);
    EXPECT_NE(out.error().request_refusal(), nullptr) << out.error();
    auto sends = local.requests("chat.send");
    ASSERT_EQ(sends.size(), c.attempts);
    if (c.attempts == 2) {
      EXPECT_EQ(sends[0].params["thinking"], "high");
      EXPECT_FALSE(sends[1].params.contains("thinking"));
      // The retry is still the same send, so it has to keep its key; a new key would make it a
      // second message.
      EXPECT_EQ(sends[0].params["idempotencyKey"], sends[1].params["idempotencyKey"]);
    }
  }
}

TEST_F(ChatTest, ALostConnectionIsHealedOnceWithTheSameKey) {
  int sends = 0;
  gw.on("chat.send", [&sends](const RequestRecord& r) {
    if (sends++ == 0) {
      // The first send gets no answer before the connection drops, so the client cannot know
      // whether the gateway took the message. Repeating the key is what marks the second attempt
      // as the same send.
      Reply dropped = Reply::ignore();
      dropped.after = {step::Drop{}};
      return dropped;
    }
    const std::string run = r.params.value("idempotencyKey", "");
    Reply reply = Reply::ok({{"runId", run}, {"status", "started"}});
    reply.after = {event(chat_event(run, "final", {}, text_message("after the heal")))};
    return reply;
  });
  auto sent = send(request());
  ASSERT_TRUE(sent.started) << sent.started.error();
  auto requests = gw.requests("chat.send");
  ASSERT_EQ(requests.size(), 2u);
  // The connection numbers show that the second attempt went over a new connection, not again over
  // the dropped one.
  EXPECT_EQ(requests[0].connection, 0u);
  EXPECT_EQ(requests[1].connection, 1u);
  EXPECT_EQ(requests[0].params["idempotencyKey"], requests[1].params["idempotencyKey"]);
  EXPECT_EQ(messages().back().content, "after the heal");
}

// The user message has to be accepted by the store before the gateway is asked, so a refusal by
// the gateway must also leave no row behind, and no run in the table.
TEST_F(ChatTest, ARefusedSendStoresNothingAndRegistersNoRun) {
  gw.on("chat.send", Reply::fail({{"code", "INVALID_REQUEST"}, {"message", "session is busy"}}));
  auto sent = send(request());
  ASSERT_FALSE(sent.started);
  EXPECT_EQ(sent.started.error().display(), R"(backend error (0): {"code":"INVALID_REQUEST","message":"session is busy"})");
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(runs(), 0u);
}

TEST_F(ChatTest, ADroppedConnectionMidRunEndsWithOneSynthesizedError) {
  answer_send(gw, [](const std::string& run) {
    return std::vector<vel::testing::Step>{event(chat_event(run, "delta", "partial")), step::Drop{}};
  });
  auto sent = send(request());
  ASSERT_TRUE(sent.started) << sent.started.error();
  // One delta and one made-up error: the page always needs a terminal event to stop waiting, and
  // the gateway can no longer send one.
  ASSERT_EQ(sent.events.size(), 2u);
  EXPECT_EQ(sent.events[1].state, protocol::ChatEventState::Error);
  // The made-up end names the session just as a gateway event would, so the page can match it the
  // same way.
  EXPECT_EQ(sent.events[1].session_key, "c1");
  EXPECT_EQ(messages().size(), 1u);  // the user message only
}

// A send whose run the gateway ended without a reply is settled: the sync worker no longer reads
// the history for it. An end made up because the stream closed settles nothing: the gateway may
// still finish that turn, and the worker's read is what stores its reply then.
TEST_F(ChatTest, OnlyAnEndTheGatewayReportedSettlesASendWithoutAReply) {
  using Steps = std::vector<vel::testing::Step>;
  struct Case {
    const char* name;
    std::function<Steps(const std::string& run)> steps;
    // Whether the send is still on the sync worker's list of unanswered sends once its run has
    // ended.
    bool looked_for;
  };
  const std::vector<Case> cases{
      {"ended in an error", [](const std::string& run) { return Steps{event(chat_event(run, "error"))}; }, false},
      {"aborted", [](const std::string& run) { return Steps{event(chat_event(run, "aborted", "part"))}; }, false},
      {"the stream closed", [](const std::string& run) { return Steps{event(chat_event(run, "delta", "part")),
                                                                      step::Drop{}}; }, true},
      {"answered", [](const std::string& run) { return Steps{event(chat_event(run, "final", {}, text_message("Hi")))}; },
       false},
  };
  // The cases share one conversation, but each asks about its own run id, so sends left over from
  // earlier cases do not disturb the answer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer_send(gw, c.steps);
    auto sent = send(request());
    ASSERT_TRUE(sent.started) << sent.started.error();
    ASSERT_FALSE(sent.events.empty());
    // In every case the page gets a terminal event, also when the stream merely closed. The last
    // event's state therefore cannot decide whether a send is settled; what counts is who reported
    // the end.
    EXPECT_TRUE(protocol::is_terminal(sent.events.back().state));
    EXPECT_EQ(looked_for(sent.started->run_id), c.looked_for);
  }
}

TEST_F(ChatTest, EffortAndAttachmentsReachTheGatewayInTheirForms) {
  gw.on("sessions.patch", Reply::ok(Json::object()));
  answer_send(gw, [](const std::string& run) {
    return std::vector<vel::testing::Step>{event(chat_event(run, "final", {}, text_message("Done.")))};
  });
  auto req = request("shown");
  // The two texts go separate ways: this one is sent to the gateway, while "shown" is what the
  // store keeps as the user's message.
  req.gateway_message = "sent";
  // The spaces are trimmed before use. "off" is a level of its own and is sent as such, unlike a
  // missing effort, which leaves the field out.
  req.effort = " off ";
  // Only the third attachment has content. The one with empty content and the one with none are
  // dropped from the request, yet the stored user message keeps all three.
  req.attachments = {Json{{"name", "a"}, {"content", ""}}, Json{{"name", "b"}},
                     Json{{"name", "c"}, {"content", "Y29udGVudA=="}}};
  auto sent = send(req);
  ASSERT_TRUE(sent.started) << sent.started.error();
  auto wire = gw.requests("chat.send").front().params;
  EXPECT_EQ(wire["message"], "sent");
  EXPECT_EQ(wire["thinking"], "off");
  EXPECT_EQ(wire["attachments"], Json::array({Json{{"name", "c"}, {"content", "Y29udGVudA=="}}}));
  auto patch = gw.requests("sessions.patch");
  // The effort also goes to the session itself, in one patch, with the same trimmed value as in
  // the send.
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_EQ(patch[0].params, (Json{{"key", "c1"}, {"thinkingLevel", "off"}}));
  auto user = messages().front();
  EXPECT_EQ(user.content, "shown");
  EXPECT_EQ(user.attachments.size(), 3u);
}

TEST_F(ChatTest, ReasoningComesFromThinkingEventsAndTheHistory) {
  // Only the assistant message after the last user message belongs to this turn, so "old" is
  // passed over. Within that message the thinking items are joined by a blank line and the text
  // item between them is left out, which gives "first\n\nsecond".
  gw.on("chat.history", Reply::ok({{"messages", Json::array({
      Json{{"role", "assistant"}, {"content", Json::array({Json{{"type", "thinking"}, {"thinking", "old"}}})}},
      Json{{"role", "user"}, {"content", "q"}},
      Json{{"role", "assistant"}, {"content", Json::array({Json{{"type", "thinking"}, {"thinking", "first"}},
                                                           Json{{"type", "text"}, {"text", "answer"}},
                                                           Json{{"type", "thinking"}, {"thinking", "second"}}})}}})}}));
  answer_send(gw, [](const std::string& run) {
    // Live reasoning and chat events are read through separate subscriptions. The pause gives the
    // live text time to be taken before the final ends the run.
    return std::vector<vel::testing::Step>{
        step::Event{"agent", Json{{"runId", run}, {"stream", "thinking"}, {"data", {{"text", "live"}, {"delta", "live"}}}}},
        step::Pause{50ms}, event(chat_event(run, "final", {}, text_message("answer")))};
  });
  auto req = request();
  req.thinking = true;
  auto sent = send(req);
  ASSERT_TRUE(sent.started) << sent.started.error();
  ASSERT_FALSE(sent.thinking.empty());
  // The last reasoning the page gets is the text from the history, which takes the place of the
  // live text; the stored reply gets the same.
  EXPECT_EQ(sent.thinking.back().text, "first\n\nsecond");
  EXPECT_EQ(messages().back().thinking, "first\n\nsecond");
}

TEST_F(ChatTest, FinishedRunsAreSweptAtTheThreshold) {
  run<bool>([&]() -> asio::awaitable<bool> {
    // The lock is held only until this coroutine returns. The send below needs the same table to
    // register its run.
    auto m = co_await client()->active_runs.lock();
    for (std::size_t i = 0; i < kRunSweepThreshold; ++i) {
      auto r = std::make_shared<RunContext>("c0", "c0", "k" + std::to_string(i));  // another conversation's
      // Even numbers are finished, odd ones still running. With a threshold of 5, say, 1 and 3
      // would still be running, which is 5 / 2 rounded down, so the expected count holds for an
      // odd threshold too.
      r->finished.store(i % 2 == 0);
      (*m)["old-" + std::to_string(i)] = r;
    }
    co_return true;
  });
  answer_send(gw, [](const std::string& run) {
    return std::vector<vel::testing::Step>{event(chat_event(run, "final", {}, text_message("Done.")))};
  });
  // The table is already at the threshold, so registering this run sets off the sweep. Only
  // finished runs may go: dropping one still under way would leave a stop unable to find it.
  ASSERT_TRUE(send(request()).started);
  EXPECT_EQ(runs(), kRunSweepThreshold / 2 + 1);  // the unfinished half, and the new run
}

TEST_F(ChatTest, AStalledPageStopsForwardingButTheReplyIsStored) {
  vel::testing::LogCapture logs;
  answer_send(gw, [](const std::string& run) {
    std::vector<vel::testing::Step> steps;
    for (int i = 0; i < 80; ++i) steps.push_back(event(chat_event(run, "delta", "x")));
    steps.push_back(event(chat_event(run, "final")));
    return steps;
  });
  std::size_t stored = 0;
  vel::testing::run_coro_mt([&]() -> asio::awaitable<void> {
    // The result stays in scope during the wait below, so the page's receivers still exist but
    // take nothing: a stalled page, not one that has gone away.
    auto r = co_await send_message(client(), request());  // nobody reads the page's channels
    EXPECT_TRUE(r);
    // Waits up to about 3 seconds, in steps of 10 ms, for the user message and the reply. Tearing
    // the connection down earlier would cut the run off before its reply is stored.
    for (int i = 0; i < 300 && stored < 2; ++i) {
      co_await async::sleep_for(10ms);
      auto listed = co_await conversation::list_messages(client()->store, "c1");
      stored = listed ? listed->size() : 0;
    }
    co_await connection::teardown_connection(client());
  }, 2);
  EXPECT_EQ(stored, 2u);
  EXPECT_EQ(messages().back().content, std::string(80, 'x'));
  // Exactly one warning: after the first stall the run gives up forwarding, instead of waiting out
  // the limit again for each further event.
  EXPECT_EQ(logs.find("vel_core", spdlog::level::warn, "host event receiver stalled >5s").size(), 1u);
}

// A flood: 10,000 deltas written as fast as the gateway can, followed on four threads. The page
// gets every delta's text, whole and in order, then the final; nothing had to be replaced.

TEST_F(ChatTest, ABurstOfTenThousandDeltasReachesThePageWholeAndInOrder) {
  constexpr int kDeltas = 10'000;
  std::string whole;
  // Every piece has its own number and ends in a space, so a lost, doubled or swapped delta
  // changes the joined text: "d1 d0 " cannot be mistaken for "d10 ".
  for (int i = 0; i < kDeltas; ++i) whole += "d" + std::to_string(i) + " ";
  answer_send(gw, [whole](const std::string& run) {
    std::vector<vel::testing::Step> steps;
    steps.reserve(kDeltas + 1);
    for (int i = 0; i < kDeltas; ++i) steps.push_back(event(chat_event(run, "delta", "d" + std::to_string(i) + " ")));
    steps.push_back(event(chat_event(run, "final", {}, text_message(whole))));
    return steps;
  });
  auto sent = send(request(), 4);
  ASSERT_TRUE(sent.started) << sent.started.error();
  EXPECT_TRUE(sent.chat_closed);
  ASSERT_FALSE(sent.events.empty());
  std::string page;
  // Goes over all events but the last, which is the final. Their number is not checked, because
  // deltas may be merged on the way; only the joined text has to match.
  for (std::size_t i = 0; i + 1 < sent.events.size(); ++i) {
    const ChatEvent& e = sent.events[i];
    EXPECT_EQ(e.state, protocol::ChatEventState::Delta) << "at " << i;
    EXPECT_FALSE(e.replace) << "at " << i;
    page += e.delta_text;
  }
  EXPECT_EQ(sent.events.back().state, protocol::ChatEventState::Final);
  EXPECT_FALSE(sent.events.back().replace);
  EXPECT_EQ(sent.events.back().delta_text, "");  // the final adds nothing: the text was whole
  // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not both texts, which
  // are 58,890 bytes each.
  EXPECT_TRUE(page == whole) << "the page's text differs from the deltas' (" << page.size() << " of " << whole.size()
                             << " bytes)";
  EXPECT_EQ(messages().back().content, whole);
}

// Two conversations on one connection. The first one's page takes nothing while its run streams
// a thousand deltas: the run waits for its page, its own events pile up to the bound and then
// merge. The second conversation's run goes on meanwhile, to its end; and once the first page
// reads, it gets the first run's text whole and in order, in fewer events than were sent.

TEST_F(ChatTest, ASlowPageHoldsBackItsOwnRunOnlyAndItsDeltasMerge) {
  constexpr int kDeltas = 1'000;
  client()->chat_timings.host_send = 20s;  // the slow page is not taken for a dead one here
  ASSERT_TRUE(run<VoidResult>([&]() {
    return conversation::upsert_conversation_row(
        client()->store, conversation::ConversationMeta{"c2", "Other", 0, 0, false, 0, false, {}});
  }));
  std::string whole;
  for (int i = 0; i < kDeltas; ++i) whole += "a" + std::to_string(i) + " ";
  // Shared by all calls of the handler. While it is empty the send being answered is the first
  // one; after that it holds the run id needed to end the first run later.
  auto first_run = std::make_shared<std::string>();
  gw.on("chat.send", [whole, first_run](const RequestRecord& r) {
    const std::string run = r.params.value("idempotencyKey", "");
    Reply reply = Reply::ok({{"runId", run}, {"status", "started"}});
    if (first_run->empty()) {
      *first_run = run;
      for (int i = 0; i < kDeltas; ++i)
        reply.after.push_back(event(chat_event(run, "delta", "a" + std::to_string(i) + " ")));
    } else {
      for (const char* d : {"b0 ", "b1 ", "b2 "}) reply.after.push_back(event(chat_event(run, "delta", d)));
      reply.after.push_back(event(chat_event(run, "final", {}, text_message("b0 b1 b2 "))));
      // The first run's final is sent only after the second run's end, so the first run is still
      // open the whole time the second one streams.
      reply.after.push_back(event(chat_event(*first_run, "final", {}, text_message(whole))));
    }
    return reply;
  });
  std::vector<ChatEvent> first_events, second_events;
  std::vector<ThinkingEvent> thinking;
  bool second_closed = false, first_closed = false;
  const bool settled = run_then_settle([&]() -> asio::awaitable<void> {
    auto first = co_await send_message(client(), request("first"));
    EXPECT_TRUE(first);
    SendMessageRequest other{.conversation_id = "c2", .message = "second"};  // built first: g++ 12 and co_await
    auto second = co_await send_message(client(), std::move(other));
    EXPECT_TRUE(second);
    if (first && second) {
      // The order of these two drains is the point of the test: the second page must reach its end
      // before anyone reads from the first. Reading the first page earlier would free its run and
      // hide a hold-up.
      second_closed = co_await drain(second->events.chat, second_events);  // the first page still reads nothing
      first_closed = co_await drain(first->events.chat, first_events);
      co_await drain(first->events.thinking, thinking);
      co_await drain(second->events.thinking, thinking);
    }
    co_await connection::teardown_connection(client());
  }, 3s, 4);
  EXPECT_TRUE(settled);
  ASSERT_TRUE(second_closed) << "the second run was held up by the first one's page";
  // (Its deltas may come merged too: until the reply to chat.send names the run, its feed holds
  // the first run's flood as well, and so may already be at its bound.)
  ASSERT_FALSE(second_events.empty());
  std::string second_page;
  for (std::size_t i = 0; i + 1 < second_events.size(); ++i) second_page += second_events[i].delta_text;
  EXPECT_EQ(second_page, "b0 b1 b2 ");
  EXPECT_EQ(second_events.back().state, protocol::ChatEventState::Final);

  ASSERT_TRUE(first_closed);
  ASSERT_FALSE(first_events.empty());
  // Unmerged, there would be 1,001 events, the deltas and the final. Fewer than 1,000 means that
  // some deltas were joined before they reached the page.
  EXPECT_LT(first_events.size(), static_cast<std::size_t>(kDeltas)) << "nothing was merged";
  std::string page;
  for (std::size_t i = 0; i + 1 < first_events.size(); ++i) {
    EXPECT_EQ(first_events[i].state, protocol::ChatEventState::Delta);
    EXPECT_FALSE(first_events[i].replace);
    page += first_events[i].delta_text;
  }
  EXPECT_TRUE(page == whole) << "the first page's text differs (" << page.size() << " of " << whole.size() << ")";
  EXPECT_EQ(first_events.back().state, protocol::ChatEventState::Final);
  EXPECT_FALSE(first_events.back().replace);
  EXPECT_EQ(messages().back().content, whole);
}

TEST_F(ChatTest, MalformedContentItemsAreSkippedAndTheRunGoesOn) {
  answer_send(gw, [](const std::string& run) {
    // Each item but the last is wrong in one way: a type that is a number, null, an array or an
    // object, a text that is a number, or no text at all. Only "Hello" may come through.
    const Json items = Json::array({Json{{"type", 5}, {"text", "number"}}, Json{{"type", nullptr}, {"text", "null"}},
                                    Json{{"type", Json::array({"text"})}, {"text", "array"}},
                                    Json{{"type", Json{{"text", true}}}, {"text", "object"}},
                                    Json{{"type", "text"}, {"text", 7}}, Json{{"type", "text"}},
                                    Json{{"type", "text"}, {"text", "Hello"}}});
    const Json message{{"role", "assistant"}, {"content", items}};
    return std::vector<vel::testing::Step>{event(chat_event(run, "delta", {}, message)),
                                           event(chat_event(run, "final", {}, message))};
  });
  auto sent = send(request());
  ASSERT_TRUE(sent.started) << sent.started.error();
  EXPECT_TRUE(sent.chat_closed);
  EXPECT_TRUE(sent.thinking_closed);
  EXPECT_TRUE(sent.settled);
  // Two events and a normal final show that the bad items did not throw: an exception in the run
  // would have ended it with an error event instead.
  ASSERT_EQ(sent.events.size(), 2u);
  EXPECT_EQ(sent.events[0].delta_text, "Hello");
  EXPECT_EQ(sent.events[1].state, protocol::ChatEventState::Final);
  EXPECT_EQ(messages().back().content, "Hello");
}

// Each send stores its user message and, a little later, its reply, while the others do the same.

TEST_F(ChatTest, ConcurrentSendsAndRepliesNeverShareASeq) {
  answer_send(gw, [](const std::string& run) {
    return std::vector<vel::testing::Step>{event(chat_event(run, "final", {}, text_message("re " + run)))};
  });
  constexpr int kSends = 24;
  std::atomic<int> done{0};
  std::atomic<int> ended{0};
  vel::testing::run_coro_mt([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    for (int i = 0; i < kSends; ++i) {
      // The loop counter is captured by value, since it has moved on by the time the task runs.
      // The two counters are captured by reference and outlive the tasks' use of them, because the
      // wait below comes first.
      async::spawn_logged(ex, "test send", [this, &done, &ended, i]() -> asio::awaitable<void> {
        return send_and_drain(client(), request("m" + std::to_string(i)), done, ended);
      });
    }
    // Waits up to about 10 seconds for all sends, and tears the connection down only then, as the
    // sends all use it.
    for (int i = 0; i < 1000 && done.load() < kSends; ++i) co_await async::sleep_for(10ms);
    co_await connection::teardown_connection(client());
  }, 4);
  ASSERT_EQ(done.load(), kSends);
  EXPECT_EQ(ended.load(), kSends);
  std::set<std::uint64_t> seqs;
  auto stored = messages();
  // A set drops duplicates, so two messages with the same seq would make it smaller than the list.
  // The 24 sends must give 48 rows and 48 different numbers.
  for (const auto& m : stored) seqs.insert(m.seq);
  EXPECT_EQ(stored.size(), 2u * kSends);
  EXPECT_EQ(seqs.size(), stored.size()) << "two messages took the same seq";
}

// The turn finishes while the stop is on its way: the gateway has nothing left to abort.

TEST_F(ChatTest, ARunThatFailsEndsWithAnErrorForThePage) {
  vel::testing::LogCapture logs;
  // Kept by the test as well as by the run, so that the recorded end can be read after the run is
  // over.
  auto run_context = std::make_shared<RunContext>("c1", "c1", "key-1");
  std::vector<ChatEvent> events;
  std::vector<ThinkingEvent> thinking;
  bool chat_closed = false;
  bool thinking_closed = false;
  const bool settled = run_then_settle([&]() -> asio::awaitable<void> {
    auto conn = co_await connection::ensure_ready(client());
    EXPECT_TRUE(conn);
    if (conn) {
      auto ex = co_await asio::this_coro::executor;
      auto [chat_tx, chat_rx] = async::make_channel<ChatEvent>(ex, kHostChannelCapacity);
      auto [thinking_tx, thinking_rx] = async::make_channel<ThinkingEvent>(ex, kHostChannelCapacity);
      // The run is put together by hand here instead of through send_message, to give it an
      // observer that throws. Both subscriptions are made at this point, before the event is sent
      // below, or the run could miss it.
      auto input = std::make_shared<ChatRunInput>(ChatRunInput{
          .conn = *conn,
          .conversation_id = "c1",
          .session_key = "c1",
          .run_id = "r1",
          .events = RunEvents{(*conn)->subscribe_chat(), "r1", *conn, false},
          .thinking_rx = (*conn)->subscribe_thinking(),
          .host_chat = std::move(chat_tx),
          .host_thinking = std::move(thinking_tx),
          .run = run_context,
          .observe = [](const ChatEvent&) { throw std::runtime_error("malformed beyond repair"); },
      });
      async::spawn_logged(ex, "chat run", [c = client(), input]() { return chat_run(c, input); });
      // From here on only the run holds its input, and with it the sending ends of both channels.
      // A reference kept here could hold the channels open and leave the drains below waiting.
      input.reset();
      gw.send_event("chat", chat_event("r1", "delta", "Hel"));
      chat_closed = co_await drain(chat_rx, events);
      thinking_closed = co_await drain(thinking_rx, thinking);
    }
    co_await connection::teardown_connection(client());
  });
  EXPECT_TRUE(settled) << "a task of the run kept going";
  EXPECT_TRUE(chat_closed);
  EXPECT_TRUE(thinking_closed) << "the reasoning reader kept going";
  // The delta that set off the exception is not forwarded; the page gets the error end alone.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].state, protocol::ChatEventState::Error);
  EXPECT_EQ(events[0].run_id, "r1");
  auto state = run<std::optional<protocol::ChatEventState>>(
      [&]() -> asio::awaitable<std::optional<protocol::ChatEventState>> {
        auto guard = co_await run_context->state.lock();
        co_return *guard;
      });
  EXPECT_EQ(state, protocol::ChatEventState::Error);
  // Without this mark the sweep would take the failed run for one still under way and keep it in
  // the table.
  EXPECT_TRUE(run_context->finished.load());
  EXPECT_EQ(logs.find("vel_core", spdlog::level::err, "chat run failed; ending it with an error").size(), 1u);
}

// When the user message cannot be stored the gateway never gets the message: no run can go on
// without the client following it.

TEST_F(ChatTest, AUserMessageTheStoreRefusesStartsNoRun) {
  // The gateway stands ready to answer, so a message that did get through would start a run and
  // show up in the checks below.
  answer_send(gw, [](const std::string& run) {
    return std::vector<vel::testing::Step>{event(chat_event(run, "final", {}, text_message("unseen")))};
  });
  struct Case {
    const char* name;
    std::string conversation;
    bool read_only;
  };
  for (const Case& c : {Case{"conversation missing", "nowhere", false}, Case{"store read-only", "c1", true}}) {
    SCOPED_TRACE(c.name);
    // With query_only on, SQLite refuses writes on this connection while reads go on, so the send
    // fails exactly where it stores the user message.
    auto query_only = [&](bool on) {
      auto set = run<VoidResult>([&] {
        return client()->store.run([on](sqlite::Database& db) {
          return db.exec(on ? "PRAGMA query_only = ON" : "PRAGMA query_only = OFF");
        });
      });
      // A failing ASSERT returns only from this lambda, not from the test, and it compiles here
      // because the lambda returns nothing.
      ASSERT_TRUE(set) << set.error();
    };
    if (c.read_only) query_only(true);
    // The gateway is shared by both cases, so the count is compared with the one before this send
    // and not with zero.
    const std::size_t sends_before = gw.requests("chat.send").size();
    auto sent = send(SendMessageRequest{.conversation_id = c.conversation, .message = "hello"});
    // Switched back before the assertions, because a failing ASSERT leaves the test at once and
    // the store would stay read-only.
    if (c.read_only) query_only(false);
    ASSERT_FALSE(sent.started);
    EXPECT_TRUE(sent.started.error().is<CoreError::Storage>()) << sent.started.error();
    EXPECT_EQ(gw.requests("chat.send").size(), sends_before) << "the gateway got a message nobody follows";
    EXPECT_EQ(runs(), 0u);
    EXPECT_TRUE(messages().empty());
  }
}

// Stopping cuts the transcript only on the local gateway, and only its two exact addresses are
// local: look-alikes that merely begin with one are remote.

}  // namespace
}  // namespace vel::chat
