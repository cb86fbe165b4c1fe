#include "vel/auth/profile.hpp"

#include <fmt/format.h>

#include "vel/client/json.hpp"

namespace vel::auth {
namespace {

using Json = nlohmann::json;

// What the user sees for any unreadable body. The reader's own reason stays out of it: a
// reason may quote a value, and the body holds API keys.
constexpr std::string_view kDecodeFailure = "error decoding response body";

using Reason = std::string;
template <class T>
using ProfileRead = std::expected<T, Reason>;

// The JSON type of a value, never the value itself (it may be a secret).
std::string_view type_name(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return "floating point";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

Reason wrong_type(std::string_view where, const Json& v, std::string_view expected) {
  return fmt::format("{}: invalid type: {}, expected {}", where, type_name(v), expected);
}

// Members are looked up by name; members we do not know are skipped.
const Json* find(const Json& obj, std::string_view key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A text member: missing gives the default, anything but a string (null too) is refused.
ProfileRead<std::string> text(const Json& obj, std::string_view where, std::string_view key, bool required = false) {
  const Json* v = find(obj, key);
  if (!v) {
    if (required) return std::unexpected(fmt::format("{}: missing field `{}`", where, key));
    return std::string();
  }
  if (!v->is_string()) return std::unexpected(wrong_type(fmt::format("{}.{}", where, key), *v, "a string"));
  return v->get<std::string>();
}

// A member of any JSON type, kept as sent; missing reads as null.
Json any(const Json& obj, std::string_view key) {
  const Json* v = find(obj, key);
  return v ? *v : Json();
}

ProfileRead<std::int64_t> status_of(const Json& obj, std::string_view where) {
  const Json* v = find(obj, "status");
  if (!v) return std::int64_t{0};
  auto i = vel::json::as_i64(*v);
  if (i) return *i;
  if (v->is_number_unsigned()) return std::unexpected(fmt::format("{}.status: integer out of range for i64", where));
  return std::unexpected(wrong_type(fmt::format("{}.status", where), *v, "i64"));
}

ProfileRead<Membership> membership_from_json(const Json& v) {
  constexpr std::string_view where = "membership";
  if (!v.is_object()) return std::unexpected(wrong_type(where, v, "struct Membership"));
  Membership m;
  auto level = text(v, where, "level");
  if (!level) return std::unexpected(std::move(level.error()));
  m.level = std::move(*level);
  if (const Json* e = find(v, "expires_at"); e && !e->is_null()) m.expires_at = *e;
  m.models = any(v, "models");
  return m;
}

ProfileRead<ApiKey> api_key_from_json(const Json& v, std::size_t index) {
  const std::string where = fmt::format("api_keys[{}]", index);
  if (!v.is_object()) return std::unexpected(wrong_type(where, v, "struct ApiKey"));
  ApiKey k;
  auto key_id = text(v, where, "key_id");
  if (!key_id) return std::unexpected(std::move(key_id.error()));
  auto key_name = text(v, where, "key_name");
  if (!key_name) return std::unexpected(std::move(key_name.error()));
  auto key = text(v, where, "key", /*required=*/true);
  if (!key) return std::unexpected(std::move(key.error()));
  auto label = text(v, where, "label");
  if (!label) return std::unexpected(std::move(label.error()));
  auto status = status_of(v, where);
  if (!status) return std::unexpected(std::move(status.error()));
  k.key_id = std::move(*key_id);
  k.key_name = std::move(*key_name);
  k.key = std::move(*key);
  k.label = std::move(*label);
  k.status = *status;
  k.models = any(v, "models");
  return k;
}

}  // namespace

std::expected<Profile, std::string> profile_from_json(const Json& v) {
  constexpr std::string_view where = "profile";
  if (!v.is_object()) return std::unexpected(wrong_type(where, v, "struct Profile"));
  Profile p;
  auto user_id = text(v, where, "user_id");
  if (!user_id) return std::unexpected(std::move(user_id.error()));
  auto nickname = text(v, where, "nickname");
  if (!nickname) return std::unexpected(std::move(nickname.error()));
  p.user_id = std::move(*user_id);
  p.nickname = std::move(*nickname);

  if (const Json* m = find(v, "membership"); m && !m->is_null()) {
    auto membership = membership_from_json(*m);
    if (!membership) return std::unexpected(std::move(membership.error()));
    p.membership = std::move(*membership);
  }

  if (const Json* keys = find(v, "api_keys")) {
    if (!keys->is_array()) return std::unexpected(wrong_type("api_keys", *keys, "a sequence"));
    p.api_keys.reserve(keys->size());
    std::size_t i = 0;
    for (const Json& element : *keys) {
      auto key = api_key_from_json(element, i++);
      if (!key) return std::unexpected(std::move(key.error()));
      p.api_keys.push_back(std::move(*key));
    }
  }
  return p;
}

Result<Profile> parse_profile_body(std::string_view body) {
  auto bad = [] { return fail(CoreError::auth(fmt::format("bad profile body: {}", kDecodeFailure))); };
  // The strict reader refuses what a JSON decoder of the reply would: a byte-order mark, a
  // key given twice, text after the value.
  auto doc = vel::json::parse_strict(body);
  if (!doc) return bad();
  auto profile = profile_from_json(*doc);
  if (!profile) return bad();
  return std::move(*profile);
}

std::ostream& operator<<(std::ostream& os, const Profile& p) {
  os << "Profile{user_id=" << p.user_id << " nickname=" << p.nickname
     << " membership=" << (p.membership ? p.membership->level : std::string("none")) << " api_keys=[";
  for (std::size_t i = 0; i < p.api_keys.size(); ++i)
    os << (i ? " " : "") << p.api_keys[i].key_id << "/status=" << p.api_keys[i].status;
  return os << "]}";
}

}  // namespace vel::auth
