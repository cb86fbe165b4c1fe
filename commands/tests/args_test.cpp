/*
 * Checks how ArgReader turns a JSON payload into typed values and what text it gives when it
 * cannot. Scalar reads are flattened by outcome() into one string, so a table row can state a
 * value, an absence or an error in the same way. The record test does the same inline with a small
 * reader function of its own. Rows compare whole error texts, so a change of wording in the reader
 * or in the JSON helpers shows up here.
 */
#include "vel/commands/args.hpp"

#include <gtest/gtest.h>

namespace vel::commands {
namespace {

using Json = nlohmann::json;

// What a reader gave, as one text a table row can state: "= value", "none", or the error.
template <class T>
std::string outcome(const ArgResult<T>& r) {
  // Errors come back without the "= " prefix, so a row expecting a value cannot be met by an error
  // with the same wording.
  if (!r) return r.error().display();
  // The branches have to be chosen at compile time: the double dereference compiles only for the
  // optional type, and std::to_string has no overload for a string.
  if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    // An outer success holding an empty optional means the argument was absent, which differs from
    // an empty string: that one would read "= ".
    return *r ? "= " + **r : "none";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "= " + *r;
  } else if constexpr (std::is_same_v<T, bool>) {
    return *r ? "= true" : "= false";
  } else {
    return "= " + std::to_string(*r);
  }
}

enum class Kind { text, optional_text, boolean, i64, u32 };

// The command name is fixed to "cmd" because it appears in each error text, and the expected
// strings below are built on it.
std::string read(Kind kind, const Json& payload, std::string_view key) {
  ArgReader args{"cmd", payload};
  switch (kind) {
    case Kind::text:
      return outcome(args.text(key));
    case Kind::optional_text:
      return outcome(args.optional_text(key));
    case Kind::boolean:
      return outcome(args.boolean(key));
    case Kind::i64:
      return outcome(args.i64(key));
    case Kind::u32:
      return outcome(args.u32(key));
  }
  // Reached only for a value outside the enum. It matches no expected text, so such a row would
  // fail rather than pass by chance.
  return "?";
}

TEST(ArgReader, ReadsEachKindOrFailsWithTheLayersText) {
  // An absent key has its own reason after the common prefix, while a present value of the wrong
  // type or range gets the prefix in bad plus the JSON helper's reason.
  const std::string missing_k = "invalid args `k` for command `cmd`: command cmd missing required key k";
  const std::string bad = "invalid args `k` for command `cmd`: ";
  // The integer rows sit on the edges of each type: 4294967295 is read as u32 and 4294967296 is
  // refused as an invalid value. A number written with a fraction or exponent is refused as a
  // type, even when whole, so 2.0 is no i64. Null is absence for optional_text but a type error
  // for the required readers.
  const struct {
    Kind kind;
    const char* payload;
    std::string expected;
  } cases[] = {
      {Kind::text, R"({"k":"a b"})", "= a b"},
      {Kind::text, R"({"k":""})", "= "},
      {Kind::text, R"({})", missing_k},
      {Kind::text, R"({"K":"a","k ":"b"})", missing_k},  // exact key only
      {Kind::text, R"({"k":null})", bad + "invalid type: null, expected a string"},
      {Kind::text, R"({"k":5})", bad + "invalid type: integer `5`, expected a string"},
      {Kind::text, R"({"k":["a"]})", bad + "invalid type: sequence, expected a string"},
      {Kind::text, R"(["k"])", missing_k},  // not an object: no keys at all
      {Kind::text, R"("k")", missing_k},
      {Kind::text, R"(null)", missing_k},
      {Kind::optional_text, R"({"k":"x","other":1})", "= x"},
      {Kind::optional_text, R"({})", "none"},
      {Kind::optional_text, R"({"k":null})", "none"},
      {Kind::optional_text, R"([])", "none"},
      {Kind::optional_text, R"({"k":true})", bad + "invalid type: boolean `true`, expected a string"},
      {Kind::optional_text, R"({"k":{}})", bad + "invalid type: map, expected a string"},
      {Kind::boolean, R"({"k":true})", "= true"},
      {Kind::boolean, R"({"k":false})", "= false"},
      {Kind::boolean, R"({})", missing_k},
      {Kind::boolean, R"({"k":null})", bad + "invalid type: null, expected a boolean"},
      {Kind::boolean, R"({"k":1})", bad + "invalid type: integer `1`, expected a boolean"},
      {Kind::boolean, R"({"k":"true"})", bad + "invalid type: string \"true\", expected a boolean"},
      {Kind::i64, R"({"k":-9223372036854775808})", "= -9223372036854775808"},
      {Kind::i64, R"({"k":9223372036854775807})", "= 9223372036854775807"},
      {Kind::i64, R"({"k":9223372036854775808})", bad + "invalid value: integer `9223372036854775808`, expected i64"},
      {Kind::i64, R"({"k":1.5})", bad + "invalid type: floating point `1.5`, expected i64"},
      {Kind::i64, R"({"k":2.0})", bad + "invalid type: floating point `2.0`, expected i64"},
      {Kind::i64, R"({"k":1e3})", bad + "invalid type: floating point `1000.0`, expected i64"},
      {Kind::i64, R"({"k":"1"})", bad + "invalid type: string \"1\", expected i64"},
      {Kind::i64, R"({})", missing_k},
      {Kind::u32, R"({"k":0})", "= 0"},
      {Kind::u32, R"({"k":4294967295})", "= 4294967295"},
      {Kind::u32, R"({"k":4294967296})", bad + "invalid value: integer `4294967296`, expected u32"},
      {Kind::u32, R"({"k":-1})", bad + "invalid value: integer `-1`, expected u32"},
      {Kind::u32, R"({"k":50.0})", bad + "invalid type: floating point `50.0`, expected u32"},
      {Kind::u32, R"({"k":null})", bad + "invalid type: null, expected u32"},
      {Kind::u32, R"({})", missing_k},
  };
  for (const auto& c : cases) {
    // Names the failing row by kind number and payload; the kind prints as its position in the
    // enum, so 0 is text and 4 is u32.
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " " << c.payload);
    EXPECT_EQ(read(c.kind, Json::parse(c.payload), "k"), c.expected);
  }
}

