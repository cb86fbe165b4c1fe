#pragma once

// A scripted stand-in for the OpenClaw gateway, for tests of the client's connection code.
//
// A WebSocket server on 127.0.0.1 (a free port) with its own io_context thread. Out of the box it
// behaves like a friendly gateway: it sends `connect.challenge`, checks the device proof of the
// `connect` request over the exact v3 text, answers with a hello-ok that carries a fresh
// `deviceToken`, and answers other requests through per-method handlers (INVALID_REQUEST
// "unknown method: X" when there is none). Each test scripts what it needs instead:
//
//   FakeGateway gw({.opening = {step::Challenge{"nonce-1"}}});
//   gw.on("chat.send", [](const RequestRecord& r) {
//     return Reply::ok({{"runId", r.params["idempotencyKey"]}, {"status", "started"}});
//   });
//   gw.on("chat.history", Reply::ignore());                       // never answered
//   gw.on("health", Reply{.payload = Json::object(), .delay = 50ms});
//   gw.on_connect([](const ConnectRecord& c) {                     // the first attempt is refused
//     return c.auth_form == "deviceToken"
//                ? refusal(gateway_error("AUTH_DEVICE_TOKEN_MISMATCH", "device token mismatch"))
//                : friendly_connect(c);
//   });
//   ... connect the client to gw.url() ...
//   ASSERT_TRUE(gw.wait_handshakes(1));
//   EXPECT_TRUE(gw.connects().back().signature_valid);
//   for (int i = 0; i < 300; ++i) gw.send_event("chat", delta(i));  // to every ready connection
//   gw.answer_pings(false);                                         // pings go unanswered now
//   gw.drop(0);                                                     // TCP gone, no Close frame
//
// Keepalive: Beast does the HTTP upgrade only; after it the fake reads and writes WebSocket
// frames itself (Beast's stream answers every ping inside its read and has no switch for that).
// A client ping is then just a frame: it is counted (ConnectionRecord::pings, wait_pings) and
// answered with a pong unless pongs are off for that connection (`answer_pings(false)`,
// step::AnswerPings, FakeGatewayOptions::answer_pings). While pongs are off the fake keeps
// reading, recording and answering requests; only the pongs are withheld.
//
// Threading: every public member may be called from any thread. Handlers run on the fake's own
// thread, one at a time; they may read records and push, but must not wait (wait_*), since what
// they wait for would need that thread. Records are copies. The constructor throws
// std::system_error when it cannot listen.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vel::testing {

using Json = nlohmann::json;

inline constexpr std::chrono::milliseconds kDefaultWait{5000};

// Things the fake can send or do on one connection, in order. Used for the opening (what
// follows the upgrade), around scripted answers, and for pushes from the test.
namespace step {
// `{"type":"event","event":"connect.challenge","payload":{"nonce","ts"}}`; a random UUID nonce
// and the current time in ms when not given.
struct Challenge {
  std::optional<std::string> nonce;
  std::optional<std::int64_t> ts;
};
// `{"type":"event","event":name,"payload":payload,"seq":n}`; `seq` counts per connection from 1
// and is left out when FakeGatewayOptions::event_seq is false. A null payload is left out.
struct Event {
  std::string name;
  Json payload;
};
struct Frame { Json frame; };          // any JSON document, written compactly as one text message
struct Text { std::string text; };     // a text message, exactly these bytes
struct Binary { std::string bytes; };  // a binary message
struct Ping { std::string payload; };
// A Close frame. The fake shuts the TCP connection down once the client answers it.
struct Close {
  std::uint16_t code = 1000;
  std::string reason;
};
// The TCP connection closed without a Close frame, once what was queued before is written;
// with `reset` it is aborted (RST) instead of closed (FIN).
struct Drop { bool reset = false; };
struct Pause { std::chrono::milliseconds duration{0}; };  // later steps wait this long
struct AnswerPings { bool on = true; };                     // switch this connection's pongs
}  // namespace step
using Step = std::variant<step::Challenge, step::Event, step::Frame, step::Text, step::Binary, step::Ping,
                          step::Close, step::Drop, step::Pause, step::AnswerPings>;

