// When the account's provider entry in openclaw.json counts as out of date.

#include <gtest/gtest.h>

#include "vel/gateway/config/account_models.hpp"

namespace vel::gateway {
namespace {

using Json = nlohmann::json;

// Tests the checks that decide whether the account's provider entry in the config needs
// refreshing: which model ids it lists, whether two id lists match, whether its entries are stale,
// and whether each provider has a wildcard default. This helper wraps a list of entries in the
// models, providers, velmora path that those checks read. The inputs include wrong types at each
// level, and these must give a plain answer instead of an exception.
Json with_models(Json entries) {
  return {{"models", {{"providers", {{"velmora", {{"models", std::move(entries)}}}}}}}};
}

TEST(AccountModels, ConfiguredIdsComeFromTheAccountProviderOnly) {
  // An entry may be a bare string or an object with "id" or "model"; the number 7 is skipped. In
  // nlohmann::json a braced list made up only of pairs led by a string becomes an object, so
  // {{"id", "b"}} is an object while the outer, mixed list stays an array.
  EXPECT_EQ(configured_account_model_ids(with_models({"a", {{"id", "b"}}, {{"model", "c"}}, 7})),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(configured_account_model_ids(Json::object()).empty());
  // Here providers is a list instead of an object, which counts as nothing configured.
  EXPECT_TRUE(configured_account_model_ids(Json::parse(R"({"models":{"providers":[]}})")).empty());
  EXPECT_TRUE(configured_account_model_ids(Json::parse(R"({"models":{"providers":{"other":{"models":["a"]}}}})")).empty());
  EXPECT_TRUE(configured_account_model_ids(Json::array()).empty());
}

TEST(AccountModels, IdsCompareAsSets) {
  using Ids = std::vector<std::string>;
  // Order and repeats do not matter, so {"a", "b"} matches {"b", "a", "a"}. Letter case does.
  EXPECT_TRUE(same_model_id_set(Ids{"a", "b"}, Ids{"b", "a", "a"}));
  EXPECT_TRUE(same_model_id_set(Ids{}, Ids{}));
  EXPECT_FALSE(same_model_id_set(Ids{"a"}, Ids{"a", "b"}));
  EXPECT_FALSE(same_model_id_set(Ids{"a"}, Ids{"A"}));
}

TEST(AccountModels, AnEntryIsStaleWithoutInputsOrWithOtherReasoningEfforts) {
  const Json text = Json::array({"text"});
  // The value the stale check expects for grok-4.1-fast; ["low"] in its place makes the entry
  // stale.
  const Json none = Json::array({"none"});
  struct Case {
    const char* name;
    Json root;
    bool stale;
  };
  // One stale entry is enough, as the last row shows: its first entry is current and the second
  // has no input. Efforts are compared only when the catalogue has some for the model, so the
  // extra ones on claude-opus-4.7 do not count, nor does an unknown or missing id. The id is
  // looked up without its velmora/ prefix and in any letter case.
  const Case cases[] = {
      {"no provider", Json::object(), false},
      {"models not a list", with_models(Json::object()), false},
      {"empty list", with_models(Json::array()), false},
      {"entry without input", with_models({{{"id", "glm-5.1"}}}), true},
      {"empty input", with_models({{{"id", "glm-5.1"}, {"input", Json::array()}}}), true},
      {"input not a list", with_models({{{"id", "glm-5.1"}, {"input", "text"}}}), true},
      {"not an object", with_models({"glm-5.1"}), true},
      {"catalogue efforts, no compat", with_models({{{"id", "grok-4.1-fast"}, {"input", text}}}), true},
      {"catalogue efforts, compat without them",
       with_models({{{"id", "grok-4.1-fast"}, {"input", text}, {"compat", Json::object()}}}), true},
      {"catalogue efforts, other value",
       with_models({{{"id", "grok-4.1-fast"}, {"input", text}, {"compat", {{"supportedReasoningEfforts", {"low"}}}}}}),
       true},
      {"catalogue efforts, compat not an object",
       with_models({{{"id", "grok-4.1-fast"}, {"input", text}, {"compat", none}}}), true},
      {"catalogue efforts, same value, prefixed mixed-case id",
       with_models({{{"id", "velmora/Grok-4.1-Fast"}, {"input", text}, {"compat", {{"supportedReasoningEfforts", none}}}}}),
       false},
      {"unknown model", with_models({{{"id", "not-in-catalogue"}, {"input", text}}}), false},
      {"no id", with_models({{{"input", text}}}), false},
      {"catalogue without efforts, entry with some",
       with_models({{{"id", "claude-opus-4.7"}, {"input", text}, {"compat", {{"supportedReasoningEfforts", none}}}}}),
       false},
      {"a later entry stale",
       with_models({{{"id", "claude-opus-4.7"}, {"input", text}}, {{"id", "glm-5.1"}}}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(account_model_entries_stale(c.root), c.stale) << c.name;
}

TEST(AccountModels, EveryProviderNeedsItsWildcardDefault) {
  struct Case {
    const char* name;
    const char* root;
    bool missing;
  };
  const Case cases[] = {
      {"no providers", R"({"agents":{}})", false},
      {"empty providers", R"({"models":{"providers":{}}})", false},
      {"providers not an object", R"({"models":{"providers":[1]}})", false},
      {"no defaults", R"({"models":{"providers":{"velmora":{}}}})", true},
      {"defaults without models", R"({"models":{"providers":{"velmora":{}}},"agents":{"defaults":{}}})", true},
      {"one of two missing",
       R"({"models":{"providers":{"velmora":{},"ollama":{}}},"agents":{"defaults":{"models":{"velmora/*":{}}}}})", true},
      {"all there",
       R"({"models":{"providers":{"velmora":{},"ollama":{}}},"agents":{"defaults":{"models":{"velmora/*":{},"ollama/*":{}}}}})",
       false},
      {"agents not editable", R"({"models":{"providers":{"velmora":{}}},"agents":"x"})", false},
      {"default models not editable", R"({"models":{"providers":{"velmora":{}}},"agents":{"defaults":{"models":[]}}})",
       false},
      {"not an object", R"([1])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(default_model_wildcards_missing(Json::parse(c.root)), c.missing) << c.name;
}

}  // namespace
}  // namespace vel::gateway
