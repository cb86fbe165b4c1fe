#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <gtest/gtest.h>

#include "connect_support.hpp"
#include "vel/client/text.hpp"

namespace vel::protocol {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::FakeGateway;
using testing::Json;
using testing::Reply;
namespace step = testing::step;

Result<Connected> connect_once(const std::string& url, ConnectAuth auth = ConnectAuth::none(),
                               std::chrono::milliseconds limit = 15s) {
  auto signer = test::test_signer();
  std::optional<Result<Connected>> out;
  testing::run_coro([&]() -> asio::awaitable<void> {
    out.emplace(co_await connect_with_timeout(test::request_to(url, std::move(auth)), signer, limit));
    if (*out) (*out)->connection.reset();  // let the worker end with the test's io_context
  });
  return std::move(*out);
}

TEST(Handshake, EveryCredentialFormIsSignedOverTheExactText) {
  const struct {
    ConnectAuth auth;
    std::string form;
    Json auth_json;
  } cases[] = {
      {ConnectAuth::none(), "none", Json::object()},
      {ConnectAuth::token("shared-t"), "token", {{"token", "shared-t"}}},
      {ConnectAuth::device_token("dev-t"), "deviceToken", {{"deviceToken", "dev-t"}}},
      {ConnectAuth::bootstrap_token("boot-t"), "bootstrapToken", {{"bootstrapToken", "boot-t"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    FakeGateway gw;
    auto r = connect_once(gw.url(), c.auth);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->hello.protocol, 4);
    EXPECT_TRUE(r->hello.auth.device_token);
    ASSERT_EQ(gw.connects().size(), 1u);
    auto rec = gw.connects()[0];
    EXPECT_TRUE(rec.signature_valid) << rec.signed_text << " " << rec.problem;
    EXPECT_EQ(rec.problem, "");
    EXPECT_EQ(rec.auth_form, c.form);
    EXPECT_EQ(rec.params["auth"], c.auth_json);
    EXPECT_EQ(rec.device_id, rec.derived_device_id);
    EXPECT_EQ(rec.role, "operator");
    EXPECT_EQ(rec.scopes, (std::vector<std::string>{"operator.read", "operator.write"}));
    EXPECT_EQ(rec.client["platform"], "linux");
    EXPECT_EQ(rec.client["deviceFamily"], "desktop");
    EXPECT_EQ(rec.params["maxProtocol"], 4);
    EXPECT_EQ(rec.params["minProtocol"], 3);
    if (c.form == "none") {
      EXPECT_NE(rec.signed_text.find("||" + rec.nonce + "|linux|desktop"), std::string::npos);
    }
  }
}

TEST(Handshake, OpeningRequestCarriesOnlyTheProtocolHeaders) {
  FakeGateway gw;
  ASSERT_TRUE(connect_once(gw.url() + "/gw?x=1"));
  auto conn = gw.connections().at(0);
  EXPECT_EQ(conn.target, "/gw?x=1");
  std::vector<std::string> names;
  for (auto& [k, v] : conn.headers) names.push_back(ascii_lower(k));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"connection", "host", "sec-websocket-key", "sec-websocket-version",
                                             "upgrade"}));
  for (auto& [k, v] : conn.headers) {
    if (ascii_lower(k) == "host") {
      EXPECT_EQ(v, "127.0.0.1:" + std::to_string(gw.port()));
    }
  }
}

struct FailureCase {
  std::string name;
  std::vector<testing::Step> opening;
  std::optional<Reply> connect_reply;  // instead of the friendly answer
  std::string expected;                // whole display text, or its start when it ends with "…"
};

TEST(Handshake, FailuresGiveTheirTexts) {
  const std::vector<FailureCase> cases = {
      {"another event first", {step::Event{"tick", Json::object()}}, {}, "auth error: expected connect.challenge, got Event {…"},
      {"challenge without nonce", {step::Event{"connect.challenge", Json::object()}}, {}, "auth error: challenge missing nonce"},
      {"numeric nonce", {step::Event{"connect.challenge", {{"nonce", 5}}}}, {}, "auth error: challenge missing nonce"},
      {"challenge without payload", {step::Frame{{{"type", "event"}, {"event", "connect.challenge"}}}}, {},
       "auth error: challenge missing nonce"},
      {"close before challenge", {step::Close{1000, "bye"}}, {}, "internal error: json: …"},
      {"stream ends before challenge", {step::Drop{}}, {}, "backend unreachable: ws closed before challenge"},
      {"refused with an error object", {step::Challenge{}},
       Reply::fail({{"message", "no"}, {"code", "NOT_PAIRED"}}),
       R"(auth error: connect rejected: {"code":"NOT_PAIRED","message":"no"})"},
      {"refused with a string error", {step::Challenge{}}, Reply::fail("nope"), R"(auth error: connect rejected: "nope")"},
      {"refused without error", {step::Challenge{}}, Reply::fail_without_error(),
       "auth error: connect rejected: no error detail"},
      {"hello-ok without protocol", {step::Challenge{}}, Reply::ok({{"server", Json::object()}}),
       "auth error: bad hello-ok payload: missing field `protocol`"},
      {"protocol out of range", {step::Challenge{}}, Reply::ok({{"protocol", 70000}}),
       "auth error: bad hello-ok payload: invalid value: integer `70000`, expected u16"},
      {"auth null", {step::Challenge{}}, Reply::ok({{"protocol", 4}, {"auth", nullptr}}),
       "auth error: bad hello-ok payload: invalid type: null, expected struct HelloAuth"},
      {"no payload", {step::Challenge{}}, Reply::ok_without_payload(),
       "auth error: bad hello-ok payload: invalid type: null, expected struct HelloOk"},
      {"a request instead of the answer", {step::Challenge{}},
       Reply{.payload = Json{{"protocol", 4}},
             .before = {step::Frame{{{"type", "req"}, {"id", "x"}, {"method", "tick"}}}}},
       "auth error: expected res for …"},
      {"stream ends before hello-ok", {step::Challenge{}}, Reply{.kind = Reply::Kind::ignore, .after = {step::Drop{}}},
       "backend unreachable: ws closed before hello-ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeGateway gw({.opening = c.opening});
    if (c.connect_reply) gw.on_connect([r = *c.connect_reply](const testing::ConnectRecord&) { return r; });
    auto r = connect_once(gw.url());
    ASSERT_FALSE(r);
    auto text = r.error().display();
    if (c.expected.ends_with("…"))
      EXPECT_TRUE(text.starts_with(c.expected.substr(0, c.expected.size() - std::string("…").size()))) << text;
    else
      EXPECT_EQ(text, c.expected);
  }
}

// Seen on a loaded machine: the gateway broadcast its health snapshot to the socket before
// answering the connect request.
TEST(Handshake, EventsAheadOfTheAnswerArePassedOver) {
  FakeGateway gw;
  gw.on_connect([](const testing::ConnectRecord&) {
    return Reply{.payload = Json{{"protocol", 4}},
                 .before = {step::Event{"health", {{"ok", true}}}, step::Event{"tick", Json::object()}}};
  });
  auto r = connect_once(gw.url());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->hello.protocol, 4);
}

