#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"

// The account profile as the account service sends it: identity, membership and the user's
// API keys for the model service. The reader is strict about types and lenient about
// presence: an unknown key is skipped, a missing key takes its default, and a value of the
// wrong type (null included, where null is not allowed) makes the whole profile unreadable.
namespace vel::auth {

struct Membership {
  std::string level;
  // When the membership ends, in whatever form the service sends it; missing and null are none.
  std::optional<nlohmann::json> expires_at;
  // The model ids the membership grants, as sent (any JSON value; missing reads as null).
  nlohmann::json models;

  bool operator==(const Membership&) const = default;
};

struct ApiKey {
  std::string key_id;
  std::string key_name;
  std::string key;  // the only required member
  std::string label;
  std::int64_t status = 0;  // 1 marks a key we prefer
  // The model ids the key grants, as sent (any JSON value; missing reads as null).
  nlohmann::json models;

  bool operator==(const ApiKey&) const = default;
};

struct Profile {
  std::string user_id;
  std::string nickname;
  std::optional<Membership> membership;
  std::vector<ApiKey> api_keys;  // in the service's order

  bool operator==(const Profile&) const = default;
};

// Reads a profile reply body. Failure: Auth "bad profile body: <reason>", shown as
// "auth error: bad profile body: <reason>".
Result<Profile> parse_profile_body(std::string_view body);

// Readers of an already parsed value; the error is the bare reason (no "bad profile body").
std::expected<Profile, std::string> profile_from_json(const nlohmann::json& v);

// Key names only; never the API key text.
std::ostream& operator<<(std::ostream& os, const Profile& p);

}  // namespace vel::auth
