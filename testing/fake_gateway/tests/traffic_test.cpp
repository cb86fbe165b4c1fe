// The fake gateway after the handshake: scripted answers, pushes and floods, keepalive control,
// and the ways a connection ends.

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/error.hpp>

#include "test_client.hpp"
#include "vel/testing/fake_gateway.hpp"

namespace vel::testing {
namespace {

using namespace fake_test;
namespace websocket = boost::beast::websocket;

// nlohmann sorts object members by name, so this is sent as id, method, params, type whatever the
// order written here.
Json req(const std::string& id, const std::string& method, Json params = Json::object()) {
  return {{"type", "req"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

// A client that went through the friendly handshake.
struct Connected {
  // The handshake runs in the body because it needs both the key and the client. Its answer is
  // only stored: a test that depends on acceptance has to check `hello` itself.
  explicit Connected(FakeGateway& gw) : client(gw.port()) { hello = handshake(client, key); }
  DeviceKey key;
  TestClient client;
  Json hello;
};

// All the cases share one connection and the request id "q", so each answer must be read before
// the next request goes out.
TEST(FakeGatewayTraffic, ScriptedAnswersAreWrittenExactly) {
  struct Case {
    const char* name;
    std::optional<Reply> reply;  // nothing: no handler for the method
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"ok payload", Reply::ok({{"runId", "r1"}, {"status", "started"}}),
       R"({"type":"res","id":"q","ok":true,"payload":{"runId":"r1","status":"started"}})"},
      {"ok without payload", Reply::ok_without_payload(), R"({"type":"res","id":"q","ok":true})"},
      {"ok with null payload", Reply::ok(nullptr), R"({"type":"res","id":"q","ok":true,"payload":null})"},
      {"error object", Reply::fail({{"message", "m"}, {"code", "X"}}),
       R"({"type":"res","id":"q","ok":false,"error":{"code":"X","message":"m"}})"},
      {"string error", Reply::fail("boom"), R"({"type":"res","id":"q","ok":false,"error":"boom"})"},
      {"no error", Reply::fail_without_error(), R"({"type":"res","id":"q","ok":false})"},
      {"unhandled method", std::nullopt,
       R"({"type":"res","id":"q","ok":false,"error":{"code":"INVALID_REQUEST","message":"unknown method: m.y"}})"},
  };
  FakeGateway gw;
  Connected c(gw);
  ASSERT_EQ(c.hello["ok"], true);
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const std::string method = tc.reply ? "m.x" : "m.y";
    // Registering the method again replaces the previous answer, so each case gets its own. "m.y"
    // is never registered and falls through to the gateway's default error.
    if (tc.reply) gw.on(method, *tc.reply);
    c.client.send(req("q", method, {{"n", 1}}));
    const auto got = c.client.next();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->data, tc.expected);
  }
  const auto recorded = gw.requests("m.x");
  // Each case but the unhandled one used "m.x", which makes 6 of 7. Requests answered with an
  // error are recorded like the others.
  ASSERT_EQ(recorded.size(), cases.size() - 1);
  EXPECT_EQ(recorded[0].connection, 0u);
  EXPECT_EQ(recorded[0].id, "q");
  EXPECT_EQ(recorded[0].params, (Json{{"n", 1}}));
  // The raw text is what the client sent, so it equals the dump of the same request.
  EXPECT_EQ(recorded[0].raw, req("q", "m.x", {{"n", 1}}).dump());
  // The connect of the handshake is recorded as a request too, ahead of those of the test.
  EXPECT_EQ(gw.requests().front().method, "connect");
}

TEST(FakeGatewayTraffic, HandlerAnswersFromTheRequest) {
  FakeGateway gw;
  // The handler copies a value out of the request, so the answer proves that the params reached it
  // parsed.
  gw.on("chat.send", [](const RequestRecord& r) {
    return Reply::ok({{"runId", r.params["idempotencyKey"]}, {"status", "started"}});
  });
  Connected c(gw);
  c.client.send(req("s1", "chat.send", {{"sessionKey", "agent:main:main"}, {"idempotencyKey", "k-7"}}));
  EXPECT_EQ(c.client.next_json()["payload"]["runId"], "k-7");
  const auto seen = gw.wait_request("chat.send");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->params["sessionKey"], "agent:main:main");
  // Asks for a second "chat.send" when only one was sent, so this has to time out.
  EXPECT_FALSE(gw.wait_request("chat.send", 10ms, 2));
}

// The requests go out as 1, 2, 3, and the answers come back as 3, then 1 after its 150ms delay,
// and none for 2.
TEST(FakeGatewayTraffic, DelayedAnswerDoesNotHoldBackOthersAndIgnoredGetsNone) {
  FakeGateway gw;
  gw.on("slow", Reply{.payload = Json("slow"), .delay = 150ms});
  gw.on("never", Reply::ignore());
  gw.on("fast", Reply::ok("fast"));
  Connected c(gw);
  c.client.send(req("1", "slow"));
  c.client.send(req("2", "never"));
  c.client.send(req("3", "fast"));
  EXPECT_EQ(c.client.next_json()["id"], "3");
  EXPECT_EQ(c.client.next_json()["id"], "1");
  // Both expected answers have been read, so any message within these 300ms would be an answer to
  // the ignored request.
  EXPECT_FALSE(c.client.next(300ms));
  // Ignoring a request withholds only the answer; the request is still recorded.
  ASSERT_TRUE(gw.wait_request("never"));
}

TEST(FakeGatewayTraffic, PushesReachReadyConnectionsInOrder) {
  FakeGateway gw;
  // Connected first, so this is connection 0 and `waiting` is connection 1. The indexes used below
  // rely on that order.
  Connected ready(gw);
  TestClient waiting(gw.port());  // got its challenge, never answered it
  // Takes the challenge off the queue, so that whatever this client reads later is a push.
  ASSERT_TRUE(waiting.next());
  ASSERT_TRUE(gw.wait_connections(2));

  // Without an index the event goes to ready connections only. The client does not read during
  // this loop, so the gateway has to hold or send the whole burst without losing or reordering any
  // of it.
  for (int i = 0; i < 300; ++i) gw.send_event("chat", {{"runId", "r"}, {"state", "delta"}, {"n", i}});
  for (int i = 0; i < 300; ++i) {
    Json e = ready.client.next_json();
    ASSERT_EQ(e["payload"]["n"], i) << e;
    // `n` counts from 0 and "seq" from 1, so the first event has seq 1 and the last one 300.
    EXPECT_EQ(e["seq"], i + 1);
  }
  EXPECT_FALSE(waiting.next(100ms));

  gw.send_event("agent", {{"stream", "thinking"}}, 1);  // a connection named by index gets it anyway
  EXPECT_EQ(waiting.next_json()["event"], "agent");

  // Lengths up to 125 fit in the frame's second byte, those up to 65535 take the 16-bit field, and
  // larger ones the 64-bit field. 300 and 70,000 therefore cover both extended forms.
  const std::string big(70'000, 'x');  // a 64-bit length on the wire
  const std::string medium(300, 'y');  // a 16-bit length
  gw.send_text(big, 0);
  gw.send_text(medium, 0);
  // The length is given explicitly because the data begins with a NUL byte, at which a plain C
  // string would end.
  gw.send_binary(std::string("\x00\x01\xff", 3), 0);
  gw.send_frame({{"type", "res"}, {"id", "nobody"}, {"ok", true}}, 0);
  EXPECT_EQ(ready.client.next()->data, big);
  EXPECT_EQ(ready.client.next()->data, medium);
  const auto bin = ready.client.next();
  ASSERT_TRUE(bin);
  EXPECT_TRUE(bin->binary);
  EXPECT_EQ(bin->data, std::string("\x00\x01\xff", 3));
  // A frame passed as JSON is written with its members sorted by name, unlike the gateway's own
  // answers, which begin with "type".
  EXPECT_EQ(ready.client.next()->data, R"({"id":"nobody","ok":true,"type":"res"})");
}

TEST(FakeGatewayTraffic, PingSilenceLeavesClientPingsWithoutPong) {
  FakeGateway gw;
  gw.on("health", Reply::ok({{"ok", true}}));
  Connected c(gw);

  c.client.ping();
  EXPECT_TRUE(c.client.run_until([&] { return c.client.pongs() == 1; }, 2s));

  gw.answer_pings(false);
  // The switch may reach the connection later than the call returns. Without this wait the next
  // ping could still be answered.
  ASSERT_TRUE(gw.wait_until([&] { return !gw.connections()[0].answers_pings; }));
  c.client.ping();
  // Counts the pings received on connection 0 since it opened, answered or not, so the second ping
  // makes 2.
  ASSERT_TRUE(gw.wait_pings(0, 2));  // the ping arrived ...
  EXPECT_FALSE(c.client.run_until([&] { return c.client.pongs() > 1; }, 300ms));  // ... and got no pong
  // Requests are still read and answered while pongs are withheld.
  c.client.send(req("h", "health"));
  EXPECT_EQ(c.client.next_json()["id"], "h");
  EXPECT_EQ(c.client.pongs(), 1u);

  gw.answer_pings(true, 0);
  c.client.ping();
  EXPECT_TRUE(c.client.run_until([&] { return c.client.pongs() == 2; }, 2s));
  // One ping before the silence, one during it and one after make 3 received, against 2 pongs.
  EXPECT_EQ(gw.connections()[0].pings, 3u);
}

TEST(FakeGatewayTraffic, PingSilenceFromTheStart) {
  // Given as an option, the silence holds from the first ping on, with no switch to wait for. The
  // handshake is not affected by it.
  FakeGateway gw({.answer_pings = false});
  Connected c(gw);
  c.client.ping();
  ASSERT_TRUE(gw.wait_pings(0, 1));
  EXPECT_FALSE(c.client.run_until([&] { return c.client.pongs() > 0; }, 300ms));
}

TEST(FakeGatewayTraffic, ServerPingIsRecordedWithItsPong) {
  FakeGateway gw;
  Connected c(gw);
  gw.ping(0, "p");
  // Beast answers the ping inside the pending read.
  c.client.run_until([] { return false; }, 50ms);
  EXPECT_TRUE(gw.wait_until([&] { return gw.connections()[0].pongs == 1; }));
}

TEST(FakeGatewayTraffic, ServerEndsTheConnection) {
  struct Case {
    const char* name;
    std::function<void(FakeGateway&)> end;
    std::uint16_t close_code;  // 0: no Close frame
    // Left empty for the plain TCP close, where the test only requires that the error is not
    // `closed`.
    std::optional<boost::system::error_code> error;
  };
  const std::vector<Case> cases = {
      {"close frame", [](FakeGateway& gw) { gw.send_close(1001, "bye", 0); }, 1001, websocket::error::closed},
      {"tcp closed", [](FakeGateway& gw) { gw.drop(0); }, 0, std::nullopt},
      {"tcp reset", [](FakeGateway& gw) { gw.drop(0, true); }, 0, boost::asio::error::connection_reset},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each case ends its connection, so it gets its own gateway and can use index 0.
    FakeGateway gw;
    Connected c(gw);
    gw.send_event("tick", {{"ts", 1}}, 0);
    tc.end(gw);
    EXPECT_EQ(c.client.next_json()["event"], "tick");  // what was queued before still arrives
    // Returns as soon as the end is seen. The check of ended() below rules out a mere timeout.
    EXPECT_FALSE(c.client.next(2s));
    EXPECT_TRUE(c.client.ended());
    EXPECT_EQ(c.client.close_reason().code, tc.close_code);
    if (tc.error) {
      EXPECT_EQ(c.client.error(), *tc.error) << c.client.error().message();
    }
    // `closed` would mean that a Close frame had arrived, which must not happen when the gateway
    // just drops the socket.
    if (!tc.close_code) {
      EXPECT_NE(c.client.error(), websocket::error::closed);
    }
    EXPECT_TRUE(gw.wait_closed(0));
    // The client's echo of a Close frame is recorded.
    EXPECT_EQ(gw.connections()[0].close_code, tc.close_code ? std::optional<std::uint16_t>(tc.close_code) : std::nullopt);
  }
}

TEST(FakeGatewayTraffic, ClientCloseIsAnsweredAndRecorded) {
  FakeGateway gw;
  Connected c(gw);
  // An empty error code converts to false and means success.
  EXPECT_FALSE(c.client.close(1000));  // the closing handshake completes cleanly
  EXPECT_TRUE(gw.wait_closed(0));
  EXPECT_EQ(gw.connections()[0].close_code, 1000);
}

TEST(FakeGatewayTraffic, FragmentedRequestIsReassembled) {
  FakeGateway gw;
  gw.on("big", Reply::ok_without_payload());
  Connected c(gw);
  // With a 1024-byte write buffer Beast splits the 100,000-character request into roughly a
  // hundred frames. The gateway must join them before it parses the JSON.
  c.client.stream().auto_fragment(true);
  c.client.stream().write_buffer_bytes(1024);
  const std::string blob(100'000, 'z');
  c.client.send(req("b", "big", {{"blob", blob}}));
  EXPECT_EQ(c.client.next_json()["id"], "b");
  const auto seen = gw.wait_request("big");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->params["blob"], blob);
}

// The first byte, 0x81, marks a final text frame. The second, 0x02, is a length of 2 with the mask
// bit clear, which the protocol forbids for a client. The bytes go straight to the socket because
// Beast would mask them.
TEST(FakeGatewayTraffic, ClientFramingErrorIsAnsweredWithClose1002) {
  FakeGateway gw;
  Connected c(gw);
  // An unmasked text frame "hi", written under Beast's feet.
  boost::asio::write(boost::beast::get_lowest_layer(c.client.stream()), boost::asio::buffer(std::string("\x81\x02hi")));
  // Nothing but the Close frame may follow, and it ends the read without giving a message.
  EXPECT_FALSE(c.client.next(2s));
  EXPECT_EQ(c.client.error(), websocket::error::closed);
  EXPECT_EQ(c.client.close_reason().code, 1002);
  ASSERT_TRUE(gw.wait_closed(0));
  EXPECT_EQ(gw.connections()[0].violation, "client frame not masked");
}

TEST(FakeGatewayTraffic, PausedStepsKeepTheirOrder) {
  FakeGateway gw;
  Connected c(gw);
  // The pause holds back the steps behind it, so "b" comes second and gets seq 2. A null payload
  // leaves the member out of an event, whereas Reply::ok(nullptr) writes "payload":null.
  gw.push({step::Event{"a", nullptr}, step::Pause{50ms}, step::Event{"b", nullptr}}, 0);
  EXPECT_EQ(c.client.next()->data, R"({"type":"event","event":"a","seq":1})");
  EXPECT_EQ(c.client.next()->data, R"({"type":"event","event":"b","seq":2})");
}

}  // namespace
}  // namespace vel::testing