// The answer to a request: after `delay`, the steps of `before`, then the `res` frame (none when
// `kind` is ignore), then the steps of `after`.
struct Reply {
  enum class Kind { ok, error, ignore };
  Kind kind = Kind::ok;
  std::optional<Json> payload;  // ok: written as "payload" when set
  std::optional<Json> error;    // error: written as "error" when set (an object or a string)
  std::chrono::milliseconds delay{0};
  std::vector<Step> before;
  std::vector<Step> after;

  static Reply ok(Json payload);
  static Reply ok_without_payload();
  static Reply fail(Json error);  // {"ok":false,"error":error}
  static Reply fail_without_error();
  static Reply ignore();
};

// One request frame as received (`connect` included).
struct RequestRecord {
  std::size_t connection = 0;  // index in accept order, from 0
  std::string id;
  std::string method;
  Json params;      // null when absent
  std::string raw;  // the text message as it came
};

// A `connect` request taken apart, with the fake's check of its device proof.
struct ConnectRecord {
  std::size_t connection = 0;
  std::string request_id;
  Json params;
  // "token", "deviceToken", "bootstrapToken" (the first present, in the gateway's order for the
  // signed token) or "none"; `token` is the token that goes into the signed text.
  std::string auth_form;
  std::string token;
  std::string role;
  std::vector<std::string> scopes;
  Json client;                                 // params.client as sent
  std::string device_id;                       // device.id as sent
  std::string derived_device_id;               // hex SHA-256 of the decoded public key ("" if none)
  std::string public_key;                      // device.publicKey as sent
  std::int64_t signed_at = 0;                  // device.signedAt
  std::string nonce;                           // device.nonce
  std::optional<std::string> challenge_nonce;  // what this connection's challenge carried
  std::string signed_text;                     // the v3 text rebuilt from these params
  bool signature_valid = false;                // Ed25519 over signed_text with the key sent
  // The first fault the real gateway would refuse, with its reason code: "device-required",
  // "device-id-mismatch", "device-signature-stale", "device-nonce-missing",
  // "device-nonce-mismatch", "device-signature", "device-public-key"; empty when none.
  std::string problem;
};

struct ConnectionRecord {
  std::size_t index = 0;
  std::string target;                                        // request target of the upgrade
  std::vector<std::pair<std::string, std::string>> headers;  // of the upgrade request
  std::optional<std::string> challenge_nonce;                // the last challenge sent
  std::optional<std::string> device_id;                      // from its connect request
  std::optional<std::string> device_token;                   // the one its hello-ok carried
  bool ready = false;                                        // a hello-ok was sent
  bool open = true;                                          // TCP not yet closed
  bool answers_pings = true;
  std::size_t pings = 0;  // pings received
  std::size_t pongs = 0;  // pongs received
  std::optional<std::uint16_t> close_code;  // of a Close frame from the client (1005: it had none)
  std::string close_reason;
  std::string violation;  // a framing error of the client, if one ended the connection
};

// A data message received, whatever it held.
struct ReceivedMessage {
  std::size_t connection = 0;
  bool binary = false;
  std::string data;
};

