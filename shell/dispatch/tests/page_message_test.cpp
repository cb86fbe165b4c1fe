// Reading the page's command messages: every shape the channel can carry is a call, an
// answered refusal, the first-screen note or dropped, and none of them throws.
#include "vel/dispatch/page_message.hpp"

#include <string>

#include <gtest/gtest.h>

namespace vel::dispatch {
namespace {

// Runs a table of raw texts through read_page_message and compares each result with the one built
// by these small helpers. A message with a usable integer id but no valid call is refused under
// that id, while one without such an id is dropped, since no answer could be matched to it. Args
// pass through as JSON text whatever their type, and become {} when absent. The drawn note is the
// exception that is accepted without an id.
PageMessage call(std::int64_t id, std::string cmd, std::string args) { return PageCall{id, std::move(cmd), std::move(args)}; }
PageMessage refused(std::int64_t id) { return PageRefusal{id, "malformed command message"}; }
PageMessage dropped() { return PageDropped{}; }
PageMessage drawn(std::string screen) { return PageDrawn{std::move(screen)}; }

// Balanced empty arrays: nested(2) gives [[]]. As args they sit inside the message object, which
// adds a level, so nested(127) makes 128 levels and still passes, while nested(200) is refused.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(PageMessage, EachShapeIsACallARefusalOrDropped) {
  // Ids must be integers that fit std::int64_t: 9223372036854775807, its maximum, is a call, while
  // 18446744073709551615 is dropped. 1.0 is dropped too, since its notation makes it a
  // floating-point number. Key order and unknown keys do not matter.
  const struct {
    std::string text;
    // A full PageMessage, so a row also pins the id, the args text and the refusal's wording. A
    // drawn message that carries an id is refused under it, even when its screen name is good.
    PageMessage expected;
  } cases[] = {
      {R"({"kind":"invoke","id":1,"cmd":"core_version","args":{"a":[1,"x"]}})", call(1, "core_version", R"({"a":[1,"x"]})")},
      {R"({"kind":"invoke","id":2,"cmd":"core_version"})", call(2, "core_version", "{}")},
      {R"({"cmd":"c","args":{},"id":-7,"kind":"invoke","extra":true})", call(-7, "c", "{}")},
      // args of another type go on as they are: the command answers its own argument error
      {R"({"kind":"invoke","id":3,"cmd":"c","args":[1]})", call(3, "c", "[1]")},
      {R"({"kind":"invoke","id":4,"cmd":"c","args":null})", call(4, "c", "null")},
      {R"({"kind":"invoke","id":5,"cmd":"c","args":"text"})", call(5, "c", R"("text")")},
      {R"({"kind":"invoke","id":9223372036854775807,"cmd":"c"})", call(9223372036854775807, "c", "{}")},
      // an id but no call: answered
      {R"({"kind":5,"id":10,"cmd":"c"})", refused(10)},
      {R"({"kind":null,"id":11,"cmd":"c"})", refused(11)},
      {R"({"kind":["invoke"],"id":12,"cmd":"c"})", refused(12)},
      {R"({"id":13,"cmd":"c"})", refused(13)},
      {R"({"kind":"Invoke","id":14,"cmd":"c"})", refused(14)},
      {R"({"kind":"invoke","id":15})", refused(15)},
      {R"({"kind":"invoke","id":16,"cmd":7})", refused(16)},
      {R"({"kind":"invoke","id":17,"cmd":{"name":"c"}})", refused(17)},
      {R"({"kind":"invoke","id":18,"cmd":"c","args":)" + nested(200) + "}", refused(18)},
      {R"({"kind":"invoke","id":19,"cmd":"c","args":)" + nested(100'000) + "}", refused(19)},
      {R"({"kind":"invoke","id":20,"cmd":"c","args":)" + nested(127) + "}", call(20, "c", nested(127))},
      // nobody to answer: dropped
      {R"({"kind":"invoke","cmd":"c"})", dropped()},
      {R"({"kind":"invoke","id":"1","cmd":"c"})", dropped()},
      {R"({"kind":"invoke","id":1.5,"cmd":"c"})", dropped()},
      {R"({"kind":"invoke","id":1.0,"cmd":"c"})", dropped()},
      {R"({"kind":"invoke","id":null,"cmd":"c"})", dropped()},
      {R"({"kind":"invoke","id":18446744073709551615,"cmd":"c"})", dropped()},
      {R"({"kind":"invoke","id":1,"cmd":"c"} trailing)", dropped()},
      {R"([{"kind":"invoke","id":1,"cmd":"c"}])", dropped()},
      {R"("{\"kind\":\"invoke\",\"id\":1,\"cmd\":\"c\"}")", dropped()},
      {"[object Object]", dropped()},
      {"", dropped()},
      {"null", dropped()},
      {"42", dropped()},
      {std::string("{\"kind\":\"invoke\",\"id\":1,\"cmd\":\"c\xff\"}"), dropped()},
      {nested(100'000), dropped()},
      // the first-screen note: no id, nothing to answer
      {R"({"kind":"drawn","screen":"login"})", drawn("login")},
      {R"({"screen":"dashboard","kind":"drawn","extra":1})", drawn("dashboard")},
      {R"({"kind":"drawn"})", dropped()},
      {R"({"kind":"drawn","screen":""})", dropped()},
      {R"({"kind":"drawn","screen":"Login"})", dropped()},
      {R"({"kind":"drawn","screen":"login\nforged log line"})", dropped()},
      {R"({"kind":"drawn","screen":")" + std::string(33, 'a') + R"("})", dropped()},
      {R"({"kind":"drawn","screen":7})", dropped()},
      {R"({"kind":"drawn","id":3,"screen":"login"})", refused(3)},
  };
  for (const auto& c : cases) {
    // Cut to 120 characters because the deepest rows hold 200,000 brackets, which would swamp a
    // failure report.
    SCOPED_TRACE(c.text.substr(0, 120));
    EXPECT_EQ(read_page_message(c.text), c.expected);
  }
}

}  // namespace
}  // namespace vel::dispatch
