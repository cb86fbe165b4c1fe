// The account service conventions: endpoint URLs, the two error mappings, and the transport
// failures a real socket produces (silence, a refused connection, a malformed URL).

#include "vel/auth/account_http.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "account_fixture.hpp"
#include "vel/client/text.hpp"

namespace vel::auth {
namespace {

using namespace std::chrono_literals;

using test::Loop;
using vel::testing::AccountReply;
using vel::testing::FakeAccountService;

// Pins down the layer that the account calls share, from the inside out. The first tests call pure
// functions: joining a URL, turning an error reply or a transport failure into a CoreError, and
// repairing broken UTF-8. The transport tests then send real requests over loopback, to see that
// the same texts come out of actual socket failures and that the bytes on the wire are the
// expected ones. They start a Loop and a fake service of their own and share no state.
TEST(EndpointUrl, TrailingSlashesOfTheBaseAreDropped) {
  struct Case {
    const char* base;
    const char* expected;
  };
  const Case cases[] = {
      {"http://h", "http://h/api/user/profile"},
      {"http://h/", "http://h/api/user/profile"},
      {"http://h//", "http://h/api/user/profile"},
      {"http://h/prefix///", "http://h/prefix/api/user/profile"},
      {"", "/api/user/profile"},
      {"///", "/api/user/profile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(endpoint_url(c.base, "/api/user/profile"), c.expected);
  }
}

// The status does not choose the kind of error: invalid_refresh_token means not authenticated with
// 400, 401 and 500 alike. For codes without a mapping of their own, the status is carried along in
// the backend error.
TEST(ServerErrorToCore, ChosenByTheErrorCodeAlone) {
  // Ends in a colon and a space because the service's message is appended to it; a reply without a
  // message leaves that ending bare.
  const std::string forbidden =
      "this client is not allowed by the server (need to add 'velmora-windows' to "
      "vel_device_auth_allowed_clients filter): ";
  struct Case {
    std::uint16_t status;
    std::string body;
    CoreError expected;
  };
  // Codes are matched with their case, so "Forbidden_Client" falls through to a plain backend
  // error. A body counts as the service's error shape only if it is one JSON object with a single
  // string "error" and, if present, a string "message". A repeated key, a null message or text
  // after the object breaks the shape, and then just the length is reported, such as 15 bytes for
  // {"message":"x"}.
  const Case cases[] = {
      {400, R"({"error":"invalid_refresh_token","message":"gone"})", CoreError::not_authenticated()},
      {401, R"({"error":"invalid_refresh_token"})", CoreError::not_authenticated()},
      {500, R"({"error":"invalid_refresh_token","message":"x"})", CoreError::not_authenticated()},
      {403, R"({"error":"forbidden_client"})", CoreError::auth(forbidden)},
      {403, R"({"error":"forbidden_client","message":"no"})", CoreError::auth(forbidden + "no")},
      {400, R"({"error":"invalid_device_code","message":"unknown"})", CoreError::auth("invalid device_code: unknown")},
      {403, R"({"error":"Forbidden_Client","message":"m"})", CoreError::backend(403, "Forbidden_Client: m")},
      {429, R"({"error":"slow_down"})", CoreError::backend(429, "slow_down: ")},
      {400, R"({"error":"bad","message":"m","detail":{"a":1},"extra":7})", CoreError::backend(400, "bad: m")},
      // Not the service's error shape: only the size is shown.
      {400, R"({"message":"x"})", CoreError::backend(400, "non-JSON error body (15 bytes)")},
      {502, "", CoreError::backend(502, "non-JSON error body (0 bytes)")},
      {502, "<html>Bad Gateway</html>", CoreError::backend(502, "non-JSON error body (24 bytes)")},
      {400, R"({"error":"a","error":"b"})", CoreError::backend(400, "non-JSON error body (25 bytes)")},
      {400, R"({"error":7})", CoreError::backend(400, "non-JSON error body (11 bytes)")},
      {400, R"({"error":"e","message":null})", CoreError::backend(400, "non-JSON error body (28 bytes)")},
      {400, R"({"error":"e"} x)", CoreError::backend(400, "non-JSON error body (15 bytes)")},
      {400, R"(["error"])", CoreError::backend(400, "non-JSON error body (9 bytes)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(server_error_to_core(c.status, c.body), c.expected);
  }
}

TEST(HttpErrorToCore, TimeOutBeforeConnectBeforeTheRest) {
  struct Case {
    HttpFailure failure;
    std::string expected;
  };
  // A timeout is recognised by its code, whatever the flag in the third place says, so a
  // connection that timed out reads "timeout:" and not "connect failed:". Proxy, name lookup, TLS
  // and certificate failures all count as failed connects. The last two rows get no prefix: their
  // text passes through as it is.
  const Case cases[] = {
      {{CURLE_OPERATION_TIMEDOUT, "Operation timed out after 30000 milliseconds", true},
       "timeout: Operation timed out after 30000 milliseconds"},
      {{CURLE_OPERATION_TIMEDOUT, "Connection timed out after 30001 milliseconds", false},
       "timeout: Connection timed out after 30001 milliseconds"},
      {{CURLE_COULDNT_RESOLVE_PROXY, "proxy", false}, "connect failed: proxy"},
      {{CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host: nowhere", false},
       "connect failed: Could not resolve host: nowhere"},
      {{CURLE_COULDNT_CONNECT, "refused", false}, "connect failed: refused"},
      {{CURLE_SSL_CONNECT_ERROR, "tls", false}, "connect failed: tls"},
      {{CURLE_PEER_FAILED_VERIFICATION, "cert", false}, "connect failed: cert"},
      {{CURLE_PROXY, "tunnel", false}, "connect failed: tunnel"},
      {{CURLE_URL_MALFORMAT, "URL using bad/illegal format or missing URL", false},
       "URL using bad/illegal format or missing URL"},
      {{CURLE_RECV_ERROR, "Recv failure: Connection reset by peer", false}, "Recv failure: Connection reset by peer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failure.code);
    EXPECT_EQ(http_error_to_core(c.failure), CoreError::backend_unreachable(c.expected));
  }
}

TEST(LossyUtf8, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(utf8_lossy("plain \xC3\xA4"), "plain \xC3\xA4");
  // The literals are split because b is a hex digit: written together, the \x escape would take it
  // in.
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A lead byte whose continuation is lacking gives one replacement character, so a text cut in
  // the middle of a character stays valid UTF-8.
  EXPECT_EQ(utf8_lossy("\xC3"), "\xEF\xBF\xBD");  // cut short
}

// A GET of the profile path through the client, as every account call sends it.
Result<HttpResponse> get_profile(Loop& loop, AccountService svc) {
  // The service is captured by value, so the coroutine works on its own copy.
  return loop.run([svc] { return account_get(svc, "/api/user/profile", {}, std::string("tok")); });
}

TEST(AccountTransport, SilenceRefusalAndABadUrl) {
  Loop loop;
  FakeAccountService silent;
  silent.set_silent(true);

  // The short limit of 200 ms keeps the test quick; the fake takes the request but does not answer
  // it.
  const auto timed_out = get_profile(loop, test::service_at(silent.base_url(), 200ms));
  ASSERT_FALSE(timed_out);
  EXPECT_TRUE(timed_out.error().display().starts_with("backend unreachable: timeout: ")) << timed_out.error();
  // One request shows that the call got as far as the service and that a timeout is not retried at
  // this level.
  EXPECT_EQ(silent.count("/api/user/profile"), 1u);

  const auto refused = get_profile(loop, test::service_at("http://127.0.0.1:" + std::to_string(test::closed_port())));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().display().starts_with("backend unreachable: connect failed: ")) << refused.error();

  // With no base the URL is just the path and has no host. The failure must still be a
  // BackendUnreachable, but with neither prefix, because nothing was tried on the network.
  const auto empty_base = get_profile(loop, test::service_at(""));
  ASSERT_FALSE(empty_base);
  ASSERT_TRUE(empty_base.error().is<CoreError::BackendUnreachable>());
  const auto& text = empty_base.error().get<CoreError::BackendUnreachable>()->text;
  EXPECT_FALSE(text.starts_with("timeout: ") || text.starts_with("connect failed: ")) << text;
}

TEST(AccountTransport, RequestsCarryWhatTheEndpointNamesAndNothingElse) {
  Loop loop;
  FakeAccountService fake;
  fake.on("GET", "/api/x", AccountReply::json({{"ok", true}}));
  fake.on("POST", "/api/y", AccountReply::json({{"ok", true}}));
  // The extra slashes check that the base is trimmed on the way to a real request, not just in
  // endpoint_url.
  const auto svc = test::service_at(fake.base_url() + "//");

  // Holds the characters that would break a query if sent raw: & and = would split it, and a
  // literal + would be read back as a space.
  std::vector<std::pair<std::string, std::string>> query{{"device_code", "a b&c=d+é/?"}};
  auto got = loop.run([svc, query] { return account_get(svc, "/api/x", query, std::nullopt); });
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->status, 200);
  // An ordered_json keeps z before a; the plain json type would sort the keys and hide a change of
  // order.
  nlohmann::ordered_json body = {{"z", 1}, {"a", "x y"}};
  auto posted = loop.run([svc, body] { return account_post_json(svc, "/api/y", body); });
  ASSERT_TRUE(posted) << posted.error();

  const auto get = fake.requests("/api/x").at(0);
  // Form encoding: the space turns into +, the real + into %2B, and é into the two bytes of its
  // UTF-8 form.
  EXPECT_EQ(get.target, "/api/x?device_code=a+b%26c%3Dd%2B%C3%A9%2F%3F");
  EXPECT_EQ(get.query_value("device_code"), "a b&c=d+é/?");
  EXPECT_EQ(get.body, "");
  // A GET may leave the header out or send 0; both mean that there is no body.
  EXPECT_EQ(get.header("Content-Length").value_or("0"), "0");
  EXPECT_FALSE(get.header("Authorization"));
  EXPECT_EQ(get.header("User-Agent"), default_user_agent());
  EXPECT_EQ(get.header("Accept"), "*/*");

  const auto post = fake.requests("/api/y").at(0);
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.body, R"({"z":1,"a":"x y"})");  // compact, in the body's own key order
  EXPECT_EQ(post.header("Content-Type"), "application/json");
  EXPECT_FALSE(post.header("Authorization"));
}

}  // namespace
}  // namespace vel::auth
