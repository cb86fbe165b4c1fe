// Reply builders and the accessors of a recorded request.

#include <cctype>

#include "vel/testing/fake_account.hpp"

namespace vel::testing {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for negative values other than EOF, which a
    // plain char may hold.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

// Matches without regard to case and gives the first of repeated headers.
std::optional<std::string> AccountRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (same_name(k, name)) return v;
  }
  return std::nullopt;
}

// Names are compared exactly and the first match counts: a=1&a=2 gives "1". A name present without
// a value gives an empty string, a missing one nullopt.
std::optional<std::string> AccountRequest::query_value(std::string_view name) const {
  for (const auto& [k, v] : query) {
    if (k == name) return v;
  }
  return std::nullopt;
}

// The header name may be in any case, the scheme not: "Bearer at-2" gives "at-2", while "bearer
// at-2" gives nullopt.
std::optional<std::string> AccountRequest::bearer() const {
  auto value = header("Authorization");
  constexpr std::string_view kPrefix = "Bearer ";
  if (!value || !value->starts_with(kPrefix)) return std::nullopt;
  return value->substr(kPrefix.size());
}

AccountReply AccountReply::json(const Json& body, unsigned status) {
  AccountReply r;
  r.status = status;
  // dump() throws on strings that are not valid UTF-8.
  r.body = body.dump();
  return r;
}

AccountReply AccountReply::text(unsigned status, std::string body, std::string content_type) {
  AccountReply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

AccountReply AccountReply::error(unsigned status, std::string code, std::optional<std::string> message) {
  Json body = {{"error", std::move(code)}};
  // Without a message the key is left out rather than sent as null.
  if (message) body["message"] = std::move(*message);
  return json(body, status);
}

// serve() tests silent before it reads the delay, status or body, so these keep their defaults.
AccountReply AccountReply::silence() {
  AccountReply r;
  r.silent = true;
  return r;
}

AccountReply device_session(std::string device_code, std::string verification_url, std::uint64_t expires_in_seconds) {
  return AccountReply::json({{"device_code", std::move(device_code)},
                             {"verification_url", std::move(verification_url)},
                             {"expires_in_seconds", expires_in_seconds}});
}

// The doubled braces make an object of one pair; single ones would make the array
// ["status","pending"].
AccountReply poll_pending() { return AccountReply::json({{"status", "pending"}}); }
AccountReply poll_expired() { return AccountReply::json({{"status", "expired"}}); }

AccountReply poll_completed(std::string access_token, std::string refresh_token, std::uint64_t expires_in, Json user) {
  return AccountReply::json({{"status", "completed"},
                             {"access_token", std::move(access_token)},
                             {"refresh_token", std::move(refresh_token)},
                             {"expires_in", expires_in},
                             {"user", std::move(user)}});
}

// Unlike a completed poll it carries no status and no user, so a client has to keep the user from
// its sign-in.
AccountReply refreshed(std::string access_token, std::string refresh_token, std::uint64_t expires_in) {
  return AccountReply::json({{"access_token", std::move(access_token)},
                             {"refresh_token", std::move(refresh_token)},
                             {"expires_in", expires_in}});
}

}  // namespace vel::testing