TEST(Handshake, ASilentGatewayRunsIntoTheLimit) {
  FakeGateway gw({.opening = {}});
  auto r = connect_once(gw.url(), ConnectAuth::none(), 300ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "backend unreachable: gateway handshake timed out after 300ms: " + gw.url());
  EXPECT_TRUE(gw.wait_closed(0));
}

TEST(Handshake, UrlsThatCannotBeOpened) {
  const struct {
    std::string url;
    std::string start;
  } cases[] = {
      {"http://127.0.0.1:9/", "backend unreachable: ws connect http://127.0.0.1:9/: URL scheme is not ws or wss"},
      {"ws:///nohost", "backend unreachable: ws connect ws:///nohost: "},
      {"not a url", "backend unreachable: ws connect not a url: "},
      {"ws://127.0.0.1:1", "backend unreachable: ws connect ws://127.0.0.1:1: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = connect_once(c.url);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().display().starts_with(c.start)) << r.error().display();
  }
}

// Texts that name the URL say it without what may carry a secret: the user information, the
// query and the fragment.
TEST(Handshake, TextsNameTheUrlWithoutItsSecrets) {
  FakeGateway silent({.opening = {}});
  const std::string silent_url = "ws://user:pass@127.0.0.1:" + std::to_string(silent.port()) + "/gw?token=abc";
  const struct {
    std::string name;
    std::string url;
    std::chrono::milliseconds limit;
    std::string expected;
  } cases[] = {
      {"no connection", "ws://user:pass@127.0.0.1:1/gw?token=abc#frag", 15s,
       "backend unreachable: ws connect ws://127.0.0.1:1/gw: "},
      {"bad scheme", "http://user:pass@127.0.0.1:1/?token=abc", 15s,
       "backend unreachable: ws connect http://127.0.0.1:1/: URL scheme is not ws or wss"},
      {"handshake limit", silent_url, 300ms,
       "backend unreachable: gateway handshake timed out after 300ms: ws://127.0.0.1:" + std::to_string(silent.port()) +
           "/gw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = connect_once(c.url, ConnectAuth::none(), c.limit);
    ASSERT_FALSE(r);
    const std::string text = r.error().display();
    EXPECT_TRUE(text.starts_with(c.expected)) << text;
    for (const char* secret : {"pass", "token=abc", "frag"}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace vel::protocol

namespace vel::protocol {
namespace {

// A TLS server with a certificate no public root vouches for: the client must refuse it.
TEST(Handshake, ASelfSignedCertificateIsRefused) {
  testing::TempDir dir;
  auto key = dir / "key.pem", cert = dir / "cert.pem";
  std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                    "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                    key.string() + " -out " + cert.string() + " 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  asio::io_context server_io;
  asio::ssl::context ctx(asio::ssl::context::tls_server);
  ctx.use_certificate_chain_file(cert.string());
  ctx.use_private_key_file(key.string(), asio::ssl::context::pem);
  asio::ip::tcp::acceptor acceptor(server_io, {asio::ip::make_address("127.0.0.1"), 0});
  const auto port = acceptor.local_endpoint().port();
  std::thread server([&] {
    asio::ssl::stream<asio::ip::tcp::socket> s(server_io, ctx);
    boost::system::error_code ec;
    acceptor.accept(s.lowest_layer(), ec);
    s.handshake(asio::ssl::stream_base::server, ec);  // fails: the client aborts
  });
  const std::string url = "wss://127.0.0.1:" + std::to_string(port) + "/";
  auto r = connect_once(url);
  server.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("backend unreachable: ws connect " + url + ": ")) << r.error().display();
  EXPECT_NE(r.error().display().find("certificate verify failed"), std::string::npos) << r.error().display();
}

}  // namespace
}  // namespace vel::protocol
