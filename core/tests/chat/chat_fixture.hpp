// The chat tests' fixture: a core client connected to the scripted fake gateway, with one
// conversation ("c1") in its store, and the helpers that send, read and stop its runs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include <boost/asio/this_coro.hpp>

#include "../connection/connection_fixture.hpp"
#include "chat_messages.hpp"
#include "vel/async/spawn.hpp"
#include "vel/async/timeout.hpp"
#include "vel/chat/chat_cancel.hpp"
#include "vel/chat/chat_send.hpp"
#include "vel/chat/reply_text.hpp"
#include "vel/conversation/conversations.hpp"
#include "vel/conversation/messages.hpp"
#include "vel/conversation/missed_replies.hpp"

namespace vel::chat::test {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using connection::test::ClientFixture;
using vel::testing::FakeGateway;
using vel::testing::Json;
using vel::testing::Reply;
using vel::testing::RequestRecord;
namespace step = vel::testing::step;

inline constexpr ChatTimings kFast{.host_send = 150ms,
                                   .history_retry = 20ms,
                                   .abort_limit = 200ms,
                                   .stop_wait = 400ms,
                                   .thinking_poll = 10ms,
                                   .run_end_wait = 3s,
                                   .release_wait = 1s,
                                   .queued_turn_wait = 2s};

inline Json chat_event(const std::string& run, const std::string& state, const std::string& delta = {},
                       Json message = nullptr) {
  Json e{{"runId", run}, {"sessionKey", "agent:main:c1"}, {"state", state}, {"seq", 1}};
  if (!delta.empty()) e["deltaText"] = delta;
  if (!message.is_null()) e["message"] = message;
  return e;
}
inline step::Event event(Json payload) { return step::Event{"chat", std::move(payload)}; }

// Runs `f` on an io_context of `threads` threads, as run_coro_mt does, but once `f` has returned gives
// the tasks it left behind only `grace` to end, then stops the loop. False when it had to stop
// it: some task of the run never ended (a chat run or reasoning reader that keeps going).
inline bool run_then_settle(std::function<asio::awaitable<void>()> f, std::chrono::milliseconds grace = 3s,
                            int threads = 2) {
  asio::io_context io(threads);
  std::exception_ptr failure;
  std::atomic<bool> returned{false};
  bool settled = false;
  asio::co_spawn(io, std::move(f), [&](std::exception_ptr e) {
    failure = e;
    returned.store(true);
  });
  {
    std::vector<std::jthread> workers;
    for (int i = 0; i < threads; ++i) workers.emplace_back([&io] { io.run(); });
    while (!returned.load()) std::this_thread::sleep_for(5ms);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!io.stopped() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    settled = io.stopped();
    io.stop();
  }
  if (failure) std::rethrow_exception(failure);
  return settled;
}

// chat.send answered with the idempotency key as run id, then `after` (the run's events).
inline void answer_send(FakeGateway& gw, std::function<std::vector<vel::testing::Step>(const std::string& run)> after) {
  gw.on("chat.send", [after](const RequestRecord& r) {
    const std::string run = r.params.value("idempotencyKey", "");
    Reply reply = Reply::ok({{"runId", run}, {"status", "started"}});
    reply.after = after(run);
    return reply;
  });
}

struct ChatTest : ::testing::Test {
  FakeGateway gw;
  ClientFixture f{gw.url()};
  CoreClient client() { return *f.client; }

  void SetUp() override {
    client()->chat_timings = kFast;
    auto created = run<VoidResult>([&]() {
      return conversation::upsert_conversation_row(
          client()->store, conversation::ConversationMeta{"c1", "Chat", 0, 0, false, 0, false, {}});
    });
    ASSERT_TRUE(created) << created.error();
  }
  void TearDown() override {
    vel::testing::run_coro([c = client()]() { return connection::teardown_connection(c); });
  }

  template <class T>
  T run(std::function<asio::awaitable<T>()> op) {
    std::optional<T> out;
    vel::testing::run_coro_mt([&]() -> asio::awaitable<void> { out.emplace(co_await op()); }, 2);
    return std::move(*out);
  }

