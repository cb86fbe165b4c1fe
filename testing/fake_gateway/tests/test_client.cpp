/*
 * Drives a WebSocket client and builds the signed connect requests it sends. From construction on
 * one read is left pending; its handler queues messages, and the waiting calls run the io_context
 * until their condition holds or time is up. Writes run the same loop, so messages and pongs that
 * arrive meanwhile are kept. Between such calls nothing moves, and without locks it all belongs on
 * one thread. For a connect, signed_text() lays out the fields, DeviceKey signs them,
 * connect_frame() sends the same values as JSON, and handshake() ties this to the challenge.
 */
#include "test_client.hpp"

#include <stdexcept>

#include <boost/beast/core/buffers_to_string.hpp>
#include <openssl/sha.h>

namespace vel::testing::fake_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// Connecting and upgrading block and throw on failure, so a constructed client is always past the
// upgrade. The control callback is set before the first read because Beast calls it from within
// reads.
TestClient::TestClient(std::uint16_t port, const std::string& address) : ws_(io_) {
  beast::get_lowest_layer(ws_).connect(asio::ip::tcp::endpoint(asio::ip::make_address(address), port));
  ws_.handshake(address + ":" + std::to_string(port), "/");
  ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::pong) ++pongs_;
  });
  start_read();
}

// Closing the socket fails the pending read, whose handler uses `this`. The context is then run so
// that the handler finishes while the members still exist; the run returns early once no work is
// left.
TestClient::~TestClient() {
  boost::system::error_code ec;
  beast::get_lowest_layer(ws_).close(ec);
  io_.restart();
  io_.run_for(std::chrono::seconds(1));
}

void TestClient::start_read() {
  ws_.async_read(buffer_, [this](boost::system::error_code ec, std::size_t) {
    // No new read is started after an error, so the first error is the one kept. Messages already
    // queued stay readable.
    if (ec) {
      read_error_ = ec;
      return;
    }
    inbox_.push_back({!ws_.got_text(), beast::buffers_to_string(buffer_.data())});
    // Without this the next message would be appended to the one just copied.
    buffer_.consume(buffer_.size());
    start_read();
  });
}

// The condition is tested before anything runs, so one that already holds succeeds even with a
// zero timeout.
bool TestClient::run_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // A context that ran out of work stays stopped and would run nothing started since then.
    if (io_.stopped()) io_.restart();
    // Zero handlers with a stopped context means no work is left, for example after reading ended,
    // so waiting longer is pointless. Zero without a stop means the deadline passed, which the
    // loop notices itself.
    if (io_.run_one_for(deadline - now) == 0 && io_.stopped()) return condition();  // nothing left to run
  }
  return true;
}

std::optional<Received> TestClient::next(std::chrono::milliseconds timeout) {
  run_until([&] { return !inbox_.empty() || ended(); }, timeout);
  // The queue is checked before the end of the connection, so messages that came before a close
  // are still handed out.
  if (inbox_.empty()) return std::nullopt;
  auto r = std::move(inbox_.front());
  inbox_.pop_front();
  return r;
}

Json TestClient::next_json(std::chrono::milliseconds timeout) {
  auto m = next(timeout);
  if (!m) return nullptr;
  // Exceptions are off, so malformed text gives a discarded value, for which is_object() is false.
  return Json::parse(m->data, nullptr, false);
}

// `op` starts one asynchronous write and must call the function it is given on completion.
// Failures are thrown, so a test stops at the write.
void TestClient::write_and_wait(const std::function<void(std::function<void(boost::system::error_code)>)>& op) {
  bool done = false;
  boost::system::error_code result;
  op([&](boost::system::error_code ec) {
    result = ec;
    done = true;
  });
  if (!run_until([&] { return done; }, std::chrono::seconds(5))) throw std::runtime_error("write did not finish");
  if (result) throw boost::system::system_error(result, "write");
}

void TestClient::send(const Json& frame) { send_text(frame.dump()); }

void TestClient::send_text(const std::string& text) {
  ws_.text(true);
  write_and_wait([&](auto done) {
    // The buffer only refers to `text`, which stays alive because the caller waits here for
    // completion.
    ws_.async_write(asio::buffer(text), [done](boost::system::error_code ec, std::size_t) { done(ec); });
  });
}

