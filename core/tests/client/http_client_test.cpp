#include "vel/client/http_client.hpp"

#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>
#include <functional>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "vel/testing/support.hpp"

namespace vel {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// One-connection HTTP peer on loopback: records the request head, then answers after `delay`.
class OneShotServer {
 public:
  OneShotServer(std::string response, std::chrono::milliseconds delay = {})
      : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this, response = std::move(response), delay] {
      tcp::socket s(io_);
      acceptor_.accept(s);
      asio::streambuf buf;
      boost::system::error_code ec;
      asio::read_until(s, buf, "\r\n\r\n", ec);
      head_ = std::string(asio::buffers_begin(buf.data()), asio::buffers_end(buf.data()));
      std::this_thread::sleep_for(delay);
      asio::write(s, asio::buffer(response), ec);
    });
  }
  ~OneShotServer() { thread_.join(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/p"; }
  const std::string& head() const { return head_; }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::string head_;
};

TEST(HttpClient, SendsTheUserAgentAndReadsStatusAndBody) {
  EXPECT_EQ(default_user_agent(), "velmora-desktop/0.6.48 (linux)");
  auto client = HttpClient::build({.user_agent = default_user_agent()});
  ASSERT_TRUE(client);
  OneShotServer server("HTTP/1.1 418 I'm a teapot\r\nContent-Length: 5\r\nConnection: close\r\n\r\nshort");
  auto r = (*client)->perform({.method = "POST", .url = server.url(), .headers = {{"X-A", "b"}}, .body = "{}"});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 418);  // any status is an answer; what counts as success is the caller's
  EXPECT_EQ(r->body, "short");
  EXPECT_NE(server.head().find("User-Agent: velmora-desktop/0.6.48 (linux)\r\n"), std::string::npos) << server.head();
  EXPECT_NE(server.head().find("X-A: b\r\n"), std::string::npos);
  EXPECT_TRUE(server.head().starts_with("POST /p HTTP/1.1"));
}

TEST(HttpClient, WholeRequestLimit) {
  auto client = HttpClient::build({.user_agent = "ua", .timeout = std::chrono::milliseconds(200)});
  ASSERT_TRUE(client);
  OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", std::chrono::milliseconds(1500));
  auto r = (*client)->perform({.url = server.url()});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().timed_out);
}

TEST(HttpClient, NoAnswerIsATransportFailure) {
  auto client = HttpClient::build({.user_agent = "ua"});
  ASSERT_TRUE(client);
  auto r = (*client)->perform({.url = "http://127.0.0.1:1/"});
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().message.empty());
  EXPECT_FALSE(r.error().timed_out);
}

TEST(HttpClient, AReplyBodyPastTheRequestsLimitFailsTheRequest) {
  const std::string body(4096, 'b');
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 4096\r\nConnection: close\r\n\r\n" + body;
  auto client = HttpClient::build({.user_agent = "ua"});
  ASSERT_TRUE(client);
  {
    OneShotServer server(reply);
    auto r = (*client)->perform({.url = server.url(), .max_response_body = 1024});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().too_large);
    EXPECT_EQ(r.error().message, "response body larger than 1024 bytes");
  }
  {
    OneShotServer server(reply);
    auto r = (*client)->perform({.url = server.url(), .max_response_body = 4096});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, body);
  }
  EXPECT_GE(kDefaultMaxResponseBody, std::size_t{1024 * 1024});
}

// A download goes into the file as it arrives, up to its own limit, whatever the client's limit
// on whole bodies.
TEST(HttpClient, ADownloadIsWrittenToTheFileUpToItsLimit) {
  const std::string body(64 * 1024, 'd');
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 65536\r\nConnection: close\r\n\r\n" + body;
  auto client = HttpClient::build({.user_agent = "ua"});
  ASSERT_TRUE(client);
  testing::TempDir dir;
  for (const std::uint64_t limit : {std::uint64_t{65536}, std::uint64_t{65535}}) {
    SCOPED_TRACE(limit);
    const auto file = dir / ("body-" + std::to_string(limit));
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    OneShotServer server(reply);
    auto r = (*client)->download({.url = server.url(), .fd = fd, .max_bytes = limit});
    ::close(fd);
    EXPECT_TRUE(server.head().starts_with("GET /p HTTP/1.1")) << server.head();
    if (limit == body.size()) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->bytes, body.size());
      EXPECT_EQ(testing::read_file(file), body);
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().too_large);
      EXPECT_EQ(r.error().message, "response body larger than 65535 bytes");
      EXPECT_LE(testing::read_file(file).size(), limit);
    }
  }
}

