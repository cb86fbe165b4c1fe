#pragma once

// The sign-in token: what we keep in the credential store after a sign-in or a refresh, and
// hand to the page. Its JSON form is fixed: one compact object with exactly four keys in this
// order, absent values written as null:
//
//   {"access_token":"a","refresh_token":null,"expires_at":1700000000,"user_display_name":"Ann"}
//
// The reader is lenient about order and unknown keys and strict about types: access_token and
// user_display_name must be strings, refresh_token a string or null, expires_at a signed 64-bit
// integer or null (no fraction, nothing larger), nothing but white space after the object.
//
// The store operations are blocking (one credential-store call each, on the caller's thread)
// and take no lock; the refresh serialises its read-modify-write on the sign-in lock itself.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"
#include "vel/client/json.hpp"

namespace vel::auth {

struct AuthToken {
  std::string access_token;
  std::optional<std::string> refresh_token;  // absent when the service issued an empty one
  std::optional<std::int64_t> expires_at;     // Unix seconds; absent: never expires for us
  std::string user_display_name;

  nlohmann::ordered_json to_json() const;
  bool operator==(const AuthToken&) const = default;
};

// Prints the shape only; the tokens themselves never reach a log or a test report.
std::ostream& operator<<(std::ostream& os, const AuthToken& t);

// The tokens the service issued, in our own form (a completed device-flow poll, a refresh).
struct IssuedTokens {
  std::string access_token;
  std::string refresh_token;  // as received, possibly empty
  std::uint64_t expires_in_seconds = 0;
  std::string user_id;
  std::string user_display_name;

  nlohmann::ordered_json to_json() const;
  bool operator==(const IssuedTokens&) const = default;
};

// Wall-clock Unix seconds; injectable so that expiry tests do not depend on the time of day.
using UnixClock = std::function<std::int64_t()>;
// The current Unix time in whole seconds; 0 while the clock reads a time before 1970.
std::int64_t unix_seconds_now();

// The token to keep for issued tokens: an empty refresh token becomes none, a lifetime of 0
// no expiry, any other lifetime `now` plus it (held at the largest 64-bit value rather than
// wrapping). The user id is not kept.
AuthToken auth_token_from_issued(const IssuedTokens& issued, std::int64_t now);

// The compact JSON text of a token (the stored form).
std::expected<std::string, json::JsonError> write_auth_token_json(const AuthToken& token);
// Reads the stored form; the error is the reader's message ("missing field `…` at line 1
// column n", "invalid type: …, expected struct AuthToken", …).
std::expected<AuthToken, json::JsonError> read_auth_token_json(std::string_view text);

// A command's value for an optional token: its JSON form, or null.
nlohmann::ordered_json auth_token_response(const std::optional<AuthToken>& token);

// The stored token; none when nothing is stored. A store failure is Keychain, a stored text
// that is not a token is Internal "json: …" (the entry is left as it is).
Result<std::optional<AuthToken>> load_auth_token();
// Replaces the stored token.
VoidResult save_auth_token(const AuthToken& token);
// A missing entry counts as deleted.
VoidResult delete_auth_token();

}  // namespace vel::auth