TEST(ArgReader, FailuresAreTheLayersOwnTextNotACoreError) {
  Json payload = Json::object();
  auto r = ArgReader("open_path", payload).text("path");
  ASSERT_FALSE(r);
  // A null core_error() is how a caller can tell an argument failure from one that wraps a
  // CoreError.
  EXPECT_EQ(r.error().core_error(), nullptr);
  EXPECT_EQ(r.error().display(),
            "invalid args `path` for command `open_path`: command open_path missing required key path");
}

// A record type of the kind commands read: one required text field.
struct Item {
  std::string path;
};
// Returns bare reasons without command or key. The reader under test has to add that prefix, which
// the expected strings then show in front of these texts.
std::expected<Item, vel::json::JsonError> read_item(const nlohmann::json& v) {
  if (!v.is_object()) return std::unexpected(vel::json::invalid_type(v, "struct Item"));
  auto it = v.find("path");
  if (it == v.end()) return std::unexpected(vel::json::JsonError{"missing field `path`"});
  if (!it->is_string()) return std::unexpected(vel::json::invalid_type(*it, "a string"));
  return Item{it->get<std::string>()};
}

TEST(ArgReader, RecordsGoThroughTheirReaderAndKeepItsReason) {
  const std::string bad = "invalid args `item` for command `cmd`: ";
  const struct {
    const char* payload;
    // The two columns differ only for an absent key and for null: record() fails on both,
    // optional_record() answers none. A value that is present but malformed, such as an empty
    // object, fails in both.
    std::string required;  // record()
    std::string optional;  // optional_record()
  } cases[] = {
      {R"({"item":{"path":"/a"}})", "= /a", "= /a"},
      {R"({})", bad + "command cmd missing required key item", "none"},
      {R"({"item":null})", bad + "invalid type: null, expected struct Item", "none"},
      {R"({"item":{}})", bad + "missing field `path`", bad + "missing field `path`"},
      {R"({"item":{"path":3}})", bad + "invalid type: integer `3`, expected a string",
       bad + "invalid type: integer `3`, expected a string"},
      {R"({"item":[1]})", bad + "invalid type: sequence, expected struct Item",
       bad + "invalid type: sequence, expected struct Item"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    Json payload = Json::parse(c.payload);
    ArgReader args{"cmd", payload};
    auto req = args.record("item", read_item);
    // Both readers run on the same payload and ArgReader, so each row also shows that the first
    // read does not disturb the second.
    EXPECT_EQ(req ? "= " + req->path : req.error().display(), c.required);
    auto opt = args.optional_record("item", read_item);
    // Three outcomes in order: a failed read gives its error, a filled optional gives the path,
    // and an empty one gives "none".
    EXPECT_EQ(!opt ? opt.error().display() : *opt ? "= " + (*opt)->path : "none", c.optional);
  }
}

}  // namespace
}  // namespace vel::commands
