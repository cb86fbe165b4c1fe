// The provider entry: built from a key and model ids, and chosen from an account profile.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vel/auth/provider.hpp"
#include "vel/testing/support.hpp"

namespace vel::auth {
namespace {

using Json = nlohmann::json;
using Ids = std::vector<std::string>;

// Strict on purpose of the tests: `at` and `get` throw when a model has no text id, whereas
// `model_ids` skips such elements.
std::vector<std::string> ids_of_entry(const Json& entry) {
  std::vector<std::string> ids;
  for (const auto& m : entry.at("models")) ids.push_back(m.at("id").get<std::string>());
  return ids;
}

// Capitals, the provider prefix and an unknown id: the written ids stay as requested, the
// catalogue values come from the lower-cased, unprefixed id, the unknown one gets text input.
TEST(VelmoraProvider, CompletesModelsFromTheCatalogue) {
  const Ids ids{"Claude-Opus-4.6", "velmora/gpt-5.5", "acme-model-x"};
  Json entry = build_velmora_provider("sk-any", ids);
  // `dump` ends without a newline and this golden file has one, so it is added here.
  EXPECT_EQ(entry.dump(2) + "\n", vel::testing::read_file(VEL_PROVIDER_GOLDEN_DIR "/provider_triple.json"));
  EXPECT_TRUE(entry.at("baseUrl").get<std::string>().ends_with("/v1"));
  // Comparing the whole object shows that an unknown id gets no price, context window or `compat`
  // either.
  EXPECT_EQ(entry.at("models").at(2), (Json{{"id", "acme-model-x"}, {"name", "acme-model-x"}, {"input", {"text"}}}));
}

TEST(VelmoraProvider, KeepsOrderAndDuplicatesAndCopiesNoCatalogueName) {
  // Three spellings of the same catalogue row: none is merged or dropped, so the entry has as many
  // models as ids were asked for.
  Json entry = build_velmora_provider("k", Ids{"glm-5.1", "GLM-5.1", "glm-5.1"});
  EXPECT_EQ(ids_of_entry(entry), (Ids{"glm-5.1", "GLM-5.1", "glm-5.1"}));
  EXPECT_EQ(entry["models"][1]["name"], "GLM-5.1");
  // The id GLM-5.1 keeps its capitals as the name, yet its price comes from the row glm-5.1. The
  // dump compares the digits as they will be written.
  EXPECT_EQ(entry["models"][1]["cost"]["cacheRead"].dump(), "0.1903");

  // Has to be a copy, since the entry it is taken from is a temporary that ends with this
  // statement.
  Json opus = build_velmora_provider("k", Ids{"claude-opus-4.7"})["models"][0];
  EXPECT_FALSE(opus.contains("compat"));
  EXPECT_EQ(opus["reasoning"], false);

  // An empty key and no ids still give a complete entry, with `models` as an empty list and not
  // null.
  Json none = build_velmora_provider("", Ids{});
  EXPECT_EQ(none.at("models"), Json::array());
  EXPECT_EQ(none.at("apiKey"), "");
  EXPECT_EQ(none.at("api"), "openai-completions");
}

ApiKey key(std::string k, std::int64_t status, Json models = Json::array({"glm-5.1"})) {
  return ApiKey{.key_id = "", .key_name = "", .key = std::move(k), .label = "", .status = status, .models = std::move(models)};
}

TEST(ProviderFromProfile, ChoosesTheLastActiveKeyElseTheLastKey) {
  struct Case {
    std::vector<std::int64_t> statuses;
    std::optional<std::string> chosen;
  };
  // Only status 1 counts as active. In 1, 0, 1, 2 the active keys are k0 and k2, so k2 wins
  // although k3 comes later; in 1, 0 the earlier k0 beats the inactive k1. With 0, 2 or -1, 11
  // none is active and the last key, k1, is taken. No keys at all give no entry.
  const std::vector<Case> cases{
      {{1, 0, 1, 2}, "k2"}, {{0, 2}, "k1"}, {{}, std::nullopt}, {{1}, "k0"}, {{2, 1, 1}, "k2"},
      {{1, 0}, "k0"},       {{0}, "k0"},    {{-1, 11}, "k1"},
  };
  for (const auto& c : cases) {
    Profile p;
    // Each key's text carries its position, so the `apiKey` of the entry tells which one was
    // chosen.
    for (std::size_t i = 0; i < c.statuses.size(); ++i) p.api_keys.push_back(key("k" + std::to_string(i), c.statuses[i]));
    SCOPED_TRACE(::testing::PrintToString(c.statuses));
    auto entry = provider_from_profile(p);
    // Once both sides agree, checking `entry` is enough to dereference `chosen` as well.
    ASSERT_EQ(entry.has_value(), c.chosen.has_value());
    if (entry) {
      EXPECT_EQ(entry->at("apiKey"), *c.chosen);
    }
  }
}

TEST(ProviderFromProfile, ModelIdsComeFromTheKeyElseTheMembership) {
  const Json membership_models = Json::array({"minimax-m3"});
  struct Case {
    std::string name;
    Json key_models;
    std::optional<Json> membership_models;
    Ids ids;
  };
  // What counts is whether the key's list yields an id, not whether it has elements: 5 and an
  // object whose `id` is 1 yield none, so the membership's minimax-m3 is used. If neither yields
  // one, there is still an entry, with an empty list of models.
  const std::vector<Case> cases{
      {"key lists ids", Json::array({"glm-5.1", {{"id", "gpt-5.5"}}}), membership_models, {"glm-5.1", "gpt-5.5"}},
      {"key lists none", Json::array(), membership_models, {"minimax-m3"}},
      {"key models null", nullptr, membership_models, {"minimax-m3"}},
      {"key list gives no id", Json::array({5, {{"id", 1}}}), membership_models, {"minimax-m3"}},
      {"neither lists", Json::array(), Json::array(), {}},
      {"no membership", Json::array(), std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Profile p;
    p.api_keys.push_back(key("sk", 1, c.key_models));
    if (c.membership_models) p.membership = Membership{.level = "pro", .expires_at = {}, .models = *c.membership_models};
    auto entry = provider_from_profile(p);
    ASSERT_TRUE(entry);
    EXPECT_EQ(ids_of_entry(*entry), c.ids);
  }
}

TEST(ModelIds, ReadsTextsAndObjectIdsOnly) {
  struct Case {
    Json value;
    Ids ids;
  };
  // `model` is read only when `id` is missing: the object with `id` 5 and `model` "d" yields
  // nothing, and an empty `id` yields an empty text and not "m". Texts are taken as they are, with
  // blanks, case and duplicates, and anything but a list yields no ids.
  const std::vector<Case> cases{
      {Json::parse(R"(["a", {"id": "b"}, {"model": "c"}, {"id": 5, "model": "d"}, 7])"), {"a", "b", "c"}},
      {Json::parse(R"([{"id": null, "model": "x"}, {"model": ["y"]}, null, [], ["z"], {}])"), {}},
      {Json::parse(R"([" a ", "A", "a", "a", "", {"id": "", "model": "m"}])"), {" a ", "A", "a", "a", "", ""}},
      {Json::parse(R"({"models": ["a"]})"), {}},
      {Json("a"), {}},
      {Json(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(model_ids(c.value), c.ids);
  }
  // Reads only the `models` member of an object, so the `id` beside it is ignored, and a bare list
  // yields nothing here although `model_ids` accepts it.
  EXPECT_EQ(model_ids_of(Json::parse(R"({"models": ["a", {"model": "b"}], "id": "x"})")), (Ids{"a", "b"}));
  EXPECT_EQ(model_ids_of(Json::parse(R"({"model": ["a"]})")), Ids{});
  EXPECT_EQ(model_ids_of(Json::parse(R"(["a"])")), Ids{});
  // A provider entry reads back the ids it was built with.
  EXPECT_EQ(model_ids_of(build_velmora_provider("k", Ids{"x", "velmora/y"})), (Ids{"x", "velmora/y"}));
}

}  // namespace
}  // namespace vel::auth
