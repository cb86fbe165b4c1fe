// The fake gateway's handshake side, driven by a plain Beast client: the challenge comes first,
// the device proof is checked over the exact v3 text, and connect answers follow the script.

#include <gtest/gtest.h>

#include <set>

#include <boost/asio/error.hpp>
#include <boost/beast/websocket/error.hpp>

#include "test_client.hpp"
#include "vel/testing/fake_gateway.hpp"

namespace vel::testing {
namespace {

using namespace fake_test;
namespace websocket = boost::beast::websocket;

// Both clients connect before either one reads, so the nonces compared at the end belong to two
// connections of the same gateway that are open together. A gateway that made one nonce per
// process would fail here.
TEST(FakeGatewayHandshake, ChallengeIsTheFirstFrameWithAFreshNonce) {
  FakeGateway gw;
  TestClient a(gw.port());
  TestClient b(gw.port());
  // This message is kept as raw text because its leading bytes are compared below, and parsed JSON
  // no longer tells the member order.
  const auto first_a = a.next();
  Json first_b = b.next_json();
  ASSERT_TRUE(first_a);
  Json challenge = Json::parse(first_a->data);
  EXPECT_EQ(challenge["type"], "event");
  EXPECT_EQ(challenge["event"], "connect.challenge");
  // Scripted events carry a "seq" that starts at 1, but the challenge has none and uses up no
  // number: the first event after it still gets 1.
  EXPECT_FALSE(challenge.contains("seq"));
  ASSERT_TRUE(challenge["payload"]["nonce"].is_string());
  EXPECT_FALSE(challenge["payload"]["nonce"].get<std::string>().empty());
  // "ts" is wall-clock time in milliseconds. The one-minute tolerance absorbs a slow run, yet a
  // value in seconds would miss it by far.
  EXPECT_NEAR(static_cast<double>(challenge["payload"]["ts"].get<std::int64_t>()), static_cast<double>(now_ms()), 60'000.0);
  EXPECT_NE(challenge["payload"]["nonce"], first_b["payload"]["nonce"]);
  // The tag leads, as the gateway writes it.
  EXPECT_EQ(first_a->data.rfind(R"({"type":"event","event":"connect.challenge")", 0), 0u) << first_a->data;

  // The records belong to the gateway, so wait until both connections are listed before indexing
  // them and dereferencing their optional nonces.
  ASSERT_TRUE(gw.wait_connections(2));
  const auto conns = gw.connections();
  // Comparing sets leaves open which client became connection 0, so the check does not depend on
  // the order in which the gateway accepted them.
  std::set<std::string> recorded{*conns[0].challenge_nonce, *conns[1].challenge_nonce};
  EXPECT_EQ(recorded, (std::set<std::string>{challenge["payload"]["nonce"], first_b["payload"]["nonce"]}));
  EXPECT_EQ(conns[0].target, "/");
}

TEST(FakeGatewayHandshake, ListensOnTheAddressGiven) {
  FakeGateway gw({.address = "127.0.0.2"});
  EXPECT_EQ(gw.url(), "ws://127.0.0.2:" + std::to_string(gw.port()));
  TestClient c(gw.port(), "127.0.0.2");
  EXPECT_EQ(c.next_json()["event"], "connect.challenge");
}

TEST(FakeGatewayHandshake, ScriptedChallengeIsSentExactly) {
  // With the nonce and the time both fixed by the script, the whole text is known in advance and
  // can be compared byte for byte, member order included.
  FakeGateway gw({.opening = {step::Challenge{"nonce-42", 1234}}});
  TestClient c(gw.port());
  const auto m = c.next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->data, R"({"type":"event","event":"connect.challenge","payload":{"nonce":"nonce-42","ts":1234}})");
}

TEST(FakeGatewayHandshake, CorrectProofIsVerifiedAndAnsweredWithHelloOk) {
  // `form` is the name of the auth member the gateway is expected to pick and `token` is its
  // value. Empty auth is recorded as the form "none" with an empty token.
  struct Case {
    const char* name;
    Json auth;
    std::string form;
    std::string token;
    std::vector<std::string> scopes;
  };
  const std::vector<Case> cases = {
      {"none", Json::object(), "none", "", {"operator.read", "operator.write"}},
      {"shared token", {{"token", "shared-secret"}}, "token", "shared-secret", {"operator.read", "operator.write"}},
      {"device token", {{"deviceToken", "dt-1"}}, "deviceToken", "dt-1", {"operator.read", "operator.write"}},
      {"bootstrap token", {{"bootstrapToken", "bt-1"}}, "bootstrapToken", "bt-1", {"operator.read", "operator.write"}},
      {"admin", {{"token", "s"}}, "token", "s", {"operator.read", "operator.write", "operator.admin"}},
  };
  // One gateway serves all the cases, so its records pile up: case i is connection i and connect
  // record i, as long as each case opens exactly one connection and sends one connect.
  FakeGateway gw;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& tc = cases[i];
    SCOPED_TRACE(tc.name);
    // A new key per case makes the device ids differ, so a record left over from an earlier case
    // cannot satisfy the checks.
    DeviceKey key;
    TestClient c(gw.port());
    // No nonce is passed, because handshake() takes it from the challenge that it reads first.
    Json res = handshake(c, key, {.auth = tc.auth, .scopes = tc.scopes});
    ASSERT_TRUE(res.is_object()) << res;
    EXPECT_EQ(res["type"], "res");
    // "c-1" is the id connect_frame() uses when the caller gives none.
    EXPECT_EQ(res["id"], "c-1");
    EXPECT_EQ(res["ok"], true);
    Json& hello = res["payload"];
    EXPECT_EQ(hello["type"], "hello-ok");
    EXPECT_EQ(hello["protocol"], 4);
    EXPECT_EQ(hello["auth"]["scopes"], Json(tc.scopes));
    ASSERT_TRUE(hello["auth"]["deviceToken"].is_string());
    EXPECT_EQ(hello["auth"]["deviceToken"].get<std::string>().size(), 43u);
    EXPECT_EQ(hello["snapshot"]["sessionDefaults"]["mainSessionKey"], "agent:main:main");

    // The count covers the whole gateway and not this connection, so case 0 waits for 1 and case 4
    // for 5.
    ASSERT_TRUE(gw.wait_handshakes(i + 1));
    const auto rec = gw.connects().at(i);
    EXPECT_TRUE(rec.signature_valid);
    EXPECT_EQ(rec.problem, "");
    EXPECT_EQ(rec.auth_form, tc.form);
    EXPECT_EQ(rec.token, tc.token);
    EXPECT_EQ(rec.device_id, key.id());
    EXPECT_EQ(rec.derived_device_id, key.id());
    EXPECT_EQ(rec.scopes, tc.scopes);
    EXPECT_EQ(rec.role, "operator");
    EXPECT_EQ(rec.client["id"], "gateway-client");
    EXPECT_EQ(rec.connection, i);
    // The nonce and the signing time were chosen inside handshake(), so the expected text is
    // rebuilt from the recorded ones. Auth and scopes come from the case, which makes a wrongly
    // read token or scope list show up as a different text.
    EXPECT_EQ(rec.signed_text, signed_text(key, {.nonce = rec.nonce, .auth = tc.auth, .scopes = tc.scopes},
                                           rec.signed_at));
    const auto conn = gw.connections().at(i);
    EXPECT_TRUE(conn.ready);
    EXPECT_EQ(conn.device_id, key.id());
    EXPECT_EQ(conn.device_token, hello["auth"]["deviceToken"].get<std::string>());
  }
  EXPECT_EQ(gw.handshakes(), cases.size());
}

// A proof that was changed after signing, or that the gateway would refuse for another reason.
TEST(FakeGatewayHandshake, TamperedOrStaleProofIsRefusedLikeTheGateway) {
  // `signature_valid` and `problem` are separate because a proof can carry a good signature and
  // still be refused: an old time or a foreign nonce given through `input` is signed as it stands.
  struct Case {
    const char* name;
    ConnectInput input;  // nonce taken from the challenge unless set here
    // Runs on the finished params, after signing, so the signature still covers the old values.
    // With a scope added, for example, the signed text lists two scopes while the request asks for
    // three.
    std::function<void(Json& params, const DeviceKey& key)> tamper;
    bool signature_valid;
    std::string problem;  // empty: accepted
  };
  // Two of the lambdas below hold a reference to this key, so it has to be declared before the
  // table and outlive it.
  const DeviceKey other;
  const std::vector<Case> cases = {
      {"scope added after signing", {},
       [](Json& p, const DeviceKey&) { p["scopes"].push_back("operator.admin"); }, false, "device-signature"},
      {"token changed after signing", {.auth = {{"token", "a"}}},
       [](Json& p, const DeviceKey&) { p["auth"]["token"] = "b"; }, false, "device-signature"},
      {"signature over another text", {},
       [](Json& p, const DeviceKey& k) { p["device"]["signature"] = b64url(k.sign("v3|something else")); }, false,
       "device-signature"},
      {"platform changed after signing", {},
       [](Json& p, const DeviceKey&) { p["client"]["platform"] = "windows"; }, false, "device-signature"},
      {"device id of another key", {},
       [&](Json& p, const DeviceKey&) { p["device"]["id"] = other.id(); }, false, "device-id-mismatch"},
      {"public key of another key", {},
       [&](Json& p, const DeviceKey&) { p["device"]["publicKey"] = other.public_b64url(); }, false,
       "device-id-mismatch"},
      {"padded public key", {},
       [](Json& p, const DeviceKey&) { p["device"]["publicKey"] = p["device"]["publicKey"].get<std::string>() + "="; },
       false, "device-id-mismatch"},
      {"signed ten minutes ago", {.signed_at = now_ms() - 600'000}, nullptr, true, "device-signature-stale"},
      {"nonce of another challenge", {.nonce = "another-nonce"}, nullptr, true, "device-nonce-mismatch"},
      // The gateway lowers and trims platform and family before it checks the signature.
      {"platform in other case", {},
       [](Json& p, const DeviceKey&) { p["client"]["platform"] = " Linux "; }, true, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A fresh gateway per case lets the checks use index 0 and expect a handshake count of exactly
    // 0 after a refusal.
    FakeGateway gw;
    DeviceKey key;
    TestClient c(gw.port());
    Json challenge = c.next_json();
    ConnectInput in = tc.input;
    // A nonce set by the case stays, and is signed and sent as it is. That is why "another-nonce"
    // gives a valid signature and fails only on the nonce.
    if (in.nonce.empty()) in.nonce = challenge["payload"]["nonce"];
    Json frame = connect_frame(key, in);
    // Cases that vary only the input leave this empty, and calling an empty std::function would
    // throw.
    if (tc.tamper) tc.tamper(frame["params"], key);
    c.send(frame);

    // This counts connect requests whether they were accepted or not. Waiting for handshakes would
    // time out in the refused cases.
    ASSERT_TRUE(gw.wait_connects(1));
    const auto rec = gw.connects()[0];
    EXPECT_EQ(rec.signature_valid, tc.signature_valid);
    EXPECT_EQ(rec.problem, tc.problem);

    Json res = c.next_json();
    if (tc.problem.empty()) {
      EXPECT_EQ(res["ok"], true) << res;
      // An accepted connection stays open, so the checks on the error and the close below apply to
      // refusals only.
      continue;
    }
    EXPECT_EQ(res["ok"], false) << res;
    EXPECT_EQ(res["error"]["code"], "INVALID_REQUEST");
    EXPECT_EQ(res["error"]["details"]["reason"], tc.problem);
    // Then the gateway closes with 1008.
    EXPECT_FALSE(c.next(2s));
    // next() also returns nothing on a plain timeout. The error shows that reading ended through a
    // Close frame and not through silence or a dropped socket.
    EXPECT_EQ(c.error(), websocket::error::closed);
    EXPECT_EQ(c.close_reason().code, 1008);
    EXPECT_EQ(gw.handshakes(), 0u);
  }
}

// The params carry only an empty auth object, with no client, role or scopes either. The missing
// device is what gets reported, and the auth form is still recorded.
TEST(FakeGatewayHandshake, MissingDeviceIsRefusedAsNotPaired) {
  FakeGateway gw;
  TestClient c(gw.port());
  // Takes the challenge out of the queue, so that the next message read is the answer to the
  // connect.
  c.next();
  c.send({{"type", "req"}, {"id", "c-1"}, {"method", "connect"}, {"params", {{"auth", Json::object()}}}});
  Json res = c.next_json();
  EXPECT_EQ(res["error"]["code"], "NOT_PAIRED");
  EXPECT_EQ(res["error"]["details"]["code"], "DEVICE_IDENTITY_REQUIRED");
  ASSERT_TRUE(gw.wait_connects(1));
  EXPECT_EQ(gw.connects()[0].problem, "device-required");
  EXPECT_EQ(gw.connects()[0].auth_form, "none");
}

TEST(FakeGatewayHandshake, ScriptedConnectAnswers) {
  // The same object is scripted as the error and dumped into the expected text, so the answer has
  // to carry it unchanged.
  Json stale = gateway_error("AUTH_DEVICE_TOKEN_MISMATCH", "device token mismatch",
                                   {{"code", "AUTH_DEVICE_TOKEN_MISMATCH"}});
  struct Case {
    const char* name;
    Reply reply;
    std::vector<std::string> expected;  // the frames that follow the connect request, exactly
    bool closes;                        // then a Close 1008
  };
  // The "h-1" line in the open cases is the answer to a later health request. It shows that the
  // connection still works and that nothing else was sent in between, even where the connect was
  // refused or ignored. In the last case the event before the answer has seq 1, and the answer
  // itself has no seq.
  const std::vector<Case> cases = {
      {"refusal then close", refusal(stale),
       {R"({"type":"res","id":"c-1","ok":false,"error":)" + stale.dump() + "}"}, true},
      {"refusal left open", refusal(stale, false),
       {R"({"type":"res","id":"c-1","ok":false,"error":)" + stale.dump() + "}",
        R"({"type":"res","id":"h-1","ok":true,"payload":{}})"},
       false},
      {"no answer", Reply::ignore(), {R"({"type":"res","id":"h-1","ok":true,"payload":{}})"}, false},
      {"minimal hello-ok", Reply::ok({{"protocol", 4}}),
       {R"({"type":"res","id":"c-1","ok":true,"payload":{"protocol":4}})",
        R"({"type":"res","id":"h-1","ok":true,"payload":{}})"},
       false},
      {"event before the answer",
       Reply{.payload = Json{{"protocol", 4}}, .before = {step::Event{"tick", {{"ts", 1}}}}},
       {R"({"type":"event","event":"tick","payload":{"ts":1},"seq":1})",
        R"({"type":"res","id":"c-1","ok":true,"payload":{"protocol":4}})",
        R"({"type":"res","id":"h-1","ok":true,"payload":{}})"},
       false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FakeGateway gw;
    // The handler refers to `tc`. That holds because the gateway is local to this iteration and is
    // destroyed before the loop moves on.
    gw.on_connect([&](const ConnectRecord&) { return tc.reply; });
    gw.on("health", Reply::ok(Json::object()));
    DeviceKey key;
    TestClient c(gw.port());
    Json challenge = c.next_json();
    // handshake() is not used here, since it would consume and parse the first frame after the
    // connect, while this test compares each of them as raw text.
    c.send(connect_frame(key, {.nonce = challenge["payload"]["nonce"]}));
    ASSERT_TRUE(gw.wait_connects(1));
    // Sent only where the connection stays open: once the gateway has closed, the write could
    // fail, and send() turns a failed write into an exception.
    if (!tc.closes) c.send({{"type", "req"}, {"id", "h-1"}, {"method", "health"}});
    for (const auto& want : tc.expected) {
      const auto got = c.next();
      ASSERT_TRUE(got) << "missing " << want;
      EXPECT_EQ(got->data, want);
    }
    if (tc.closes) {
      EXPECT_FALSE(c.next(2s));
      EXPECT_EQ(c.close_reason().code, 1008);
      // The close reason repeats the message of the scripted error.
      EXPECT_EQ(c.close_reason().reason, "device token mismatch");
    }
    // Refusing and ignoring both leave the connection not ready; only an ok answer counts as a
    // handshake.
    const bool answered_ok = tc.reply.kind == Reply::Kind::ok;
    EXPECT_EQ(gw.handshakes(), answered_ok ? 1u : 0u);
    EXPECT_EQ(gw.connections()[0].ready, answered_ok);
    // Even the accepted cases record no token, because their scripted payload holds nothing but
    // the protocol. The friendly answer does issue one.
    EXPECT_EQ(gw.connections()[0].device_token, std::nullopt);
  }
}

TEST(FakeGatewayHandshake, HandlerSeesEachAttemptAndCanChangeItsAnswer) {
  // The shape of a retry test: refuse the first attempt, accept the next with the friendly answer.
  FakeGateway gw;
  // The answer depends only on the auth form of the attempt, so the handler needs no counter to
  // tell the first try from the second.
  gw.on_connect([](const ConnectRecord& r) {
    return r.auth_form == "deviceToken" ? refusal(gateway_error("AUTH_DEVICE_TOKEN_MISMATCH", "device token mismatch"))
                                        : friendly_connect(r);
  });
  // Both attempts use one key, as a retrying client would. The refused attempt must also have
  // recorded this device id.
  DeviceKey key;
  TestClient first(gw.port());
  EXPECT_EQ(handshake(first, key, {.auth = {{"deviceToken", "old"}}})["ok"], false);
  TestClient second(gw.port());
  EXPECT_EQ(handshake(second, key, {.auth = {{"token", "shared"}}})["ok"], true);
  ASSERT_TRUE(gw.wait_handshakes(1));
  const auto conns = gw.connections();
  ASSERT_EQ(conns.size(), 2u);
  EXPECT_FALSE(conns[0].ready);
  EXPECT_TRUE(conns[1].ready);
  EXPECT_EQ(conns[0].device_id, key.id());
  EXPECT_EQ(conns[1].device_id, key.id());
}

// The opening list stands in for the default challenge, so an empty list means that the gateway
// upgrades the connection and then says nothing.
TEST(FakeGatewayHandshake, OpeningVariants) {
  struct Case {
    const char* name;
    std::vector<Step> opening;
    std::optional<std::string> first;  // the first message, if any
    bool ends;                          // the connection ends by itself
    std::uint16_t close_code;           // of a Close frame that ended it (0: none)
    // Rows that leave this out get an empty optional, and the exact error is then not compared.
    // Only the reset names one.
    std::optional<boost::system::error_code> error;  // how reading ended, when it matters
  };
  const std::vector<Case> cases = {
      {"another event", {step::Event{"tick", {{"ts", 1}}}}, R"({"type":"event","event":"tick","payload":{"ts":1},"seq":1})",
       false, 0},
      {"raw text", {step::Text{"not json"}}, "not json", false, 0},
      {"close frame", {step::Close{1008, "go away"}}, std::nullopt, true, 1008},
      {"nothing", {}, std::nullopt, false, 0},
      {"tcp closed", {step::Drop{}}, std::nullopt, true, 0},
      {"tcp reset", {step::Drop{.reset = true}}, std::nullopt, true, 0, boost::asio::error::connection_reset},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    FakeGateway gw({.opening = tc.opening});
    TestClient c(gw.port());
    // The silent case has to sit out its whole timeout, so it gets a short one. The others return
    // as soon as a message or the end arrives, and 2s is merely their upper limit.
    const auto got = c.next(tc.first || tc.ends ? 2s : 200ms);
    EXPECT_EQ(got ? std::optional(got->data) : std::nullopt, tc.first);
    if (tc.ends) {
      EXPECT_TRUE(c.ended());
      // Checks both directions: `closed` must be the error when a Close frame is expected, and
      // must not be when the socket was simply closed or reset.
      EXPECT_EQ(c.error() == websocket::error::closed, tc.close_code != 0) << c.error().message();
      // Beast reports code 0 when no Close frame was received, which matches the 0 in the table.
      EXPECT_EQ(c.close_reason().code, tc.close_code);
      if (tc.error) {
        EXPECT_EQ(c.error(), *tc.error) << c.error().message();
      }
      EXPECT_TRUE(gw.wait_closed(0));
    } else {
      // Still there: a ping is answered.
      EXPECT_FALSE(c.ended()) << c.error().message();
      c.ping();
      EXPECT_TRUE(c.run_until([&] { return c.pongs() == 1; }, 2s));
    }
  }
}

}  // namespace
}  // namespace vel::testing
