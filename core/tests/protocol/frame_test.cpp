/*
 * Checks the reading and writing of gateway frames as text, and their rendering for debugging.
 * parse_frame turns a text into a frame holding a Req, Res or Event, or into an error; to_text
 * goes the other way and debug_string gives a readable form. Two tables pair an input with its
 * exact outcome, and the tests around them cover what a plain comparison misses: number kinds, the
 * depth option, bad UTF-8 and the trip through both directions. The tests share no state, only the
 * helper that builds deep nestings.
 */
#include "vel/protocol/frame.hpp"

#include <gtest/gtest.h>

namespace vel::protocol {
namespace {

using Json = nlohmann::json;

// Builds a nesting of `levels` arrays around 0, or inside an event's payload when `in_payload`.
std::string nested(std::size_t levels, bool in_payload) {
  // With levels = 2 this is [[0]], and with 0 it is a bare 0. The brackets balance, so the depth
  // is the one thing a reader can object to in the payload form.
  std::string inner = std::string(levels, '[') + "0" + std::string(levels, ']');
  if (!in_payload) return inner;
  // The event object is a level of its own, so the whole text is one deeper than `levels`:
  // nested(127, true) is 128 deep.
  return R"({"type":"event","event":"e","payload":)" + inner + "}";
}

// A row expects either a frame or an error. When `frame` is set, `error` is not looked at, so
// those rows leave it empty.
struct DecodeCase {
  std::string name;
  std::string text;
  std::optional<Frame> frame;  // expected frame, or nothing when an error is expected
  std::string error;           // the exact display text of the error
};

// Repeated keys follow three rules here: a known field given twice is refused, an unknown one is
// dropped however often it comes, and inside a payload the last value wins. In the positional form
// the tag is not counted, so ["res","a",true] has 2 of its 4 fields, and an absent optional field
// must be written as null.
TEST(ParseFrame, Table) {
  // The depth limit counts the whole text and comes before the shape: 129 bare arrays are no frame
  // either, yet the error is the recursion limit. The second document is reported at column 30
  // because the first takes 28 characters and a space follows. nlohmann's parser skips a leading
  // byte-order mark by itself, so refusing one takes a separate check.
  const DecodeCase cases[] = {
      // The object form.
      {"tag not first", R"({"ok":true,"id":"a1","type":"res"})", Res{"a1", true, std::nullopt, std::nullopt}, ""},
      {"request", R"({"type":"req","id":"r","method":"m","params":{"x":[1,2.5,"s",null,false]}})",
       Req{"r", "m", Json{{"x", Json::array({1, 2.5, "s", nullptr, false})}}}, ""},
      {"request without params", R"({"type":"req","id":"r","method":"m"})", Req{"r", "m", std::nullopt}, ""},
      {"null payload is nothing", R"({"type":"res","id":"a","ok":true,"payload":null})",
       Res{"a", true, std::nullopt, std::nullopt}, ""},
      {"refusal", R"({"type":"res","id":"a","ok":false,"error":{"code":"NOT_PAIRED","details":{"b":1,"a":2}}})",
       Res{"a", false, std::nullopt, Json{{"code", "NOT_PAIRED"}, {"details", {{"a", 2}, {"b", 1}}}}}, ""},
      {"string error", R"({"type":"res","id":"a","ok":false,"error":"boom"})", Res{"a", false, std::nullopt, "boom"},
       ""},
      {"unknown keys are dropped", R"({"type":"event","event":"tick","seq":7,"stateVersion":{"p":1},"seq":8})",
       Event{"tick", std::nullopt}, ""},
      {"unknown key of another variant", R"({"type":"event","event":"tick","id":5})", Event{"tick", std::nullopt}, ""},
      {"payload keys are sorted", R"({"type":"event","event":"e","payload":{"zeta":1,"alpha":2}})",
       Event{"e", Json{{"alpha", 2}, {"zeta", 1}}}, ""},
      {"repeated payload key: last wins", R"({"type":"event","event":"e","payload":{"k":1,"k":2}})",
       Event{"e", Json{{"k", 2}}}, ""},
      {"surrounding white space", " \n\t{\"type\":\"event\",\"event\":\"e\"}\r\n ", Event{"e", std::nullopt}, ""},
      {"numbers", R"({"type":"event","event":"e","payload":[-3,18446744073709551615,1.0,1e2]})",
       Event{"e", Json::array({-3, 18446744073709551615ull, 1.0, 100.0})}, ""},
      {"escapes", R"({"type":"event","event":"\u00e9\n\"","payload":"\ud83d\ude00"})",
       Event{"\xC3\xA9\n\"", "\xF0\x9F\x98\x80"}, ""},
      // The positional form.
      {"array answer", R"(["res","a",true,null,null])", Res{"a", true, std::nullopt, std::nullopt}, ""},
      {"array request", R"(["req","r","m",{}])", Req{"r", "m", Json::object()}, ""},
      {"array event", R"(["event","e",[1]])", Event{"e", Json::array({1})}, ""},
      {"array too short", R"(["res","a",true])", std::nullopt,
       "internal error: json: invalid length 2, expected 4 fields after the tag `res`"},
      {"array too long", R"(["event","e",null,1])", std::nullopt,
       "internal error: json: invalid length 3, expected 2 fields after the tag `event`"},
      {"empty array", "[]", std::nullopt, "internal error: json: invalid length 0, expected a frame tag first"},
      {"array with a bad tag", R"([1,"a"])", std::nullopt,
       "internal error: json: invalid type: integer `1`, expected a frame tag"},
      {"array with a wrong field type", R"(["res","a","yes",null,null])", std::nullopt,
       "internal error: json: field `ok`: invalid type: string \"yes\", expected a boolean"},
      // The tag.
      {"tag in upper case", R"({"type":"RES","id":"a","ok":true})", std::nullopt,
       "internal error: json: unknown variant `RES`, expected one of `req`, `res`, `event`"},
      {"unknown tag", R"({"type":"hello-ok","protocol":4})", std::nullopt,
       "internal error: json: unknown variant `hello-ok`, expected one of `req`, `res`, `event`"},
      {"no tag", R"({"id":"a","ok":true})", std::nullopt, "internal error: json: missing field `type`"},
      {"tag not a string", R"({"type":null,"event":"e"})", std::nullopt,
       "internal error: json: invalid type: null, expected a frame tag"},
      {"tag twice", R"({"type":"event","event":"e","type":"event"})", std::nullopt,
       "internal error: json: duplicate field `type`"},
      // Fields.
      {"id twice", R"({"type":"res","id":"a","ok":true,"id":"b"})", std::nullopt,
       "internal error: json: duplicate field `id`"},
      {"payload twice", R"({"type":"event","event":"e","payload":1,"payload":null})", std::nullopt,
       "internal error: json: duplicate field `payload`"},
      {"answer without ok", R"({"type":"res","id":"a","payload":{}})", std::nullopt,
       "internal error: json: missing field `ok`"},
      {"ok not a boolean", R"({"type":"res","id":"a","ok":1})", std::nullopt,
       "internal error: json: field `ok`: invalid type: integer `1`, expected a boolean"},
      {"id not a string", R"({"type":"req","id":7,"method":"m"})", std::nullopt,
       "internal error: json: field `id`: invalid type: integer `7`, expected a string"},
      {"null id", R"({"type":"res","id":null,"ok":true})", std::nullopt,
       "internal error: json: field `id`: invalid type: null, expected a string"},
      {"request without method", R"({"type":"req","id":"r","params":{}})", std::nullopt,
       "internal error: json: missing field `method`"},
      {"event without name", R"({"type":"event","payload":{}})", std::nullopt,
       "internal error: json: missing field `event`"},
      // The document.
      {"second document", R"({"type":"event","event":"e"} {"type":"event","event":"e"})", std::nullopt,
       "internal error: json: parse error at line 1, column 30: syntax error while parsing value - unexpected '{'; "
       "expected end of input"},
      {"string", R"("event")", std::nullopt,
       "internal error: json: invalid type: string \"event\", expected a frame (object or array)"},
      {"null", "null", std::nullopt, "internal error: json: invalid type: null, expected a frame (object or array)"},
      {"byte-order mark", "\xEF\xBB\xBF{\"type\":\"event\",\"event\":\"e\"}", std::nullopt,
       "internal error: json: expected value at line 1 column 1 (byte-order mark)"},
      {"empty text", "", std::nullopt,
       "internal error: json: parse error at line 1, column 1: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal"},
      {"128 levels", nested(127, true), Event{"e", Json::parse(nested(127, false))}, ""},
      {"129 levels", nested(128, true), std::nullopt, "internal error: json: recursion limit exceeded"},
      {"129 levels of arrays", nested(129, false), std::nullopt, "internal error: json: recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    // All rows fail at the same few source lines; the trace puts the row's name into the failure
    // message.
    SCOPED_TRACE(c.name);
    auto r = parse_frame(c.text);
    if (c.frame) {
      // ASSERT leaves the whole test at the first failure, so the rows after it are not run. It
      // has to come before `*r`, which needs a value to be there. The streamed error is evaluated
      // only when the assertion fails, and then it exists.
      ASSERT_TRUE(r) << r.error();
      // nlohmann compares numbers by value, so 1 equals 1.0 here, and objects compare without
      // regard to the order their keys had in the text. A row therefore cannot prove a number's
      // kind or the written key order; the tests below do.
      EXPECT_EQ(*r, *c.frame);
    } else {
      ASSERT_FALSE(r) << *r;
      // The comparison is exact, and the syntax error texts carry nlohmann's own wording, so a
      // change of that wording shows up here.
      EXPECT_EQ(r.error().display(), c.error);
    }
  }
}

// The kind matters because it decides how a number is written back: 1 stays 1, while 1.0 and 1e0
// are both floats and come out as 1.0.
TEST(ParseFrame, NumbersKeepTheReadersIntegerAndFloatForms) {
  auto r = parse_frame(R"(["event","e",[1,1.0,-1,1e0,18446744073709551616]])");
  ASSERT_TRUE(r) << r.error();
  // This reference points into the frame held by `r`, so `r` must stay alive and unchanged while
  // `p` is used.
  const Json& p = *std::get<Event>(*r).payload;
  EXPECT_TRUE(p[0].is_number_unsigned());
  EXPECT_TRUE(p[1].is_number_float());
  // is_number_integer is true for unsigned values too; for -1 it can only mean the signed form.
  EXPECT_TRUE(p[2].is_number_integer());
  EXPECT_TRUE(p[3].is_number_float());
  EXPECT_TRUE(p[4].is_number_float());  // past 64 bits
  // The value is kept, not its spelling: 2 to the 64th is written with the shortest digits that
  // read back to the same double.
  EXPECT_EQ(to_text(*r), R"({"type":"event","event":"e","payload":[1,1.0,-1,1.0,1.8446744073709552e+19]})");
}

TEST(ParseFrame, InvalidUtf8IsAnError) {
  // Two ways to go wrong: a raw byte 0xff, which UTF-8 never contains, and an escape that is plain
  // ASCII in the text but names a low surrogate with no high one before it.
  for (std::string text : {std::string("{\"type\":\"event\",\"event\":\"\xff\"}"),
                           std::string(R"({"type":"event","event":"e","payload":"\udc00"})")}) {
    SCOPED_TRACE(text);
    auto r = parse_frame(text);
    ASSERT_FALSE(r);
    // Only the start is compared, since the two inputs break at different places and for different
    // reasons.
    EXPECT_TRUE(r.error().display().starts_with("internal error: json: parse error at line 1")) << r.error();
  }
}

// The limit is inclusive and counts the event object: two arrays in a payload make 3 levels and
// pass, three make 4 and fail.
TEST(ParseFrame, DepthLimitIsAnOption) {
  EXPECT_TRUE(parse_frame(nested(2, true), {.max_depth = 3}));
  EXPECT_FALSE(parse_frame(nested(3, true), {.max_depth = 3}));
  // A hostile nesting is refused long before it costs anything.
  EXPECT_FALSE(parse_frame(std::string(1'000'000, '[')));
}

// The frame's own fields come in a fixed order with the tag first, while keys inside values are
// sorted. Reading is not the exact reverse of writing: a null payload is read as nothing, but a
// held null is written as null.
TEST(FrameToText, Table) {
  const struct {
    std::string name;
    Frame frame;
    std::string text;
  } cases[] = {
      {"request with empty params", Req{"r", "m", Json::object()}, R"({"type":"req","id":"r","method":"m","params":{}})"},
      {"request without params", Req{"r", "m", std::nullopt}, R"({"type":"req","id":"r","method":"m"})"},
      {"params keys sorted at every depth", Req{"r", "m", Json::parse(R"({"z":{"b":1,"a":[{"y":1,"x":2}]},"a":null})")},
       R"({"type":"req","id":"r","method":"m","params":{"a":null,"z":{"a":[{"x":2,"y":1}],"b":1}}})"},
      {"answer with error only", Res{"a", false, std::nullopt, Json{{"message", "no"}, {"code", "X"}}},
       R"({"type":"res","id":"a","ok":false,"error":{"code":"X","message":"no"}})"},
      {"answer with payload and error", Res{"a", true, Json(1), Json("e")},
       R"({"type":"res","id":"a","ok":true,"payload":1,"error":"e"})"},
      {"event without payload", Event{"tick", std::nullopt}, R"({"type":"event","event":"tick"})"},
      {"escapes and numbers", Event{"\"\\\n\x01\xC3\xA9", Json::array({1.5, -2, 18446744073709551615ull, 1e300})},
       "{\"type\":\"event\",\"event\":\"\\\"\\\\\\n\\u0001\xC3\xA9\",\"payload\":[1.5,-2,18446744073709551615,1e+300]}"},
      // A value held is written, even a null one: only "nothing" is left out.
      {"held null", Req{"r", "health", Json(nullptr)}, R"({"type":"req","id":"r","method":"health","params":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = to_text(c.frame);
    // The text may be read only once this has shown that there is one.
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, c.text);
  }
}

// nlohmann takes any bytes when a string value is built and checks them only when it is written
// out, where it throws by default. The failure has to reach the caller as an error in the result.
TEST(FrameToText, TextThatIsNotUtf8FailsAsAJsonError) {
  auto r = to_text(Req{"r", "m", Json{{"k", "\xff"}}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().display().starts_with("internal error: json: invalid UTF-8 byte")) << r.error();
}

// The input has its tag last and its keys unsorted. Sorting reaches objects inside arrays, but the
// elements of an array keep their order.
TEST(FrameToText, ValuesComeOutWithSortedKeysAndTheLastOfARepeatedKey) {
  auto r = parse_frame(R"({"payload":{"zeta":{"y":1,"x":2},"alpha":[{"b":1,"a":2}],"k":1,"k":2},"event":"e","type":"event"})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(to_text(*r), R"({"type":"event","event":"e","payload":{"alpha":[{"a":2,"b":1}],"k":2,"zeta":{"x":2,"y":1}}})");
}

// The input text itself is not compared, because writing normalises it: the positional answer
// comes out as an object with sorted keys. From the first frame on, nothing may change any more.
TEST(FrameToText, ReadingWhatWeWroteGivesTheSameFrame) {
  const char* texts[] = {
      R"(["res","a",false,{"b":[1,{"d":2,"c":3}],"a":"x"},"e"])",
      R"({"event":"chat","payload":{"runId":"r","seq":18446744073709551615,"state":"delta"},"type":"event"})",
      R"({"params":[[[]],{},-0.5,true],"method":"m","id":"","type":"req"})",
  };
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    auto first = parse_frame(t);
    ASSERT_TRUE(first) << first.error();
    auto text = to_text(*first);
    ASSERT_TRUE(text);
    auto second = parse_frame(*text);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, *first);
    // Comparing the texts as well catches what frame equality lets through, such as an integer
    // that came back as a float of the same value.
    EXPECT_EQ(to_text(*second), text);
  }
}

// An absent field shows as None and a held one as Some around its compact JSON, so a held null
// stays distinct from nothing. Quotes inside a string are escaped, and a byte that is not UTF-8
// becomes the replacement character U+FFFD instead of an error.
TEST(DebugString, NamesTheVariantAndEveryFieldInOrder) {
  EXPECT_EQ(debug_string(Req{"r", "connect", Json{{"b", 1}, {"a", "x"}}}),
            R"(Req { id: "r", method: "connect", params: Some({"a":"x","b":1}) })");
  EXPECT_EQ(debug_string(Res{"a\"1", false, std::nullopt, Json{{"code", "X"}}}),
            R"(Res { id: "a\"1", ok: false, payload: None, error: Some({"code":"X"}) })");
  EXPECT_EQ(debug_string(Event{"connect.challenge", std::nullopt}), R"(Event { event: "connect.challenge", payload: None })");
  // Never fails, even on text that cannot be written as JSON.
  EXPECT_EQ(debug_string(Event{"\xff", Json(nullptr)}), "Event { event: \"\xEF\xBF\xBD\", payload: Some(null) }");
  // The tag follows from the variant held, so a Res with default fields is enough.
  EXPECT_EQ(tag_of(Frame(Res{})), "res");
}

}  // namespace
}  // namespace vel::protocol