  struct Sent {
    Result<SendMessageStarted> started = fail(CoreError::internal("not run"));
    std::vector<ChatEvent> events;
    std::vector<ThinkingEvent> thinking;
    bool chat_closed = false;      // the chat run let go of the page's chat channel
    bool thinking_closed = false;  // ... and the reasoning reader of the thinking channel
    bool settled = false;          // nothing of the run was left running after the teardown
  };
  // Reads a host channel to its end; false when nothing came for `quiet` while it stayed open
  // (a run that never lets go of it).
  template <class T>
  static asio::awaitable<bool> drain(async::ChannelReceiver<T>& rx, std::vector<T>& out,
                                     std::chrono::milliseconds quiet = 5s) {
    for (;;) {
      auto next = co_await async::with_timeout(rx.recv(), quiet);
      if (!next) co_return false;
      if (!*next) co_return true;
      out.push_back(std::move(**next));
    }
  }
  // Sends and reads the host channels to their end, as the page's forwarder would, on an
  // io_context of `threads` threads.
  Sent send(SendMessageRequest req, int threads = 2) {
    Sent out;
    out.settled = run_then_settle([&]() -> asio::awaitable<void> {
      auto r = co_await send_message(client(), req);
      if (!r) {
        out.started = fail(r.error());
        co_await connection::teardown_connection(client());
        co_return;
      }
      out.started = r->started;
      out.chat_closed = co_await drain(r->events.chat, out.events);
      out.thinking_closed = co_await drain(r->events.thinking, out.thinking);
      co_await connection::teardown_connection(client());  // ends the sync worker, so the loop can end
    }, 3s, threads);
    return out;
  }
  // One send whose host channels are read to their end; counts sends done and runs that let go.
  static asio::awaitable<void> send_and_drain(CoreClient c, SendMessageRequest req, std::atomic<int>& done,
                                              std::atomic<int>& ended) {
    auto r = co_await send_message(c, std::move(req));
    EXPECT_TRUE(r) << (r ? std::string() : r.error().display());
    if (r) {
      std::vector<ChatEvent> events;
      std::vector<ThinkingEvent> thinking;
      const bool chat_closed = co_await drain(r->events.chat, events);
      const bool thinking_closed = co_await drain(r->events.thinking, thinking);
      if (chat_closed && thinking_closed) ++ended;
    }
    ++done;
  }
  // A run that streams a first delta and goes on until chat.abort ends it "aborted".
  void stream_until_aborted() {
    gw.on("chat.abort", [](const RequestRecord& r) {
      Reply reply = Reply::ok({{"ok", true}, {"aborted", true}, {"runIds", Json::array({r.params["runId"]})}});
      reply.after = {event(chat_event(r.params.value("runId", ""), "aborted", {}, text_message("part")))};
      return reply;
    });
    answer_send(gw, [](const std::string& run) {
      return std::vector<vel::testing::Step>{event(chat_event(run, "delta", "part"))};
    });
  }
  // Sends "hello" to c1, runs `during` while the run goes on, then reads the run's events to
  // their end. What send_message answered.
  Result<SendMessageStarted> send_then(std::function<asio::awaitable<void>(SendMessageOutcome&)> during) {
    Result<SendMessageStarted> started = fail(CoreError::internal("not run"));
    vel::testing::run_coro_mt([&]() -> asio::awaitable<void> {
      SendMessageRequest hello{.conversation_id = "c1", .message = "hello"};
      auto sending = send_message(client(), std::move(hello));
      auto r = co_await std::move(sending);
      if (r) {
        started = r->started;
        co_await during(*r);
        while (co_await r->events.chat.recv()) {
        }
      }
      co_await connection::teardown_connection(client());
    }, 2);
    return started;
  }
  std::vector<conversation::Message> messages() {
    return *run<Result<std::vector<conversation::Message>>>(
        [&] { return conversation::list_messages(client()->store, "c1"); });
  }
  // Whether the sync worker still looks for a reply to the send made under `key`.
  bool looked_for(const std::string& key) {
    auto listed = run<Result<std::vector<conversation::UnansweredSend>>>(
        [&] { return conversation::list_unanswered_sends(client()->store, 0, 100); });
    EXPECT_TRUE(listed) << listed.error();
    return listed && std::ranges::any_of(*listed, [&](const conversation::UnansweredSend& s) {
             return s.conversation_id == "c1" && s.idempotency_key == key;
           });
  }
  std::size_t runs() {
    return run<std::size_t>([&]() -> asio::awaitable<std::size_t> {
      auto m = co_await client()->active_runs.lock();
      co_return m->size();
    });
  }
};

inline SendMessageRequest request(std::string text = "hello") {
  return SendMessageRequest{.conversation_id = "c1", .message = std::move(text)};
}

}  // namespace vel::chat::test
