/*
 * Answers account requests by exact method and path: a client registers for a device code, polls
 * with it until a token pair is issued, then reads user data with the access token or trades the
 * refresh token for a new pair. Codes and tokens live in containers guarded by one mutex, and a
 * single counter numbers them all, so a fresh service gives dc-1, then at-2 and rt-2, then at-3
 * and rt-3 on refresh. Lifetimes are only reported to the client; nothing here expires by time.
 */
#include "builtin_service.hpp"

#include <algorithm>

namespace vel::testing::fake {
namespace {

// The request body as a JSON object, or null when it is not one.
Json body_object(const AccountRequest& r) {
  // With exceptions off, malformed input parses to a discarded value, which is not an object and
  // so ends as null too.
  Json v = Json::parse(r.body, nullptr, /*allow_exceptions=*/false);
  return v.is_object() ? v : Json();
}

std::string text_member(const Json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

AccountReply BuiltinService::answer(const AccountRequest& request, const std::string& base_url) {
  const auto& m = request.method;
  const auto& p = request.path;
  if (m == "POST" && p == "/api/auth/device-register") return device_register(request, base_url);
  if (m == "GET" && p == "/api/auth/device-poll") return device_poll(request);
  if (m == "POST" && p == "/api/auth/refresh") return refresh(request);
  if (m == "GET" && p == "/api/user/profile") return user_data(request, options_.profile);
  if (m == "GET" && p == "/api/user/keys-billing") return user_data(request, options_.keys_billing);
  return AccountReply::error(404, "not_found", m + " " + p);
}

IssuedPair BuiltinService::issue_tokens() {
  std::lock_guard lock(mu_);
  return issue_locked();
}

bool BuiltinService::access_token_known(std::string_view token) const {
  std::lock_guard lock(mu_);
  return access_tokens_.find(token) != access_tokens_.end();
}

// The caller holds mu_: the mutex is not recursive, so code already under the lock must call this
// and not issue_tokens().
IssuedPair BuiltinService::issue_locked() {
  const auto n = std::to_string(++counter_);
  IssuedPair pair{"at-" + n, "rt-" + n};
  access_tokens_.insert(pair.access_token);
  refresh_tokens_.insert(pair.refresh_token);
  return pair;
}

AccountReply BuiltinService::device_register(const AccountRequest& request, const std::string& base_url) {
  const Json body = body_object(request);
  const std::string client = text_member(body, "client_id");
  if (client.empty()) return AccountReply::error(400, "invalid_request", "client_id is required");
  const auto& allowed = options_.allowed_clients;
  if (std::find(allowed.begin(), allowed.end(), client) == allowed.end())
    return AccountReply::error(403, "forbidden_client", "client " + client + " is not allowed");
  std::lock_guard lock(mu_);
  const std::string code = "dc-" + std::to_string(++counter_);
  // With pending_polls at 2, two polls answer pending and the third completes; at 0 the first one
  // completes.
  device_codes_[code] = options_.pending_polls;
  return device_session(code, base_url + "/activate?code=" + code, options_.device_code_lifetime);
}

AccountReply BuiltinService::device_poll(const AccountRequest& request) {
  const auto code = request.query_value("device_code");
  std::lock_guard lock(mu_);
  auto it = code ? device_codes_.find(*code) : device_codes_.end();
  if (it == device_codes_.end()) return AccountReply::error(400, "invalid_device_code", "unknown device code");
  if (it->second > 0) {
    --it->second;
    return poll_pending();
  }
  device_codes_.erase(it);  // a code signs in once
  IssuedPair pair = issue_locked();
  return poll_completed(pair.access_token, pair.refresh_token, options_.token_lifetime, options_.user);
}

AccountReply BuiltinService::refresh(const AccountRequest& request) {
  const std::string token = text_member(body_object(request), "refresh_token");
  std::lock_guard lock(mu_);
  auto it = refresh_tokens_.find(token);
  if (token.empty() || it == refresh_tokens_.end())
    return AccountReply::error(401, "invalid_refresh_token", "refresh token is not valid");
  // The access token issued along with it stays in its set and goes on being accepted.
  refresh_tokens_.erase(it);  // rotated: the old one is spent
  IssuedPair pair = issue_locked();
  return refreshed(pair.access_token, pair.refresh_token, options_.token_lifetime);
}

// Must be called without mu_ held, as access_token_known() takes it.
AccountReply BuiltinService::user_data(const AccountRequest& request, const Json& body) const {
  const auto bearer = request.bearer();
  if (!bearer || !access_token_known(*bearer))
    return AccountReply::error(401, "unauthorized", "invalid or expired token");
  return AccountReply::json(body);
}

}  // namespace vel::testing::fake
