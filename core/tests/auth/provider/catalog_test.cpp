// The built-in model catalogue: its shape, its number forms and the lookup rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vel/auth/catalog.hpp"

namespace vel::auth {
namespace {

using Json = nlohmann::json;

// `items()` walks the catalogue as key and row, so `id` is the object key here and the count is
// the number of distinct keys.
TEST(ModelCatalog, HoldsThirtyOneWellFormedRows) {
  const Json& catalog = model_catalog();
  ASSERT_TRUE(catalog.is_object());
  EXPECT_EQ(catalog.size(), 31u);
  for (const auto& [id, row] : catalog.items()) {
    SCOPED_TRACE(id);
    // The lookup test below tells which row it got by this member, so it relies on `name`
    // repeating the key.
    EXPECT_EQ(row.at("name"), id);
    // A lookup lower-cases the requested id first, so a key with a capital in it could not be
    // found.
    EXPECT_TRUE(std::none_of(id.begin(), id.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
    EXPECT_TRUE(row.at("reasoning").is_boolean());
    EXPECT_EQ(row.at("input").at(0), "text");
    EXPECT_TRUE(row.at("contextWindow").is_number_integer());
    EXPECT_EQ(row.at("maxTokens"), 65536);
    for (const char* price : {"input", "output", "cacheRead", "cacheWrite"})
      EXPECT_TRUE(row.at("cost").at(price).is_number()) << price;
    // `compat` is optional, and `row` is const: `[]` on a const object needs the member to exist,
    // so this guard has to come first.
    if (row.contains("compat")) {
      EXPECT_EQ(row["compat"].at("supportsReasoningEffort"), true);
      EXPECT_FALSE(row["compat"].at("supportedReasoningEfforts").empty());
    }
  }
}

// Catalogue values are copied into openclaw.json, so the numbers must come out as the text
// writes them: 0.0028 not 0.0027999999999999999, 1 not 1.0.
TEST(ModelCatalog, NumbersRoundTripAsWritten) {
  // An owned copy, because the next step erases characters from it.
  std::string text(model_catalog_text());
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });  // no value holds a blank
  // `ordered_json` keeps the members in the order of the text. Plain `Json` sorts its keys, so its
  // dump would differ from the text by order alone.
  EXPECT_EQ(nlohmann::ordered_json::parse(text).dump(), text);

  struct Case {
    std::string id;
    std::string pointer;
    std::string written;
  };
  const std::vector<Case> cases{
      {"deepseek-v4-flash", "/cost/cacheRead", "0.0028"},
      {"deepseek-v4-pro", "/cost/cacheRead", "0.003625"},
      {"minimax-m2.7", "/cost/cacheWrite", "0.375"},
      {"minimax-m2.7-highspeed", "/cost/cacheWrite", "0.3819"},
      {"claude-haiku-4.5", "/cost/input", "1"},
      {"gemini-3.5-flash", "/contextWindow", "1048576"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + c.pointer);
    const Json* row = lookup_catalog_model(c.id);
    ASSERT_NE(row, nullptr);
    // Compares the dumped text, not the number: as JSON values 1 and 1.0 are equal, so a price
    // read as floating point would pass a comparison by value and still be written as 1.0.
    EXPECT_EQ(row->at(Json::json_pointer(c.pointer)).dump(), c.written);
  }
}

TEST(ModelCatalog, DistinctiveRows) {
  const Json* opus47 = lookup_catalog_model("claude-opus-4.7");
  ASSERT_NE(opus47, nullptr);
  // Pins that a row may lack `compat` altogether, which is why the shape test checks that member
  // only when present.
  EXPECT_FALSE(opus47->contains("compat"));
  EXPECT_EQ(opus47->at("reasoning"), false);

  const Json* grok = lookup_catalog_model("grok-4.1-fast");
  ASSERT_NE(grok, nullptr);
  EXPECT_EQ(grok->at("compat").at("supportedReasoningEfforts"), Json::array({"none"}));

  const Json* gpt = lookup_catalog_model("gpt-5.5");
  ASSERT_NE(gpt, nullptr);
  EXPECT_EQ(gpt->at("compat").at("supportedReasoningEfforts"),
            Json::array({"none", "minimal", "low", "medium", "high"}));
  EXPECT_EQ(gpt->at("input"), Json::array({"text", "image"}));

  const Json* glm = lookup_catalog_model("glm-5.1");
  ASSERT_NE(glm, nullptr);
  EXPECT_EQ(glm->at("input"), Json::array({"text"}));
}

TEST(ModelCatalog, LookupDropsOneExactPrefixAndLowerCasesAscii) {
  struct Case {
    std::string id;
    const char* found;  // the catalogue key, or null for none
  };
  // The prefix goes first and the case second: velmora/Qwen3.7-MAX becomes Qwen3.7-MAX, then
  // qwen3.7-max. In the other order Velmora/gpt-5.5 would be found too. What is left must equal a
  // key in full, so gpt-5 does not match gpt-5.5, and surrounding blanks are not trimmed.
  const std::vector<Case> cases{
      {"gpt-5.5", "gpt-5.5"},
      {"GPT-5.5", "gpt-5.5"},
      {"Claude-Opus-4.6", "claude-opus-4.6"},
      {"velmora/gpt-5.5", "gpt-5.5"},
      {"velmora/Qwen3.7-MAX", "qwen3.7-max"},
      {"Velmora/gpt-5.5", nullptr},         // the prefix is matched case-sensitively
      {"VELMORA/gpt-5.5", nullptr},
      {"velmora/velmora/gpt-5.5", nullptr},  // only one prefix is dropped
      {"openai/gpt-5.5", nullptr},
      {" gpt-5.5", nullptr},
      {"gpt-5.5 ", nullptr},
      {"velmora/", nullptr},
      {"", nullptr},
      {"gpt-5", nullptr},
      {"g\xC3\x9Cpt", nullptr},  // non-ASCII letters are left alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const Json* row = lookup_catalog_model(c.id);
    // Rows that expect nothing end here, since there is no row to read a name from. `continue`
    // lets the later cases run, while a failed ASSERT ends the whole test.
    if (!c.found) {
      EXPECT_EQ(row, nullptr);
      continue;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->at("name"), c.found);
  }
}

}  // namespace
}  // namespace vel::auth
