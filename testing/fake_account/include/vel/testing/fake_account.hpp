#pragma once

// A stand-in for the maker's account service, for tests of the sign-in code: plain HTTP/1.1 on
// 127.0.0.1 (a free port) with its own io_context thread.
//
// Out of the box it behaves like the real service (the built-in service below): device-register
// hands out device codes to allow-listed client ids, device-poll answers pending a set number of
// times and then completed with fresh tokens, refresh trades a known refresh token for a new pair
// (and forgets the old one) or answers invalid_refresh_token, profile and keys-billing answer a
// known bearer token and refuse anything else with 401. Each test scripts what it needs instead:
//
//   FakeAccountService svc;
//   svc.on("POST", "/api/auth/refresh", AccountReply::error(401, "invalid_refresh_token"));
//   svc.on("GET", "/api/user/profile", AccountReply::text(500, "short"));
//   svc.on_sequence("GET", "/api/auth/device-poll", {pending(), pending(), completed()});
//   svc.on("POST", "/api/auth/refresh", AccountReply::silence());  // accepted, never answered
//   auto pair = svc.issue_tokens();                                  // tokens it will accept
//   ... point the client at svc.base_url() ...
//   EXPECT_EQ(svc.count("/api/auth/refresh"), 1u);
//   EXPECT_EQ(svc.requests("/api/user/profile").at(0).bearer(), pair.access_token);
//
// It is a peer of the client, so it shares no code with core/.
//
// Threading: every public member may be called from any thread. Handlers run on the fake's own
// thread, one at a time, and must not wait. Records are copies. The constructor throws
// std::system_error when it cannot listen.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vel::testing {

using Json = nlohmann::json;

// One request as received.
struct AccountRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::string path;    // the target before "?"
  std::vector<std::pair<std::string, std::string>> query;    // decoded, in order
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent, in order
  std::string body;

  // The first header of that name (case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::string> query_value(std::string_view name) const;
  // The token of "Authorization: Bearer <token>".
  std::optional<std::string> bearer() const;
};

// What to answer: after `delay`, the status with the body; or nothing at all (`silent`: the
// connection is kept open until the client gives up).
struct AccountReply {
  unsigned status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};
  bool silent = false;

  static AccountReply json(const Json& body, unsigned status = 200);  // compact JSON
  static AccountReply text(unsigned status, std::string body, std::string content_type = "text/plain");
  // The service's error body {"error": code[, "message": message]}.
  static AccountReply error(unsigned status, std::string code, std::optional<std::string> message = std::nullopt);
  static AccountReply silence();
};

// Ready-made successful replies of the service.
AccountReply device_session(std::string device_code, std::string verification_url, std::uint64_t expires_in_seconds);
AccountReply poll_pending();
AccountReply poll_expired();
AccountReply poll_completed(std::string access_token, std::string refresh_token, std::uint64_t expires_in,
                            Json user = {{"user_id", 42}, {"nickname", "Test User"}});
AccountReply refreshed(std::string access_token, std::string refresh_token, std::uint64_t expires_in);

using AccountHandler = std::function<AccountReply(const AccountRequest&)>;

struct FakeAccountOptions {
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: a free port
  // The built-in service.
  std::vector<std::string> allowed_clients{"velmora-windows"};
  int pending_polls = 1;                  // pending answers before a device code completes
  std::uint64_t device_code_lifetime = 600;  // expires_in_seconds of a registration
  std::uint64_t token_lifetime = 3600;       // expires_in of issued tokens
  Json user = {{"user_id", 42}, {"nickname", "Test User"}};
  Json profile = {{"user_id", "42"},
                  {"nickname", "Test User"},
                  {"membership", {{"level", "pro"}, {"expires_at", "2030-01-01"}, {"models", {"gpt-5"}}}},
                  {"api_keys", Json::array({{{"key_id", "k1"}, {"key_name", "default"}, {"key", "sk-test"},
                                             {"label", "main"}, {"status", 1}, {"models", {"gpt-5"}}}})}};
  Json keys_billing = {{"keys", Json::array({{{"key_id", "k1"}, {"budget", 10}, {"spent", 1.5}}})}};
};

// A token pair the built-in service accepts.
struct IssuedPair {
  std::string access_token;
  std::string refresh_token;
};

class FakeAccountService {
 public:
  explicit FakeAccountService(FakeAccountOptions options = {});
  ~FakeAccountService();
  FakeAccountService(const FakeAccountService&) = delete;
  FakeAccountService& operator=(const FakeAccountService&) = delete;

  std::uint16_t port() const;
  std::string base_url() const;  // "http://<address>:<port>", no trailing slash

  // Scripting, for what arrives afterwards; a script replaces the built-in answer of that
  // method and path until clear().
  void on(std::string method, std::string path, AccountHandler handler);
  void on(std::string method, std::string path, AccountReply reply);  // the same every time
  // One reply per request in order; the last one repeats.
  void on_sequence(std::string method, std::string path, std::vector<AccountReply> replies);
  void clear(std::string_view method, std::string_view path);
  // Every request from now on is accepted and never answered (or answered again: false).
  void set_silent(bool silent);

  // The built-in service's state.
  IssuedPair issue_tokens();
  bool access_token_known(std::string_view token) const;

  // Records, as copies.
  std::vector<AccountRequest> requests() const;
  std::vector<AccountRequest> requests(std::string_view path) const;
  std::size_t count(std::string_view path) const;
  // Waits until `n` requests for `path` have arrived.
  bool wait_requests(std::string_view path, std::size_t n,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vel::testing