TEST(ErrorBodyExcerpt, ShortBodiesWholeLongOnesCutAtACharacter) {
  EXPECT_EQ(error_body_excerpt("plain"), "plain");
  EXPECT_EQ(error_body_excerpt("bad \xff byte"), "bad \xEF\xBF\xBD byte");
  EXPECT_EQ(error_body_excerpt(std::string(10, 'x'), 4), "xxxx… (10 bytes)");
  // "é" is two bytes: a cut inside it keeps the whole character out.
  EXPECT_EQ(error_body_excerpt("abc\xC3\xA9" "def", 4), "abc… (8 bytes)");
}

// A TLS peer on loopback with a certificate of its own (its file is the authority the client
// is told to trust). Each connection gets the next scripted answer; the io_context runs for a
// bounded time, so a connection that never comes cannot hang the test.
class TlsServer {
 public:
  // `answers` gets the server's base URL ("https://127.0.0.1:<port>").
  explicit TlsServer(const std::function<std::vector<std::string>(const std::string&)>& answers) {
    answers_ = answers(url(""));
    const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                            "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                            (dir_ / "key.pem").string() + " -out " + cert_file() + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl req failed");
    ctx_.use_certificate_chain_file(cert_file());
    ctx_.use_private_key_file((dir_ / "key.pem").string(), asio::ssl::context::pem);
    asio::co_spawn(io_, serve(), asio::detached);
    thread_ = std::thread([this] { io_.run_for(std::chrono::seconds(10)); });
  }
  ~TlsServer() {
    io_.stop();
    thread_.join();
  }
  std::string cert_file() const { return (dir_ / "cert.pem").string(); }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
  }

 private:
  asio::awaitable<void> serve() {
    for (const auto& answer : answers_) {
      asio::ssl::stream<tcp::socket> s(io_, ctx_);
      co_await acceptor_.async_accept(s.lowest_layer(), asio::use_awaitable);
      co_await s.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
      asio::streambuf buf;
      co_await asio::async_read_until(s, buf, "\r\n\r\n", asio::use_awaitable);
      co_await asio::async_write(s, asio::buffer(answer), asio::use_awaitable);
      // Read on (a body we did not look at) until the client, done with the answer, closes:
      // closing first with unread bytes would reset the connection under its feet.
      for (;;) {
        auto [ec, n] = co_await s.async_read_some(buf.prepare(4096), asio::as_tuple(asio::use_awaitable));
        if (ec) break;
        buf.commit(n);
        buf.consume(buf.size());
      }
    }
  }

  vel::testing::TempDir dir_;
  std::vector<std::string> answers_;
  asio::io_context io_;
  asio::ssl::context ctx_{asio::ssl::context::tls_server};
  tcp::acceptor acceptor_{io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::thread thread_;
};

std::string redirect_to(const std::string& location) {
  return "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// A refresh request repeats its body (and its token) on a 307: never to a plain http address.
TEST(HttpClient, AnHttpsRequestIsNeverRedirectedToHttp) {
  asio::io_context io;
  tcp::acceptor plain(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  plain.non_blocking(true);
  const std::string plain_url = "http://127.0.0.1:" + std::to_string(plain.local_endpoint().port()) + "/steal";

  TlsServer tls([&](const std::string&) { return std::vector<std::string>{redirect_to(plain_url)}; });
  auto client = HttpClient::build({.user_agent = "ua", .timeout = std::chrono::seconds(3), .ca_file = tls.cert_file()});
  ASSERT_TRUE(client);
  auto r = (*client)->perform({.method = "POST",
                               .url = tls.url("/api/auth/refresh"),
                               .headers = {{"Content-Type", "application/json"}},
                               .body = R"({"refresh_token":"rt-secret"})"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "redirect from https to a URL that is not https refused");
  tcp::socket s(io);
  boost::system::error_code ec;
  plain.accept(s, ec);
  EXPECT_EQ(ec, asio::error::would_block) << "the plain server was reached";
}

TEST(HttpClient, RedirectsThatKeepTlsAreFollowed) {
  TlsServer tls([](const std::string& base) {
    return std::vector<std::string>{redirect_to(base + "/there"),
                                    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"};
  });
  auto client = HttpClient::build({.user_agent = "ua", .timeout = std::chrono::seconds(3), .ca_file = tls.cert_file()});
  ASSERT_TRUE(client);
  auto r = (*client)->perform({.method = "POST", .url = tls.url("/here"), .body = "{}"});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "ok");
}

}  // namespace
}  // namespace vel
