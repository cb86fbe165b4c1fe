/*
 * Converts sign-in tokens between the form the service issues, the record used in memory and the
 * JSON text kept in the credential store. A lifetime in seconds becomes an absolute expiry time on
 * the way in. Load, save and delete each open the same credential entry anew, and every failure on
 * that path comes back as a result value.
 */
#include "vel/auth/auth_token.hpp"

#include <limits>

#include "record_reader.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/client/time.hpp"

namespace vel::auth {
namespace {

using nlohmann::ordered_json;

// An absent value is written as an explicit null, so the key is still present in the object.
ordered_json optional_json(const auto& v) { return v ? ordered_json(*v) : ordered_json(nullptr); }

}  // namespace

ordered_json AuthToken::to_json() const {
  ordered_json out = ordered_json::object();
  out["access_token"] = access_token;
  out["refresh_token"] = optional_json(refresh_token);
  out["expires_at"] = optional_json(expires_at);
  out["user_display_name"] = user_display_name;
  return out;
}

// Shows byte counts in place of both tokens, so that logging a record does not write out the
// credentials; the display name is printed in full.
std::ostream& operator<<(std::ostream& os, const AuthToken& t) {
  os << "AuthToken{access_token: <" << t.access_token.size() << " bytes>, refresh_token: ";
  if (t.refresh_token)
    os << "<" << t.refresh_token->size() << " bytes>";
  else
    os << "none";
  os << ", expires_at: ";
  if (t.expires_at)
    os << *t.expires_at;
  else
    os << "none";
  return os << ", user_display_name: \"" << t.user_display_name << "\"}";
}

ordered_json IssuedTokens::to_json() const {
  ordered_json out = ordered_json::object();
  out["access_token"] = access_token;
  out["refresh_token"] = refresh_token;
  out["expires_in_seconds"] = expires_in_seconds;
  out["user_id"] = user_id;
  out["user_display_name"] = user_display_name;
  return out;
}

std::int64_t unix_seconds_now() { return now_ms() / 1000; }

AuthToken auth_token_from_issued(const IssuedTokens& issued, std::int64_t now) {
  AuthToken out;
  out.access_token = issued.access_token;
  if (!issued.refresh_token.empty()) out.refresh_token = issued.refresh_token;
  // A zero lifetime leaves expires_at empty rather than marking the token as expired from the
  // start.
  if (issued.expires_in_seconds != 0) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // Raising a negative clock to 0 keeps kMax - base from overflowing.
    const std::int64_t base = now < 0 ? 0 : now;
    // The lifetime is compared with the room left before it is added, so the sum cannot overflow:
    // now 1000 and lifetime 3600 give 4600, while a lifetime of kMax - 1000 or more gives kMax.
    const auto room = static_cast<std::uint64_t>(kMax - base);
    out.expires_at =
        issued.expires_in_seconds >= room ? kMax : base + static_cast<std::int64_t>(issued.expires_in_seconds);
  }
  out.user_display_name = issued.user_display_name;
  return out;
}

std::expected<std::string, json::JsonError> write_auth_token_json(const AuthToken& token) {
  return json::dump(token.to_json());
}

std::expected<AuthToken, json::JsonError> read_auth_token_json(std::string_view text) {
  auto v = detail::parse_object(text, "struct AuthToken");
  if (!v) return std::unexpected(v.error());
  detail::RecordReader r(*v, text);
  // The first bad field decides the error, and t is filled only after all four have been read.
  AuthToken t;
  auto access = r.text("access_token");
  if (!access) return std::unexpected(access.error());
  auto refresh = r.optional_text("refresh_token");
  if (!refresh) return std::unexpected(refresh.error());
  auto expires = r.optional_i64("expires_at");
  if (!expires) return std::unexpected(expires.error());
  auto name = r.text("user_display_name");
  if (!name) return std::unexpected(name.error());
  t.access_token = std::move(*access);
  t.refresh_token = std::move(*refresh);
  t.expires_at = *expires;
  t.user_display_name = std::move(*name);
  return t;
}

ordered_json auth_token_response(const std::optional<AuthToken>& token) {
  return token ? token->to_json() : ordered_json(nullptr);
}

Result<std::optional<AuthToken>> load_auth_token() {
  auto entry = open_credential_entry(kAuthTokenAccount);
  if (!entry) return fail(std::move(entry.error()));
  auto text = entry->read();
  if (!text) return fail(std::move(text.error()));
  // No stored entry is a success with an empty optional, distinct from a failed read or a
  // malformed record.
  if (!*text) return std::optional<AuthToken>();
  auto token = read_auth_token_json(**text);
  if (!token) return fail(json_error_to_core(token.error()));
  return std::optional<AuthToken>(std::move(*token));
}

VoidResult save_auth_token(const AuthToken& token) {
  // Serialised before the entry is opened, so a failure here leaves the stored token as it was.
  auto text = write_auth_token_json(token);
  if (!text) return fail(json_error_to_core(text.error()));
  auto entry = open_credential_entry(kAuthTokenAccount);
  if (!entry) return fail(std::move(entry.error()));
  return entry->write(*text);
}

VoidResult delete_auth_token() {
  auto entry = open_credential_entry(kAuthTokenAccount);
  if (!entry) return fail(std::move(entry.error()));
  return entry->remove();
}

}  // namespace vel::auth
