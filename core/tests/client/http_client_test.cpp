#include "vel/client/http_client.hpp"

#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vel
