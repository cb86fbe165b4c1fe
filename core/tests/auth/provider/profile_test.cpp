// The account profile reader: what each member accepts when missing, null or of another type.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vel/auth/profile.hpp"
#include "vel/testing/support.hpp"

namespace vel::auth {
namespace {

using Json = nlohmann::json;

// The one text `parse_profile_body` gives for all the bad bodies below. It carries no detail, so
// the reason for a refusal is checked through `profile_from_json` instead.
const std::string kBadBody = "auth error: bad profile body: error decoding response body";

TEST(ProfileReader, FixtureProfileReadsEveryMember) {
  // The folder macro has to expand to a string literal, because it is joined to the file name as
  // adjacent literals.
  auto p = parse_profile_body(vel::testing::read_file(VEL_PROVIDER_FIXTURE_DIR "/profile.json"));
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->user_id, "u-1024");
  EXPECT_EQ(p->nickname, "Lin");
  ASSERT_TRUE(p->membership);
  EXPECT_EQ(p->membership->level, "pro");
  // The expiry stays a JSON value and is not turned into a text or a time, since the cases below
  // accept both a date text and the number 1767225600.
  EXPECT_EQ(p->membership->expires_at, Json("2026-12-31T00:00:00Z"));
  EXPECT_EQ(p->membership->models, Json::array({"glm-5.1"}));
  // Stops the test before the indexing below could run past the end of the list.
  ASSERT_EQ(p->api_keys.size(), 3u);
  const ApiKey& k = p->api_keys[1];
  EXPECT_EQ(k.key_id, "k2");
  EXPECT_EQ(k.key_name, "desktop");
  EXPECT_EQ(k.key, "sk-vel-fixture-main");
  EXPECT_EQ(k.label, "main");
  EXPECT_EQ(k.status, 1);
  EXPECT_EQ(k.models.size(), 6u);
  EXPECT_EQ(p->api_keys[2].status, 2);
  // An empty list in the body stays an empty list. A key without the member reads as null instead,
  // as the next test shows.
  EXPECT_EQ(p->api_keys[2].models, Json::array());
}

// Bodies that read, and what they read as.
TEST(ProfileReader, MissingAndNullTakeTheirDefaults) {
  struct Case {
    std::string body;
    Profile expected;
  };
  // Builds the key expected from a body that gives little more than `key`: the texts are empty and
  // `models` is null unless the case passes something else.
  const auto key = [](std::string k, std::int64_t status, Json models = nullptr) {
    return ApiKey{.key_id = "", .key_name = "", .key = std::move(k), .label = "", .status = status, .models = models};
  };
  // A null membership reads as no membership, while `{}` reads as one that is present with default
  // members. Inside it, null and missing come out the same. `models` takes whatever JSON is there,
  // even the number 7. The status 9223372036854775807 is the largest 64-bit signed value; the next
  // test refuses the number one above it.
  const std::vector<Case> cases{
      {"{}", {}},
      {R"( {"membership": null, "other": [1, {"x": null}]} )", {}},
      {R"({"user_id": "u", "nickname": "", "api_keys": []})", {.user_id = "u"}},
      {R"({"membership": {}})", {.membership = Membership{}}},
      {R"({"membership": {"level": "pro", "expires_at": "2026-01-01", "models": {"any": "shape"}}})",
       {.membership = Membership{"pro", Json("2026-01-01"), Json{{"any", "shape"}}}}},
      {R"({"membership": {"expires_at": 1767225600}})", {.membership = Membership{"", Json(1767225600), nullptr}}},
      {R"({"membership": {"expires_at": null, "models": null}})", {.membership = Membership{}}},
      {R"({"api_keys": [{"key": "a"}]})", {.api_keys = {key("a", 0)}}},
      {R"({"api_keys": [{"key": "a", "status": -3, "models": null}, {"key": "b", "status": 9223372036854775807, "models": 7}]})",
       {.api_keys = {key("a", -3), key("b", 9223372036854775807LL, 7)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto p = parse_profile_body(c.body);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(*p, c.expected);
  }
}

// Bodies that make the whole profile unreadable. The reason names the member, never a value:
// the body carries API keys.
TEST(ProfileReader, WrongTypesRejectTheWholeProfile) {
  struct Case {
    std::string body;
    std::string reason;  // what profile_from_json says; empty when the text is not one JSON value
  };
  // Missing and null differ for most members: a body without `api_keys` reads, but a null one is
  // refused, and so is a null `label` or `status`. Only `key` must be present. Keys count from
  // zero, so the second one is reported as api_keys[1]. A status of 1.0 is refused although it is
  // whole, because the form of the number decides. The empty reasons also cover a repeated member
  // and a byte-order mark: `Json::parse` accepts both, so only the refusal by `parse_profile_body`
  // is checked for them.
  const std::vector<Case> cases{
      {R"({"api_keys": null})", "api_keys: invalid type: null, expected a sequence"},
      {R"({"api_keys": {"key": "sk-secret"}})", "api_keys: invalid type: map, expected a sequence"},
      {R"({"api_keys": [{"key_id": "k"}]})", "api_keys[0]: missing field `key`"},
      {R"({"api_keys": [{"key": "sk-a"}, {"key": null}]})", "api_keys[1].key: invalid type: null, expected a string"},
      {R"({"api_keys": [{"key": "sk-secret", "status": 1.5}]})", "api_keys[0].status: invalid type: floating point, expected i64"},
      {R"({"api_keys": [{"key": "sk-secret", "status": 1.0}]})", "api_keys[0].status: invalid type: floating point, expected i64"},
      {R"({"api_keys": [{"key": "sk-secret", "status": 9223372036854775808}]})",
       "api_keys[0].status: integer out of range for i64"},
      {R"({"api_keys": [{"key": "sk-secret", "status": "1"}]})", "api_keys[0].status: invalid type: string, expected i64"},
      {R"({"api_keys": [{"key": "sk-secret", "status": null}]})", "api_keys[0].status: invalid type: null, expected i64"},
      {R"({"api_keys": [{"key": "sk-secret", "label": null}]})", "api_keys[0].label: invalid type: null, expected a string"},
      {R"({"api_keys": ["sk-secret"]})", "api_keys[0]: invalid type: string, expected struct ApiKey"},
      {R"({"user_id": null})", "profile.user_id: invalid type: null, expected a string"},
      {R"({"user_id": 42})", "profile.user_id: invalid type: integer, expected a string"},
      {R"({"nickname": ["Lin"]})", "profile.nickname: invalid type: sequence, expected a string"},
      {R"({"membership": {"level": null}})", "membership.level: invalid type: null, expected a string"},
      {R"({"membership": "pro"})", "membership: invalid type: string, expected struct Membership"},
      {R"([])", "profile: invalid type: sequence, expected struct Profile"},
      {R"(null)", "profile: invalid type: null, expected struct Profile"},
      {"", ""},
      {"not json", ""},
      {R"({} {})", ""},
      {R"({"user_id": "a", "user_id": "b"})", ""},
      {"\xEF\xBB\xBF{}", ""},
      {R"({"api_keys": [{"key": "sk-secret",})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto p = parse_profile_body(c.body);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().display(), kBadBody);
    // With exceptions off, a text that does not parse gives a discarded value. That matters
    // because cases such as "not json" get here before the empty reason ends their turn.
    auto doc = Json::parse(c.body, nullptr, /*allow_exceptions=*/false);
    if (c.reason.empty()) continue;
    // A case with a reason must be valid JSON, so that the refusal comes from the types and not
    // from the syntax.
    ASSERT_FALSE(doc.is_discarded());
    auto read = profile_from_json(doc);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.reason);
    // Most of the bodies with keys hold a text that starts with sk-, so finding it in the reason
    // would mean that a value was quoted.
    EXPECT_EQ(read.error().find("sk-"), std::string::npos);
  }
}

}  // namespace
}  // namespace vel::auth
