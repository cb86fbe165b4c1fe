/*
 * Checks strict parsing, the integer readers, the member lookups and the wording of errors, mostly
 * as tables of input and expected outcome. Texts go through parse_strict, which returns either a
 * value or an error with a message; the values it returns are then handed to as_i64 and as_u32.
 * The member lookups run on a document built with nlohmann's own parser, so they don't depend on
 * the strict one. Each table loop traces its input, so a failure names the row it came from.
 */
#include "vel/client/json.hpp"

#include <gtest/gtest.h>

namespace vel::json {
namespace {

TEST(StrictJson, RefusesWhatTheLenientReaderAccepts) {
  const struct {
    std::string text;
    bool ok;
    std::string part;  // part of the error text
  } cases[] = {
      {R"({"a":1,"b":[1,2,{"c":null}]})", true, ""},
      {"  {\"a\": 1}\n", true, ""},
      {R"({"a":1,"a":2})", false, "duplicate field `a`"},
      {R"({"x":{"a":1,"a":2}})", false, "duplicate field `a`"},
      {R"([{"a":1},{"a":2}])", true, ""},  // the same key in sibling objects is fine
      {"\xEF\xBB\xBF{}", false, "byte-order mark"},
      {R"({"a":1} {})", false, ""},
      {R"({"a":1,})", false, ""},
      {"{\"a\":\"\xff\"}", false, "UTF-8"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parse_strict(c.text);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!r) {
      // An empty part is found at position 0 of any message, so rows without one only require that
      // the text is refused.
      EXPECT_NE(r.error().message.find(c.part), std::string::npos) << r.error().message;
      // nlohmann opens its exception texts with this tag; the message handed to callers must not
      // carry it.
      EXPECT_EQ(r.error().message.find("[json.exception"), std::string::npos);
    }
  }
}

TEST(StrictJson, DepthLimit) {
  // Both texts are well formed, so depth alone decides: ten nested arrays pass a limit of 10 and
  // eleven fail, which makes the limit inclusive.
  std::string ok(10, '['), deep(11, '[');
  ok += std::string(10, ']');
  deep += std::string(11, ']');
  EXPECT_TRUE(parse_strict(ok, {.max_depth = 10}));
  auto r = parse_strict(deep, {.max_depth = 10});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
  // The default limit stops a hostile document long before the stack does.
  EXPECT_FALSE(parse_strict(std::string(100000, '[')));
}

TEST(StrictJson, IntegersMustBeWrittenAsIntegers) {
  // An empty optional means the reader must refuse. The rows sit on both sides of each bound:
  // 9223372036854775808 is one past the i64 maximum and must not wrap to a negative number, and
  // 4294967296 is one past the u32 maximum but still a good i64. 1.0 and 1e3 are whole numbers in
  // value, yet are refused for how they are written.
  const struct {
    std::string text;
    std::optional<std::int64_t> i64;
    std::optional<std::uint32_t> u32;
  } cases[] = {
      {"5", 5, 5},
      {"-1", -1, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"9223372036854775807", INT64_MAX, std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"4294967295", 4294967295, 4294967295u},
      {"4294967296", 4294967296, std::nullopt},
      {"\"5\"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_strict(c.text);
    // Every text here is valid JSON, the string and the floats included, so refusals have to come
    // from the readers and not from the parser.
    ASSERT_TRUE(v);
    auto i = as_i64(*v);
    auto u = as_u32(*v);
    // Turns the result into an optional, dropping the error, so that value and refusal are
    // compared in one step.
    EXPECT_EQ(i ? std::optional<std::int64_t>(*i) : std::nullopt, c.i64);
    EXPECT_EQ(u ? std::optional<std::uint32_t>(*u) : std::nullopt, c.u32);
  }
  EXPECT_EQ(as_i64(*parse_strict("1.5")).error().message, "invalid type: floating point `1.5`, expected i64");
}

TEST(StrictJson, ErrorsBecomeInternalJsonErrors) {
  EXPECT_EQ(json_error_to_core(JsonError{"eof"}).display(), "internal error: json: eof");
  // A JSON string value accepts any bytes; nlohmann checks UTF-8 only when it serialises. The
  // failure therefore shows up in dump, and has to come back as an error instead of an exception.
  auto bad = dump(nlohmann::json("\xff"));
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("UTF-8"), std::string::npos);
}

}  // namespace
}  // namespace vel::json

