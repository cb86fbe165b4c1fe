#include <algorithm>
#include <cmath>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "connect_support.hpp"
#include <boost/asio/detached.hpp>

#include "vel/async/oneshot.hpp"
#include "vel/async/timeout.hpp"

namespace vel::protocol {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::FakeGateway;
using testing::Json;
using testing::Reply;
namespace step = testing::step;

// Connects to `gw` and runs `body` with the connection on a two-thread io_context.
void with_connection(FakeGateway& gw, ConnectionOptions opts,
                     std::function<asio::awaitable<void>(std::shared_ptr<GatewayConnection>)> body) {
  auto signer = test::test_signer();
  testing::run_coro_mt(
      [&]() -> asio::awaitable<void> {
        auto r = co_await connect_with_timeout(test::request_to(gw.url(), ConnectAuth::none(), opts), signer);
        EXPECT_TRUE(r) << (r ? "" : r.error().display());
        if (!r) co_return;
        auto conn = std::move(r->connection);
        co_await body(conn);
        gw.drop(0);  // let the worker end so the io_context runs out of work
      },
      2);
}

std::string text_of(const protocol::Reply& r) { return r ? r->dump() : r.error().display(); }

TEST(Worker, AnswersBecomeResults) {
  FakeGateway gw;
  gw.on("m.payload", Reply::ok({{"b", 1}, {"a", 2}}));
  gw.on("m.empty", Reply::ok_without_payload());
  gw.on("m.object", Reply::fail({{"message", "no"}, {"code", "X"}, {"details", {{"z", 1}, {"a", 2}}}}));
  gw.on("m.string", Reply::fail("plain"));
  gw.on("m.none", Reply::fail_without_error());
  with_connection(gw, {}, [&](std::shared_ptr<GatewayConnection> c) -> asio::awaitable<void> {
    EXPECT_EQ(text_of(co_await connection_request(c, "m.payload", Json::object())), R"({"a":2,"b":1})");
    EXPECT_EQ(text_of(co_await connection_request(c, "m.empty", nullptr)), "null");
    EXPECT_EQ(text_of(co_await connection_request(c, "m.object", nullptr)),
              R"(backend error (0): {"code":"X","details":{"a":2,"z":1},"message":"no"})");
    EXPECT_EQ(text_of(co_await connection_request(c, "m.string", nullptr)), R"(backend error (0): "plain")");
    EXPECT_EQ(text_of(co_await connection_request(c, "m.none", nullptr)), "backend error (0): unknown error");
  });
  auto req = gw.wait_request("m.payload");
  ASSERT_TRUE(req);
  EXPECT_EQ(req->params, Json::object());
  EXPECT_EQ(req->id.size(), 36u);
  EXPECT_EQ(req->id[14], '4');
}

TEST(Worker, UnansweredRequestTimesOutAndALateAnswerIsDropped) {
  FakeGateway gw;
  gw.on("slow", Reply{.payload = Json(1), .delay = 400ms});
  testing::LogCapture logs;
  with_connection(gw, {.request_timeout = 150ms}, [&](std::shared_ptr<GatewayConnection> c) -> asio::awaitable<void> {
    EXPECT_EQ(text_of(co_await connection_request(c, "slow", nullptr)), "backend unreachable: slow timed out after 150ms");
    co_await async::sleep_for(500ms);
    EXPECT_FALSE(c->is_closed());  // the connection itself is fine
  });
  EXPECT_EQ(logs.find("vel_core::protocol::gateway", spdlog::level::debug, "received res for unknown id, dropping id=")
                .size(),
            1u);
}

// A skill install is answered when its installer is done: its request waits for the gateway's
// own limit of the install, not the usual one.
TEST(Worker, ASkillInstallWaitsForTheGatewaysInstallLimit) {
  FakeGateway gw;
  gw.on("skills.install", Reply{.payload = Json{{"ok", true}}, .delay = 400ms});
  with_connection(gw, {.request_timeout = 150ms}, [&](std::shared_ptr<GatewayConnection> c) -> asio::awaitable<void> {
    Json install{{"name", "x"}, {"timeoutMs", 1000}};
    EXPECT_EQ(text_of(co_await connection_request(c, "skills.install", std::move(install))), R"({"ok":true})");
  });
  const auto usual = 30'000ms;
  struct Case {
    const char* method;
    const char* params;
    std::chrono::milliseconds expected;
  };
  const Case cases[] = {
      {"skills.status", R"({"timeoutMs":5000})", usual},
      {"skills.install", R"({"name":"x"})", 300'000ms + usual},  // the gateway's five minutes
      {"skills.install", R"({"timeoutMs":5000})", 5'000ms + usual},
      {"skills.install", R"({"timeoutMs":10})", 1'000ms + usual},        // at least a second
      {"skills.install", R"({"timeoutMs":1e9})", 900'000ms + usual},     // at most fifteen minutes
      {"skills.install", R"({"timeoutMs":"soon"})", 300'000ms + usual},  // not a number
      {"skills.install", R"({"timeoutMs":1e30})", 900'000ms + usual},    // past any integer
      {"skills.install", R"({"timeoutMs":-1e30})", 1'000ms + usual},
      {"skills.install", R"({"timeoutMs":2500.9})", 2'500ms + usual},    // whole milliseconds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    EXPECT_EQ(answer_limit(c.method, Json::parse(c.params), usual), c.expected);
  }
  // No text parses to NaN, but a value built in the program can hold one: it counts as not given.
  EXPECT_EQ(answer_limit("skills.install", Json{{"timeoutMs", std::nan("")}}, usual), 300'000ms + usual);
}

TEST(Worker, MissingPongEndsTheWorkerAndFailsWaitingRequests) {
  FakeGateway gw({.answer_pings = false});
  gw.on("hang", Reply::ignore());
  testing::LogCapture logs;
  with_connection(gw, {.ping_interval = 100ms, .pong_timeout = 150ms},
                  [&](std::shared_ptr<GatewayConnection> c) -> asio::awaitable<void> {
                    auto start = std::chrono::steady_clock::now();
                    EXPECT_EQ(text_of(co_await connection_request(c, "hang", nullptr)),
                              "backend unreachable: gateway connection closed");
                    // First ping at 100 ms after the worker started, its pong missing 150 ms later;
                    // `start` is taken a little after the worker started.
                    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
                    // Waiting requests are failed first, then the queue closes.
                    for (int i = 0; i < 100 && !c->is_closed(); ++i) co_await async::sleep_for(10ms);
                    EXPECT_TRUE(c->is_closed());
                    EXPECT_EQ(text_of(co_await connection_request(c, "hang", nullptr)),
                              "backend unreachable: gateway worker closed");
                  });
  EXPECT_EQ(gw.connections().at(0).pings, 1u);  // no second ping while a pong is awaited
  EXPECT_EQ(logs.find("vel_core::protocol::gateway", spdlog::level::warn,
                      "gateway keepalive: no pong within PONG_TIMEOUT, exiting worker")
                .size(),
            1u);
}

TEST(Worker, AnsweredPingsKeepTheConnection) {
  FakeGateway gw;
  // A pong must come within 1 s of its ping (generous for a loaded machine); over 3 s an
  // unanswered ping would have ended the connection.
  with_connection(gw, {.ping_interval = 50ms, .pong_timeout = 1000ms},
                  [&](std::shared_ptr<GatewayConnection> c) -> asio::awaitable<void> {
                    co_await async::sleep_for(3000ms);
                    EXPECT_FALSE(c->is_closed());
                  });
  EXPECT_GE(gw.connections().at(0).pings, 4u);
}

// Hands the request's result over to the test body, which may run on the other thread.
asio::awaitable<void> request_into(std::shared_ptr<GatewayConnection> c, std::string method,
                                   async::OneshotSender<protocol::Reply> out) {
  out.send(co_await connection_request(c, method, nullptr));
}

TEST(Worker, ServerEndingTheConnection) {
  const struct {
    std::string name;
    testing::Step step;
    spdlog::level::level_enum level;
    std::string log;
  } cases[] = {
      {"close frame", step::Close{1000, "bye"}, spdlog::level::debug, "server closed ws, exiting worker"},
      {"dropped", step::Drop{}, spdlog::level::debug, "ws stream ended, exiting worker"},
      {"reset", step::Drop{.reset = true}, spdlog::level::warn, "ws read error, exiting worker"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGateway gw;
    gw.on("hang", Reply::ignore());
    testing::LogCapture logs;
    with_connection(gw, {}, [&](std::shared_ptr<GatewayConnection> conn) -> asio::awaitable<void> {
      auto [hang_tx, hang_rx] = async::make_oneshot<protocol::Reply>();
      auto ex = co_await asio::this_coro::executor;
      asio::co_spawn(
          ex, [conn, tx = std::move(hang_tx)]() mutable { return request_into(conn, "hang", std::move(tx)); },
          asio::detached);
      for (int i = 0; i < 200 && gw.requests("hang").empty(); ++i) co_await async::sleep_for(10ms);
      EXPECT_EQ(gw.requests("hang").size(), 1u);
      gw.push({c.step}, 0);
      auto hang = co_await hang_rx.recv_for(2s);
      EXPECT_TRUE(hang);
      if (hang) {
        EXPECT_EQ(text_of(*hang), "backend unreachable: gateway connection closed");
      }
      for (int i = 0; i < 100 && !conn->is_closed(); ++i) co_await async::sleep_for(10ms);
      EXPECT_TRUE(conn->is_closed());
    });
    EXPECT_FALSE(logs.find("vel_core::protocol::gateway", c.level, c.log).empty());
  }
}

// The most a TCP socket's send buffer grows to here (the last of net.ipv4.tcp_wmem).
std::size_t largest_send_buffer() {
  std::istringstream in(testing::read_file("/proc/sys/net/ipv4/tcp_wmem"));
  std::size_t low = 0, initial = 0, most = 0;
  in >> low >> initial >> most;
  return std::max<std::size_t>(most, 4 * 1024 * 1024);
}

// A gateway that stops reading after the connect: what the client writes piles up in the
// socket buffers until a large frame cannot be written out. The write gives up at its deadline,
// the connection closes as a dead one, and the requests waiting on it fail instead of hanging.
TEST(Worker, AWriteThePeerNeverTakesEndsTheConnectionAtItsDeadline) {
  FakeGateway gw({.reads_after_connect = false, .receive_buffer = 4096});
  testing::LogCapture logs;
  // The request limit is long enough to tell a closed connection from a request timing out.
  with_connection(gw, {.request_timeout = 20'000ms, .write_timeout = 300ms},
                  [&](std::shared_ptr<GatewayConnection> conn) -> asio::awaitable<void> {
                    // A small request goes out and waits for an answer that never comes.
                    auto [small_tx, small_rx] = async::make_oneshot<protocol::Reply>();
                    auto ex = co_await asio::this_coro::executor;
                    asio::co_spawn(
                        ex,
                        [conn, tx = std::move(small_tx)]() mutable { return request_into(conn, "small", std::move(tx)); },
                        asio::detached);
                    co_await async::sleep_for(50ms);
                    Json params = {{"blob", std::string(2 * largest_send_buffer(), 'x')}};
                    EXPECT_EQ(text_of(co_await connection_request(conn, "big", std::move(params))),
                              "backend unreachable: gateway connection closed");
                    auto small = co_await small_rx.recv_for(1s);
                    EXPECT_TRUE(small);
                    if (small) {
                      EXPECT_EQ(text_of(*small), "backend unreachable: gateway connection closed");
                    }
                    EXPECT_TRUE(conn->is_closed());
                  });
  EXPECT_EQ(logs.find("vel_core::protocol::gateway", spdlog::level::warn, "ws write timed out after 300ms").size(), 1u);
}

// The peer says its last words while a large write of ours is stuck in its full buffers, then
// goes away, so the write fails with the reader already holding those words. They are served
// before the connection ends: an answer or a run's final read off the socket is never lost.
TEST(Worker, WhatWasReadBeforeAFailedWriteIsStillServed) {
  FakeGateway gw({.reads_after_connect = false, .receive_buffer = 4096});
  with_connection(gw, {.request_timeout = 20'000ms, .write_timeout = 20'000ms},
                  [&](std::shared_ptr<GatewayConnection> conn) -> asio::awaitable<void> {
                    auto rx = conn->subscribe_chat();
                    const Json final = {{"runId", "r1"}, {"sessionKey", "agent:main:x"}, {"state", "final"}, {"seq", 1}};
                    gw.push({step::Pause{200ms}, step::Event{"chat", final}, step::Pause{300ms}, step::Drop{}}, 0);
                    Json params = {{"blob", std::string(2 * largest_send_buffer(), 'x')}};
                    EXPECT_EQ(text_of(co_await connection_request(conn, "big", std::move(params))),
                              "backend unreachable: gateway connection closed");
                    auto got = co_await rx.recv_for(1s);
                    EXPECT_TRUE(got) << "the final read before the write failed was dropped";
                    if (got) {
                      EXPECT_EQ(got->run_id, "r1");
                      EXPECT_EQ(got->state, ChatEventState::Final);
                    }
                    EXPECT_EQ(co_await rx.recv_for(1s), std::unexpected(ChatFeedError::closed));
                  });
}

Json chat_delta(int i) {
  return {{"runId", "r1"}, {"sessionKey", "agent:main:x"}, {"state", "delta"}, {"deltaText", std::to_string(i)}, {"seq", i}};
}

// A write that the peer does not take holds up nothing that is read: while a large request of
// ours sits in the full buffers, the gateway's chat events still reach their run, in order, and
// the connection stays open until the peer goes away.
TEST(Worker, EventsAreServedWhileAWriteIsStuck) {
  FakeGateway gw({.reads_after_connect = false, .receive_buffer = 4096});
  with_connection(gw, {.request_timeout = 20'000ms, .write_timeout = 20'000ms},
                  [&](std::shared_ptr<GatewayConnection> conn) -> asio::awaitable<void> {
                    auto rx = conn->subscribe_chat();
                    auto [big_tx, big_rx] = async::make_oneshot<protocol::Reply>();
                    auto ex = co_await asio::this_coro::executor;
                    asio::co_spawn(
                        ex,
                        [conn, tx = std::move(big_tx)]() mutable -> asio::awaitable<void> {
                          Json params = {{"blob", std::string(2 * largest_send_buffer(), 'x')}};
                          tx.send(co_await connection_request(conn, "big", std::move(params)));
                        },
                        asio::detached);
                    co_await async::sleep_for(200ms);  // the write is under way, and stuck
                    gw.push({step::Event{"chat", chat_delta(0)}, step::Event{"chat", chat_delta(1)},
                             step::Event{"chat", chat_delta(2)}},
                            0);
                    for (int i = 0; i < 3; ++i) {
                      auto got = co_await rx.recv_for(5s);
                      EXPECT_TRUE(got) << "delta " << i << " waited for the write";
                      if (!got) break;
                      EXPECT_EQ(got->delta_text, std::to_string(i));
                    }
                    EXPECT_FALSE(conn->is_closed());
                    gw.drop(0);
                    auto big = co_await big_rx.recv_for(5s);
                    EXPECT_TRUE(big);
                    if (big) {
                      EXPECT_EQ(text_of(*big), "backend unreachable: gateway connection closed");
                    }
                  });
}

TEST(Worker, EventsFanOutAndALaggingSubscriberHasItsDeltasMerged) {
  FakeGateway gw;
  gw.on("ready", Reply::ok(Json(true)));
  with_connection(gw, {.chat_backlog = 256}, [&](std::shared_ptr<GatewayConnection> c) -> asio::awaitable<void> {
    gw.send_event("chat", chat_delta(-1));  // before anyone listens: lost
    (void)co_await connection_request(c, "ready", nullptr);
    auto rx = c->subscribe_chat();
    auto thinking = c->subscribe_thinking();
    for (int i = 0; i < 300; ++i) gw.send_event("chat", chat_delta(i));
    gw.send_event("chat", {{"runId", "r1"}, {"sessionKey", "k"}, {"state", "status"}, {"phase", "tool"}});
    gw.send_event("agent", {{"stream", "thinking"}, {"runId", "r1"}, {"data", {{"text", ""}}}});
    gw.send_event("agent", {{"stream", "tool"}, {"runId", "r1"}, {"data", {{"text", "x"}}}});
    gw.send_event("agent", {{"stream", "thinking"}, {"sessionKey", "k"}, {"data", {{"text", "hmm"}, {"delta", "m"}}}});
    gw.send_frame({{"type", "req"}, {"id", "s1"}, {"method", "server.asks"}});
    (void)co_await connection_request(c, "ready", nullptr);  // everything above has been served

    // Nobody read while 300 deltas came in: the first 255 wait one by one, and from the bound on
    // every delta joins the one at the tail, so the text is whole and in order.
    std::string expected_tail;
    for (int i = 255; i < 300; ++i) expected_tail += std::to_string(i);
    for (int i = 0; i < 256; ++i) {
      auto next = co_await rx.recv_for(1s);
      EXPECT_TRUE(next);
      if (!next) break;
      EXPECT_EQ(next->delta_text, i < 255 ? std::to_string(i) : expected_tail);
      if (i == 255) {
        EXPECT_EQ(next->seq, 299u);
      }
    }
    EXPECT_EQ(rx.merged(), 44u);
    EXPECT_EQ(co_await rx.recv_for(50ms), std::unexpected(ChatFeedError::timed_out));
    auto t = co_await thinking.recv_for(1s);
    EXPECT_TRUE(t);
    if (t) {
      EXPECT_EQ(*t, (ThinkingEvent{"", "k", "hmm"}));
    }
    EXPECT_FALSE(co_await thinking.recv_for(50ms));  // the empty text and the other stream gave nothing
  });
  for (const auto& m : gw.messages()) EXPECT_EQ(m.data.find("\"s1\""), std::string::npos) << m.data;  // no answer
}

asio::awaitable<void> count_answer(std::shared_ptr<GatewayConnection> c, std::atomic<int>& ok, std::atomic<int>& done) {
  auto r = co_await connection_request(c, "m", nullptr);
  if (r) ++ok;
  ++done;
}

TEST(Worker, AFullQueueMakesRequestersWait) {
  FakeGateway gw;
  gw.on("m", Reply{.payload = Json(1), .delay = 1ms});
  with_connection(gw, {.queue_capacity = 2}, [&](std::shared_ptr<GatewayConnection> c) -> asio::awaitable<void> {
    // Many requests at once through a queue of two: every one is sent and answered.
    auto ex = co_await asio::this_coro::executor;
    std::atomic<int> ok{0};
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i)
      asio::co_spawn(ex, [c, &ok, &done] { return count_answer(c, ok, done); }, asio::detached);
    while (done < 20) co_await async::sleep_for(5ms);
    EXPECT_EQ(ok.load(), 20);
  });
}

TEST(Worker, ACancelledRequestLeavesNoReplySlotBehind) {
  FakeGateway gw;
  gw.on("hang", Reply::ignore());
  with_connection(gw, {}, [&](std::shared_ptr<GatewayConnection> c) -> asio::awaitable<void> {
    // The losing side of a deadline race is cancelled while it waits for its answer.
    auto r = co_await async::with_timeout(connection_request(c, "hang", nullptr), 100ms);
    EXPECT_FALSE(r);
    EXPECT_EQ(gw.requests("hang").size(), 1u);
    EXPECT_EQ(c->pending_replies(), 0u);
  });
}

TEST(Worker, MessagesAsLargeAsTheGatewaySendsArriveAndLongerOnesEndTheConnection) {
  // The gateway queues up to 50 MiB for a client; a reply of 20 MiB is nothing unusual for it.
  const std::string big(20 * 1024 * 1024, 'x');
  const std::string over_limit(256 * 1024, 'y');
  FakeGateway gw;
  gw.on("big", Reply::ok(Json(big)));
  // Moving 20 MiB through both ends (the fake's JSON writing, our parsing) takes seconds, and
  // under ThreadSanitizer, which checks every byte they touch, about the usual request deadline
  // of 30 s: the size is what is tested here, not the deadline or the keepalive.
  with_connection(gw, {.ping_interval = 300s, .request_timeout = 300s}, [&](std::shared_ptr<GatewayConnection> c) -> asio::awaitable<void> {
    auto r = co_await connection_request(c, "big", nullptr);
    EXPECT_TRUE(r && r->is_string() && r->get_ref<const std::string&>().size() == big.size())
        << (r ? "a shorter reply" : r.error().display());
    EXPECT_FALSE(c->is_closed());
  });

  FakeGateway limited;
  limited.on("long", Reply::ok(Json(over_limit)));
  testing::LogCapture logs;
  with_connection(limited, {.max_inbound_message = 64 * 1024},  // the hello-ok fits
                  [&](std::shared_ptr<GatewayConnection> c) -> asio::awaitable<void> {
                    EXPECT_EQ(text_of(co_await connection_request(c, "long", nullptr)),
                              "backend unreachable: gateway connection closed");
                    EXPECT_TRUE(c->is_closed());
                  });
  EXPECT_EQ(logs.find("vel_core::protocol::gateway", spdlog::level::warn, "ws read error, exiting worker").size(), 1u);
}

TEST(Worker, AFrameThatCannotBeReadLeavesNothingOfItInTheLog) {
  constexpr std::string_view kSecret = "sekrit-token-123";
  const struct {
    std::string name;
    std::string text;
    std::string kind;
  } cases[] = {
      {"cut off", R"({"type":"res","id":"c1","ok":true,"payload":{"token":"sekrit-token-123")", "not JSON"},
      {"a value of the wrong type", R"({"type":"res","id":"c1","ok":"sekrit-token-123"})", "not a gateway frame"},
      {"an unknown type", R"({"type":"sekrit-token-123","payload":{"auth":{"token":"sekrit-token-123"}}})",
       "not a gateway frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGateway gw;
    gw.on("ready", Reply::ok(Json(true)));
    testing::LogCapture logs;
    with_connection(gw, {}, [&](std::shared_ptr<GatewayConnection> conn) -> asio::awaitable<void> {
      gw.send_text(c.text);
      (void)co_await connection_request(conn, "ready", nullptr);  // the text has been served
    });
    auto warned = logs.find("vel_core::protocol::gateway", spdlog::level::warn, "unparseable frame ");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].message, fmt::format("unparseable frame kind={} bytes={}", c.kind, c.text.size()));
    for (const auto& record : logs.records()) EXPECT_EQ(record.message.find(kSecret), std::string::npos) << record.message;
  }
}

}  // namespace
}  // namespace vel::protocol