struct FakeGatewayOptions {
  // Where to listen (port chosen by the system). Stay on loopback (127.0.0.0/8): the client
  // counts only ws://localhost:18789 and ws://127.0.0.1:18789 as the local gateway, so any
  // other port or a 127.0.0.x address already makes a non-local URL.
  std::string address = "127.0.0.1";
  // 0: a free port. 18789 makes ws://127.0.0.1:18789 the local gateway (suites that use it
  // are marked LOCAL_GATEWAY_PORT).
  std::uint16_t port = 0;
  std::vector<Step> opening{step::Challenge{}};  // sent to each new connection
  bool answer_pings = true;                          // for each new connection
  bool event_seq = true;                             // step::Event frames carry "seq"
  std::chrono::milliseconds signature_skew{120'000};  // allowed |now - signedAt|
  std::size_t max_message = 64 * 1024 * 1024;
  // Off: once a connection's `connect` request has come, nothing more is read from it (a
  // peer that stopped reading); the fake still answers the connect and writes what it is told.
  bool reads_after_connect = true;
  // The receive buffer (SO_RCVBUF) of every connection, in bytes; 0 leaves the system's. A
  // small one lets a peer that stops reading fill up with a few kilobytes.
  int receive_buffer = 0;
};

using RequestHandler = std::function<Reply(const RequestRecord&)>;
using ConnectHandler = std::function<Reply(const ConnectRecord&)>;

// Pushes go to every connection that got a hello-ok and is still open unless given an index.
inline constexpr std::size_t kAllReady = std::numeric_limits<std::size_t>::max();

// The error value the gateway uses: {code, message[, details]}.
Json gateway_error(std::string code, std::string message, Json details = nullptr);
// A refusal: {"ok":false,"error":error}, then (when `close_1008`) Close 1008 with the error's
// message as its reason, as the gateway does.
Reply refusal(Json error, bool close_1008 = true);
// A hello-ok payload like the gateway's, with `auth.scopes` the scopes asked for and
// `auth.deviceToken` when given.
Json hello_ok_payload(const ConnectRecord& connect, std::optional<std::string> device_token);
// 32 random bytes in base64url without padding (43 characters), like the gateway's tokens.
std::string random_token();
// The default connect handler: the gateway's refusal for a `problem` (INVALID_REQUEST with
// details {code, reason}, close 1008), otherwise a hello-ok with a fresh device token.
Reply friendly_connect(const ConnectRecord& connect);

class FakeGateway {
 public:
  explicit FakeGateway(FakeGatewayOptions options = {});
  ~FakeGateway();
  FakeGateway(const FakeGateway&) = delete;
  FakeGateway& operator=(const FakeGateway&) = delete;

  std::uint16_t port() const;
  std::string url() const;  // "ws://<address>:<port>"

  // Scripting; each takes effect for what arrives afterwards.
  void set_opening(std::vector<Step> steps);
  void on_connect(ConnectHandler handler);  // replaces friendly_connect
  void on(std::string method, RequestHandler handler);
  void on(std::string method, Reply reply);  // the same answer every time
  // Requests no handler is set for; by default INVALID_REQUEST "unknown method: X".
  void on_unhandled(RequestHandler handler);

  // Pushes. Steps for one connection run in order; pushes from one thread keep their order.
  void push(std::vector<Step> steps, std::size_t connection = kAllReady);
  void send_event(std::string name, Json payload, std::size_t connection = kAllReady);
  void send_frame(Json frame, std::size_t connection = kAllReady);
  void send_text(std::string text, std::size_t connection = kAllReady);
  void send_binary(std::string bytes, std::size_t connection = kAllReady);
  void send_close(std::uint16_t code, std::string reason, std::size_t connection = kAllReady);
  void ping(std::size_t connection, std::string payload = {});
  void drop(std::size_t connection, bool reset = false);
  // Switches pongs for every open connection and for those that come later.
  void answer_pings(bool on);
  void answer_pings(bool on, std::size_t connection);

  // Records, as copies.
  std::vector<ConnectionRecord> connections() const;
  std::vector<ConnectRecord> connects() const;
  std::vector<RequestRecord> requests() const;
  std::vector<RequestRecord> requests(std::string_view method) const;
  std::vector<ReceivedMessage> messages() const;
  std::size_t handshakes() const;  // hello-ok answers sent

  // Waits; each returns false (or nothing) when `timeout` passes first.
  bool wait_connections(std::size_t n, std::chrono::milliseconds timeout = kDefaultWait) const;
  bool wait_connects(std::size_t n, std::chrono::milliseconds timeout = kDefaultWait) const;
  bool wait_handshakes(std::size_t n, std::chrono::milliseconds timeout = kDefaultWait) const;
  // The `nth` request (from 1) with this method.
  std::optional<RequestRecord> wait_request(std::string_view method, std::chrono::milliseconds timeout = kDefaultWait,
                                            std::size_t nth = 1) const;
  bool wait_pings(std::size_t connection, std::size_t n, std::chrono::milliseconds timeout = kDefaultWait) const;
  bool wait_closed(std::size_t connection, std::chrono::milliseconds timeout = kDefaultWait) const;
  // Any condition over the accessors above; checked after every change.
  bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kDefaultWait) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vel::testing
