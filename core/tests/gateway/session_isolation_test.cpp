// The session-isolation settings and the DingTalk checks of openclaw.json.
#include "vel/gateway/config/session_isolation.hpp"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "json_text.hpp"

namespace vel::gateway {
namespace {

using Json = nlohmann::json;

// A document with every isolation setting in place.
Json in_place() {
  // gateway.mode is not one of the checked settings: the empty document further down passes the
  // check once the settings are applied, without ever getting a mode.
  return j(R"({
    "gateway": {"mode": "local", "reload": {"deferralTimeoutMs": 0}},
    "session": {"dmScope": "per-channel-peer", "reset": {"mode": "idle", "idleMinutes": 5256000}}
  })");
}

// in_place() with one value set at a JSON pointer (or removed when `value` is discarded).
Json with(const char* pointer, Json value) {
  // A fresh document for each call, so the rows of a table cannot affect one another.
  Json doc = in_place();
  Json::json_pointer p(pointer);
  // A discarded value marks removal because null is a JSON value a row could want to set. Removal
  // erases the last key from its parent, so the pointer must name something below the root.
  // Otherwise the assignment also creates a key that is not there yet, as the resetByChannel rows
  // need.
  if (value.is_discarded())
    doc[p.parent_pointer()].erase(p.back());
  else
    doc[p] = std::move(value);
  return doc;
}
const Json kRemoved = Json(Json::value_t::discarded);

// Each setting is checked for type as well as value. The idle minutes must be an integer of at
// least 5256000, so 5255999, 5256000.0 and "5256000" all fail, and the deferral must be the
// integer 0, not 0.0 or "0".
TEST(SessionIsolationInPlace, NeedsEverySetting) {
  struct Case {
    std::string name;
    Json doc;
    bool in_place;
  };
  // resetByChannel is optional, but its entries can spoil a document that is otherwise in place. A
  // daily entry fails whatever its minutes: "b" has 9000000 and still fails, while "a" beside it
  // would pass. An idle entry needs the same minutes as the main reset. Entries with no mode,
  // another mode or no object are passed over, and so is a resetByChannel that is not an object.
  const Case cases[] = {
      {"all set", in_place(), true},
      {"idle minutes at the threshold", with("/session/reset/idleMinutes", 5256000), true},
      {"idle minutes one short", with("/session/reset/idleMinutes", 5255999), false},
      {"idle minutes more", with("/session/reset/idleMinutes", 9000000), true},
      {"idle minutes negative", with("/session/reset/idleMinutes", -5256000), false},
      {"idle minutes as float", with("/session/reset/idleMinutes", 5256000.0), false},
      {"idle minutes as string", with("/session/reset/idleMinutes", "5256000"), false},
      {"idle minutes missing", with("/session/reset/idleMinutes", kRemoved), false},
      {"daily reset", with("/session/reset/mode", "daily"), false},
      {"reset missing", with("/session/reset", kRemoved), false},
      {"dm scope other", with("/session/dmScope", "main"), false},
      {"dm scope missing", with("/session/dmScope", kRemoved), false},
      {"deferral 0.0", with("/gateway/reload/deferralTimeoutMs", 0.0), false},
      {"deferral \"0\"", with("/gateway/reload/deferralTimeoutMs", "0"), false},
      {"deferral 300", with("/gateway/reload/deferralTimeoutMs", 300), false},
      {"deferral missing", with("/gateway/reload/deferralTimeoutMs", kRemoved), false},
      {"reload not an object", with("/gateway/reload", 0), false},
      {"per-channel daily", with("/session/resetByChannel", j(R"({"a":{"mode":"idle","idleMinutes":6000000},
                                                                  "b":{"mode":"daily","idleMinutes":9000000}})")),
       false},
      {"per-channel idle short", with("/session/resetByChannel", j(R"({"a":{"mode":"idle","idleMinutes":100}})")),
       false},
      {"per-channel idle without minutes", with("/session/resetByChannel", j(R"({"a":{"mode":"idle"}})")), false},
      {"per-channel long idle, no mode, other mode, non-object",
       with("/session/resetByChannel",
            j(R"({"a":{"mode":"idle","idleMinutes":5256000},"b":{"idleMinutes":1},"c":{"mode":"never"},"d":"daily"})")),
       true},
      {"per-channel not an object", with("/session/resetByChannel", j(R"(["daily"])")), true},
      {"not an object", j("[]"), false},
      {"empty", j("{}"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(session_isolation_in_place(c.doc), c.in_place);
  }
}

// Each row checks four things: the return value says whether the document changed, the result
// matches the expected text, it then satisfies session_isolation_in_place, and a second pass
// returns false.
TEST(ApplySessionIsolation, FixesWhatIsMissingAndKeepsTheRest) {
  struct Case {
    std::string name;
    Json before;
    Json after;
  };
  // The main reset and the per-channel ones treat long minutes differently. A main reset of daily
  // with 9000000 becomes idle and keeps 9000000, while a daily channel entry with 9000000 is set
  // to 5256000. Keys that are not part of the settings, such as atHour and x, stay in both.
  const Case cases[] = {
      {"empty document", j("{}"),
       j(R"({"gateway":{"reload":{"deferralTimeoutMs":0}},
             "session":{"dmScope":"per-channel-peer","reset":{"idleMinutes":5256000,"mode":"idle"}}})")},
      {"non-object session and gateway are replaced", j(R"({"session":"x","gateway":[1],"other":{"k":1}})"),
       j(R"({"gateway":{"reload":{"deferralTimeoutMs":0}},"other":{"k":1},
             "session":{"dmScope":"per-channel-peer","reset":{"idleMinutes":5256000,"mode":"idle"}}})")},
      {"long idle reset stays", with("/session/reset", j(R"({"mode":"idle","idleMinutes":6000000})")),
       with("/session/reset", j(R"({"mode":"idle","idleMinutes":6000000})"))},
      {"daily reset with other keys", with("/session/reset", j(R"({"mode":"daily","atHour":4})")),
       with("/session/reset", j(R"({"mode":"idle","idleMinutes":5256000,"atHour":4})"))},
      {"daily reset keeps long minutes", with("/session/reset", j(R"({"mode":"daily","idleMinutes":9000000})")),
       with("/session/reset", j(R"({"mode":"idle","idleMinutes":9000000})"))},
      {"float minutes are replaced", with("/session/reset/idleMinutes", 9000000.0), in_place()},
      {"deferral 0.0 becomes the integer 0", with("/gateway/reload/deferralTimeoutMs", 0.0), in_place()},
      {"deferral \"0\" becomes the integer 0", with("/gateway/reload/deferralTimeoutMs", "0"), in_place()},
      {"per-channel entries",
       with("/session/resetByChannel",
            j(R"({"a":{"mode":"daily","idleMinutes":9000000},"b":{"mode":"idle","idleMinutes":100,"x":1},
                  "c":{"mode":"idle","idleMinutes":"7"},"d":{"idleMinutes":1},"e":"daily","f":{"mode":"never"}})")),
       with("/session/resetByChannel",
            j(R"({"a":{"mode":"idle","idleMinutes":5256000},"b":{"mode":"idle","idleMinutes":5256000,"x":1},
                  "c":{"mode":"idle","idleMinutes":5256000},"d":{"idleMinutes":1},"e":"daily","f":{"mode":"never"}})"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows are const, and c.before is still needed below to tell whether a change was due.
    Json doc = c.before;
    // Compared as text: nlohmann finds 0 and 0.0 equal, the gateway's schema does not.
    EXPECT_EQ(apply_session_isolation(doc), c.before.dump() != c.after.dump());
    // dump() writes object keys in sorted order, so the key order in the expected literals does
    // not matter, while a value left as 0.0 still shows up as different text from 0.
    EXPECT_EQ(doc.dump(), c.after.dump());
    // Ties the two functions together: a setting added to the check but not to the apply step
    // fails here.
    EXPECT_TRUE(session_isolation_in_place(doc));
    // A second pass finds nothing to do.
    EXPECT_FALSE(apply_session_isolation(doc));
  }
}

// A document that is not an object is neither changed nor replaced. null is the row to watch,
// since nlohmann's operator[] with a key turns a null value into an object.
TEST(ApplySessionIsolation, LeavesNonObjectsAlone) {
  for (const char* text : {"[]", "null", "\"x\"", "3"}) {
    SCOPED_TRACE(text);
    Json doc = j(text);
    EXPECT_FALSE(apply_session_isolation(doc));
    EXPECT_EQ(doc, j(text));
  }
}

// The keys go only from the two DingTalk channels and from the accounts inside them. The same
// robotCode under telegram or at the top level stays, an account that is not an object is left as
// it is, and a channel that loses its only key remains as an empty object.
TEST(StripDingtalkLegacyKeys, RemovesThemFromChannelsAndAccounts) {
  Json doc = j(R"({
    "channels": {
      "dingtalk": {"enableAICard": true, "robotCode": "r", "clientId": "c",
                   "accounts": {"b": {"requireMention": true, "name": "b"}, "a": "not an object", "c": {"x": 1}}},
      "dingtalk-connector": {"requireMention": false},
      "telegram": {"robotCode": "kept"}
    },
    "robotCode": "kept too"
  })");
  EXPECT_TRUE(strip_dingtalk_legacy_keys(doc));
  EXPECT_EQ(doc, j(R"({
    "channels": {
      "dingtalk": {"clientId": "c", "accounts": {"b": {"name": "b"}, "a": "not an object", "c": {"x": 1}}},
      "dingtalk-connector": {},
      "telegram": {"robotCode": "kept"}
    },
    "robotCode": "kept too"
  })"));
  // Nothing is left to remove on the second call, so it must report no change.
  EXPECT_FALSE(strip_dingtalk_legacy_keys(doc));

  // Each text breaks the walk at a different point: no channels, channels as an array, a channel
  // that is a string, and a document that is no object. None may throw or gain keys.
  for (const char* text : {"{}", R"({"channels":[]})", R"({"channels":{"dingtalk":"x"}})", "[]"}) {
    SCOPED_TRACE(text);
    Json other = j(text);
    EXPECT_FALSE(strip_dingtalk_legacy_keys(other));
    EXPECT_EQ(other, j(text));
  }
}

// The presence of the key is enough: null, 1 or an entry with enabled false all count. The names
// match in case, they must be object keys and not array items, and for plugins they must be under
// entries.
TEST(HasDingtalkChannel, LooksInChannelsAndPluginEntries) {
  struct Case {
    const char* doc;
    bool has;
  };
  const Case cases[] = {
      {R"({"channels":{"dingtalk":{}}})", true},
      {R"({"channels":{"dingtalk-connector":null}})", true},
      {R"({"plugins":{"entries":{"dingtalk":{"enabled":false}}}})", true},
      {R"({"plugins":{"entries":{"dingtalk-connector":1}}})", true},
      {R"({"channels":{"telegram":{},"DingTalk":{}}})", false},
      {R"({"channels":["dingtalk"]})", false},
      {R"({"plugins":{"dingtalk":{}}})", false},
      {R"({"plugins":{"entries":["dingtalk"]}})", false},
      {"{}", false},
      {"[]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(has_dingtalk_channel(j(c.doc)), c.has);
  }
}

}  // namespace
}  // namespace vel::gateway