// Waits until the ping is written, not for its pong; that is counted by a later run.
void TestClient::ping() {
  write_and_wait([&](auto done) { ws_.async_ping({}, [done](boost::system::error_code ec) { done(ec); }); });
}

boost::system::error_code TestClient::close(std::uint16_t code) {
  bool done = false;
  boost::system::error_code result;
  ws_.async_close(websocket::close_reason(code), [&](boost::system::error_code ec) {
    result = ec;
    done = true;
  });
  if (!run_until([&] { return done; }, std::chrono::seconds(5))) return asio::error::timed_out;
  return result;
}

std::string b64url(const std::string& bytes) {
  // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
  // appends. 32 bytes need 4 * 11 + 1 = 45; 44 remain after the resize and 43 once the padding is
  // gone.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (auto& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

DeviceKey::DeviceKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {
  if (!key_) throw std::runtime_error("Ed25519 key generation failed");
  std::size_t len = 32;
  public_raw_.resize(len);
  if (EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(public_raw_.data()), &len) != 1 ||
      len != 32) {
    throw std::runtime_error("raw public key");
  }
}

std::string DeviceKey::public_b64url() const { return b64url(public_raw_); }

std::string DeviceKey::id() const {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // Hashes the 32 raw bytes, not their base64 form.
  SHA256(reinterpret_cast<const unsigned char*>(public_raw_.data()), public_raw_.size(), digest);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (auto b : digest) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 0xF]);
  }
  return out;
}

std::string DeviceKey::sign(const std::string& message) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::string sig(64, '\0');
  std::size_t len = sig.size();
  // Ed25519 takes no separate digest and signs in one call, hence the null digest and no update
  // step.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    throw std::runtime_error("Ed25519 signing failed");
  }
  return sig;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// With default input, time 1234 and nonce N the text is
// v3|ID|gateway-client|ui|operator|operator.read,operator.write|1234||N|linux|desktop. The empty
// field is the token when auth has none.
std::string signed_text(const DeviceKey& key, const ConnectInput& in, std::int64_t signed_at) {
  std::string token;
  // The first form present wins, in this order.
  for (const char* form : {"token", "deviceToken", "bootstrapToken"}) {
    if (in.auth.contains(form)) {
      token = in.auth[form].get<std::string>();
      break;
    }
  }
  std::string scopes;
  for (std::size_t i = 0; i < in.scopes.size(); ++i) scopes += (i ? "," : "") + in.scopes[i];
  return "v3|" + key.id() + "|gateway-client|ui|operator|" + scopes + "|" + std::to_string(signed_at) + "|" + token +
         "|" + in.nonce + "|" + in.platform + "|" + in.device_family;
}

Json connect_frame(const DeviceKey& key, const ConnectInput& in, const std::string& id) {
  // Fixed once, so that the signed text and the "signedAt" member cannot differ by a millisecond.
  const std::int64_t signed_at = in.signed_at.value_or(now_ms());
  return {{"type", "req"},
          {"id", id},
          {"method", "connect"},
          {"params",
           {{"auth", in.auth},
            {"client",
             {{"deviceFamily", in.device_family},
              {"displayName", "Test Client"},
              {"id", "gateway-client"},
              {"mode", "ui"},
              {"platform", in.platform},
              {"version", "0.0.1"}}},
            {"device",
             {{"id", key.id()},
              {"nonce", in.nonce},
              {"publicKey", key.public_b64url()},
              {"signature", b64url(key.sign(signed_text(key, in, signed_at)))},
              {"signedAt", signed_at}}},
            {"maxProtocol", 4},
            {"minProtocol", 3},
            {"role", "operator"},
            {"scopes", in.scopes}}}};
}

// `in` is a copy because its nonce is overwritten, so a nonce passed by the caller has no effect.
Json handshake(TestClient& client, const DeviceKey& key, ConnectInput in) {
  Json challenge = client.next_json();
  // The type is tested first because value() throws on anything but an object.
  if (!challenge.is_object() || challenge.value("event", "") != "connect.challenge") return nullptr;
  in.nonce = challenge["payload"]["nonce"].get<std::string>();
  client.send(connect_frame(key, in));
  return client.next_json();
}

}  // namespace vel::testing::fake_test