namespace vel::json {
namespace {

// Outside JSON of the wrong shape reads as none, never as an exception.
TEST(JsonMembers, WrongShapesReadAsNone) {
  const nlohmann::json doc = nlohmann::json::parse(
      R"({"s":"text","b":true,"i":-3,"u":18446744073709551615,"f":1.5,"a":[1],"o":{},"n":null})");
  EXPECT_EQ(string_member(doc, "s"), "text");
  EXPECT_EQ(bool_member(doc, "b"), true);
  EXPECT_EQ(int_member(doc, "i"), -3);
  EXPECT_NE(array_member(doc, "a"), nullptr);
  EXPECT_NE(object_member(doc, "o"), nullptr);
  // A key whose value is null is present for member, while the typed readers below treat it like a
  // missing key.
  EXPECT_NE(member(doc, "n"), nullptr);

  // Tries every key with every typed reader, so each reader must accept its own type and refuse
  // the other eight keys.
  for (const char* key : {"s", "b", "i", "u", "f", "a", "o", "n", "missing"}) {
    SCOPED_TRACE(key);
    // As a std::string the key is compared by its text; two const char pointers would be compared
    // by address.
    const std::string k(key);
    EXPECT_EQ(string_member(doc, k).has_value(), k == "s");
    EXPECT_EQ(bool_member(doc, k).has_value(), k == "b");
    EXPECT_EQ(int_member(doc, k).has_value(), k == "i");  // u is past i64, f a float
    EXPECT_EQ(array_member(doc, k) != nullptr, k == "a");
    EXPECT_EQ(object_member(doc, k) != nullptr, k == "o");
  }
  // The outer value may itself be something other than an object, and a lookup in it must then
  // find nothing.
  for (const auto& not_object : {nlohmann::json(nullptr), nlohmann::json("s"), nlohmann::json::array({1})}) {
    EXPECT_EQ(member(not_object, "s"), nullptr);
    EXPECT_EQ(string_member(not_object, "s"), std::nullopt);
  }
}

}  // namespace
}  // namespace vel::json

namespace vel::json {
namespace {

// A parse error names where and what went wrong, never the bytes it stopped at: they can be a
// token of the file being read.
TEST(JsonErrors, ParseErrorsDoNotQuoteTheInput) {
  // nlohmann's messages quote the last token read between apostrophes, ahead of the expected part.
  // The last text puts an apostrophe and "; expected x" inside the token, so cutting the quote out
  // at the first such mark would leave part of the secret behind.
  const char* cases[] = {
      R"({"token": s3cret-value})",
      R"({"token": "s3cret-value)",
      R"({"token": "s3cret-value" "x": 1})",
      "{\"token\": \"s3cret-value\x01\"}",
      R"({"auth": {"token": "s3cret-value"},})",
      R"({"token": "it's s3cret-value'; expected x" ])",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    auto strict = parse_strict(text);
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error().message.find("s3cret"), std::string::npos) << strict.error().message;
    EXPECT_NE(strict.error().message.find("line 1"), std::string::npos) << strict.error().message;
  }
  // The kind of error and what was expected stay.
  auto missing = parse_strict(R"({"a" 1})");
  ASSERT_FALSE(missing.has_value());
  // The number is the sixth character of {"a" 1}, after the brace, the three characters of the key
  // and the space, hence column 6.
  EXPECT_EQ(missing.error().message,
            "parse error at line 1, column 6: syntax error while parsing object separator - unexpected number literal; "
            "expected ':'")
      << missing.error().message;
}

}  // namespace
}  // namespace vel::json
