#pragma once

// The client side of the fake gateway's tests: a Beast WebSocket client on its own io_context,
// run by the test thread in bounded slices, so that a server that stays silent ends a wait
// instead of hanging the test; and an Ed25519 device key that signs connect requests.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

namespace vel::testing::fake_test {

using Json = nlohmann::json;
using namespace std::chrono_literals;

struct Received {
  bool binary = false;
  std::string data;
};

class TestClient {
 public:
  explicit TestClient(std::uint16_t port, const std::string& address = "127.0.0.1");
  ~TestClient();

  // The next data message, or nothing when `timeout` passes or the connection ends first.
  std::optional<Received> next(std::chrono::milliseconds timeout = 2s);
  // The next message read as JSON (null when it is no JSON or none came).
  Json next_json(std::chrono::milliseconds timeout = 2s);
  void send(const Json& frame);
  void send_text(const std::string& text);
  void ping();
  std::size_t pongs() const { return pongs_; }
  // Runs the client until `condition` holds; false when `timeout` passes first.
  bool run_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
  // Sends a Close frame and waits for the closing handshake to finish.
  boost::system::error_code close(std::uint16_t code);

  // Why reading ended (empty while it goes on).
  boost::system::error_code error() const { return read_error_; }
  bool ended() const { return static_cast<bool>(read_error_); }
  boost::beast::websocket::close_reason close_reason() const { return ws_.reason(); }
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket>& stream() { return ws_; }

 private:
  void start_read();
  void write_and_wait(const std::function<void(std::function<void(boost::system::error_code)>)>& op);

  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  boost::beast::flat_buffer buffer_;
  std::deque<Received> inbox_;
  boost::system::error_code read_error_;
  std::size_t pongs_ = 0;
};

// An Ed25519 key with what a client derives from it.
class DeviceKey {
 public:
  DeviceKey();
  const std::string& public_raw() const { return public_raw_; }
  std::string public_b64url() const;
  std::string id() const;  // hex SHA-256 of the raw public key
  std::string sign(const std::string& message) const;

 private:
  std::shared_ptr<EVP_PKEY> key_;
  std::string public_raw_;
};

std::string b64url(const std::string& bytes);

// The parts of a connect request that tests vary.
struct ConnectInput {
  std::string nonce;
  Json auth = Json::object();
  std::vector<std::string> scopes{"operator.read", "operator.write"};
  std::string platform = "linux";
  std::string device_family = "desktop";
  std::optional<std::int64_t> signed_at;  // now when unset
};

// The v3 text a client signs for `in` with `key`.
std::string signed_text(const DeviceKey& key, const ConnectInput& in, std::int64_t signed_at);
// A connect request frame with a correct signature.
Json connect_frame(const DeviceKey& key, const ConnectInput& in, const std::string& id = "c-1");
std::int64_t now_ms();
// Reads the challenge, answers it with a correctly signed connect (nonce taken from the
// challenge) and returns the answer frame (null when none came).
Json handshake(TestClient& client, const DeviceKey& key, ConnectInput in = {});

}  // namespace vel::testing::fake_test
