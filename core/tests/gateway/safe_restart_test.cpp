// The safe-restart help test and reply reader.
#include "vel/gateway/cli/safe_restart.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vel::gateway {
namespace {

// Help text counts as support only when four things are in it: both flags, the key
// gateway.reload.deferralTimeoutMs and the word "indefinite". The flags and the key must match in
// case, so --SAFE or deferraltimeoutms fails, while the word is found in any case and inside a
// longer word, so INDEFINITE and "Indefinitely" both pass.
TEST(SupportsSafeRestart, NeedsTheFlagsTheKeyAndTheWord) {
  const std::string full =
      "Usage: openclaw gateway restart [options]\n"
      "  --safe   wait for active work (gateway.reload.deferralTimeoutMs; 0 waits indefinitely)\n"
      "  --json   print JSON\n";
  struct Case {
    std::string name;
    std::string help;
    bool supported;
  };
  // The rows marked false each lack or misspell one part and keep the other three, save for the
  // empty text, so a failure points at the part that is no longer checked.
  const Case cases[] = {
      {"all present", full, true},
      {"word capitalised", "--safe --json gateway.reload.deferralTimeoutMs INDEFINITE", true},
      {"word inside another", "--safe --json gateway.reload.deferralTimeoutMs Indefinitely", true},
      {"no word", "--safe --json gateway.reload.deferralTimeoutMs", false},
      {"no --safe", "--json gateway.reload.deferralTimeoutMs indefinite", false},
      {"no --json", "--safe gateway.reload.deferralTimeoutMs indefinite", false},
      {"key in another case", "--safe --json gateway.reload.deferraltimeoutms indefinite", false},
      {"flags in another case", "--SAFE --json gateway.reload.deferralTimeoutMs indefinite", false},
      {"empty (command did not run)", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(supports_safe_restart(c.help), c.supported);
  }
}

// Both halves feed the same JSON line and differ only in the log line above it. With "{soon}"
// there, the slice starts at that brace and is no longer JSON.
TEST(ParseSafeRestartResponse, ReadsTheJsonBetweenLogLines) {
  auto r = parse_safe_restart_response(
      "[gateway] restarting {soon}\n"
      R"({"ok":true,"result":"deferred","extra":[1],"preflight":{"counts":{"queueSize":2,"totalActive":3,"cronRuns":null}}})"
      "\nbye\n");
  // The reply is read from the first "{" to the last "}", so a brace in a log line before
  // it spoils the reply.
  EXPECT_EQ(r, std::nullopt);

  // No brace comes before the JSON here, so the slice is the JSON line alone. The unknown key
  // "extra" must not spoil the reply.
  auto ok = parse_safe_restart_response(
      "[gateway] restarting\n"
      R"({"ok":true,"result":"deferred","extra":[1],"preflight":{"counts":{"queueSize":2,"totalActive":3,"cronRuns":null}}})"
      "\nbye\n");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->ok);
  EXPECT_EQ(ok->result, "deferred");
  EXPECT_EQ(ok->message, std::nullopt);
  ASSERT_TRUE(ok->preflight && ok->preflight->counts);
  // Only two counts are named, so cronRuns given as null must compare equal to a count that was
  // left out.
  EXPECT_EQ(*ok->preflight->counts, (SafeRestartCounts{.queue_size = 2, .total_active = 3}));
}

// Only "ok" is required. A null in an optional field reads as absent, but a value of the wrong
// type refuses the whole reply instead of dropping that field, and a count must be a whole number
// of zero or more.
TEST(ParseSafeRestartResponse, RefusesMalformedReplies) {
  struct Case {
    std::string name;
    std::string out;
    bool parsed;
  };
  // In "} {" the last closing brace is at 0 and the first opening one at 2, so there is nothing
  // between them to read. "{ok: true}" gets past the brace search and fails as JSON, since its key
  // has no quotes.
  const Case cases[] = {
      {"minimal", R"({"ok":false})", true},
      {"nulls are absent", R"({"ok":true,"result":null,"message":null,"preflight":null})", true},
      {"empty preflight", R"({"ok":true,"preflight":{}})", true},
      {"no braces", "restart scheduled", false},
      {"only a closing brace before an opening one", "} {", false},
      {"ok missing", R"({"result":"scheduled"})", false},
      {"ok not a boolean", R"({"ok":"true"})", false},
      {"result not a string", R"({"ok":true,"result":1})", false},
      {"error not a string", R"({"ok":false,"error":{"code":1}})", false},
      {"preflight not an object", R"({"ok":true,"preflight":[]})", false},
      {"negative count", R"({"ok":true,"preflight":{"counts":{"activeTasks":-1}}})", false},
      {"fractional count", R"({"ok":true,"preflight":{"counts":{"activeTasks":1.5}}})", false},
      {"count as text", R"({"ok":true,"preflight":{"counts":{"activeTasks":"1"}}})", false},
      {"not JSON", "{ok: true}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_safe_restart_response(c.out).has_value(), c.parsed);
  }
}

// The error is trimmed and comes first; a blank one gives way to the message. With ok true there
// is no refusal, so the message is not returned even when there is one.
TEST(RefusalText, TheGatewaysErrorElseItsMessageOfARefusedRestart) {
  struct Case {
    std::string name;
    std::string out;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"a failed action", R"({"action":"restart","ok":false,"error":" timed out ","hints":["openclaw doctor"]})",
       "timed out"},
      {"error before message", R"({"ok":false,"error":"no","message":"later"})", "no"},
      {"a blank error", R"({"ok":false,"error":" ","message":"busy"})", "busy"},
      {"no words", R"({"ok":false})", std::nullopt},
      {"not refused", R"({"ok":true,"message":"safe restart requested"})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = parse_safe_restart_response(c.out);
    // A reply that does not parse ends the test here, because the next check dereferences it.
    ASSERT_TRUE(reply);
    EXPECT_EQ(refusal_text(*reply), c.text);
  }
}

// A totalActive that is present decides alone, even at 0, so a queueSize of 5 beside it is not
// added. Without it, or with it null, the counts that are present are summed.
TEST(ActiveTaskCount, TotalActiveWinsElseThePresentCountsAdd) {
  struct Case {
    std::string name;
    std::string reply;
    std::uint32_t count;
  };
  // The five counts are distinct powers of two (1 + 2 + 4 + 8 + 16 = 31), so one left out or added
  // twice changes the sum. 4294967301 is 2^32 + 5, and its low 32 bits give 5.
  const Case cases[] = {
      {"no preflight", R"({"ok":true})", 0},
      {"no counts", R"({"ok":true,"preflight":{}})", 0},
      {"totalActive", R"({"ok":true,"preflight":{"counts":{"totalActive":3,"queueSize":9}}})", 3},
      {"totalActive 0 still wins", R"({"ok":true,"preflight":{"counts":{"totalActive":0,"queueSize":5}}})", 0},
      {"sum of those present", R"({"ok":true,"preflight":{"counts":{"queueSize":1,"cronRuns":2}}})", 3},
      {"all five", R"({"ok":true,"preflight":{"counts":{"queueSize":1,"pendingReplies":2,"embeddedRuns":4,"cronRuns":8,"activeTasks":16}}})", 31},
      {"nulls are absent", R"({"ok":true,"preflight":{"counts":{"totalActive":null,"activeTasks":2}}})", 2},
      {"low 32 bits", R"({"ok":true,"preflight":{"counts":{"totalActive":4294967301}}})", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = parse_safe_restart_response(c.reply);
    ASSERT_TRUE(reply);
    EXPECT_EQ(active_task_count(*reply), c.count);
  }
}

}  // namespace
}  // namespace vel::gateway
