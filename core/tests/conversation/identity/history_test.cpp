// Reading a chat.history reply, comparing idempotency keys, and matching entries to messages.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vel/conversation/identity.hpp"

namespace vel::conversation {
namespace {

using Json = nlohmann::json;
using Ids = std::vector<std::optional<std::string>>;
// Stands for an absent id, an absent key or an unfilled slot in Ids, since nullopt converts to
// each of those optionals.
constexpr auto none = std::nullopt;

// The id comes first, then the key. Both have the same type, so swapped arguments still compile
// and quietly build a different case.
HistoryEntry user_entry(std::optional<std::string> id, std::optional<std::string> key) {
  return {MessageRole::User, std::move(id), std::move(key)};
}
// The key defaults to none because an assistant line may come without one; such an entry can be
// matched only by its place after a user entry.
HistoryEntry reply_entry(std::optional<std::string> id, std::optional<std::string> key = none) {
  return {MessageRole::Assistant, std::move(id), std::move(key)};
}

// ---- Reading a reply ------------------------------------------------------------------------

struct ParseCase {
  const char* name;
  const char* reply;
  // Skipped elements leave no gap here: the list holds just the entries that were kept, in the
  // order of the reply.
  std::vector<HistoryEntry> want;
};

// The cases fix an order for the id: the element's own, then the message's id, its entryId and
// last the id under __openclaw. A value that is blank or not a string passes the choice on, and
// the winner is trimmed. In the third element of the id case, 5, null and an empty text all drop
// out, so " oc " is reached and becomes "oc". A key on the wrapper beside a message object is not
// read, though the wrapper's id is.
const ParseCase kParseCases[] = {
    {"real gateway elements: bare messages, the entry id and the key under __openclaw",
     R"({"sessionKey":"agent:main:c1","sessionId":"s-1","messages":[
          {"role":"user","content":[{"type":"text","text":"hi"}],"timestamp":1767225600000,
           "__openclaw":{"id":"7f3a9c1e","seq":1,"idempotencyKey":"run-1:user"}},
          {"role":"assistant","content":[{"type":"thinking","thinking":"hm"},{"type":"text","text":"hello"}],
           "stopReason":"stop","timestamp":1767225601000,"__openclaw":{"id":"b2d40e77","seq":2}},
          {"role":"assistant","content":[{"type":"text","text":"partial"}],
           "__openclaw":{"id":"c0ffee00","seq":4,"idempotencyKey":"run-2:assistant"}}
        ],"defaults":{}})",
     {user_entry("7f3a9c1e", "run-1:user"), reply_entry("b2d40e77"), reply_entry("c0ffee00", "run-2:assistant")}},
    {"wrapped element: capital role, key with blanks, the element's own id wins",
     R"({"messages":[{"id":" outer ","message":{"role":" User ","idempotencyKey":"  k1  ","id":"inner",
                      "entryId":"e","__openclaw":{"id":"oc"}}}]})",
     {user_entry("outer", "k1")}},
    {"bare element carrying role, id and key itself",
     R"({"messages":[{"role":"assistant","id":"a-1","idempotencyKey":"k2"}]})", {reply_entry("a-1", "k2")}},
    {"entry id sources in order; blank and non-string values count as absent",
     R"({"messages":[
          {"message":{"role":"user","id":"msg-id","entryId":"entry-id"}},
          {"message":{"role":"user","id":"  ","entryId":"entry-id","__openclaw":{"id":"oc"}}},
          {"id":5,"message":{"role":"user","id":null,"entryId":"","__openclaw":{"id":" oc "}}},
          {"role":"user","__openclaw":{"id":7}},
          {"role":"user","__openclaw":"oc"}
        ]})",
     {user_entry("msg-id", none), user_entry("entry-id", none), user_entry("oc", none), user_entry(none, none),
      user_entry(none, none)}},
    {"key sources in order: the message's own, then __openclaw's",
     R"({"messages":[
          {"role":"user","idempotencyKey":"own","__openclaw":{"idempotencyKey":"oc"}},
          {"role":"user","idempotencyKey":" ","__openclaw":{"idempotencyKey":"oc"}},
          {"role":"user","idempotencyKey":42,"__openclaw":{"idempotencyKey":"oc"}},
          {"id":"w","idempotencyKey":"on-the-wrapper","message":{"role":"user"}}
        ]})",
     {user_entry(none, "own"), user_entry(none, "oc"), user_entry(none, "oc"), user_entry("w", none)}},
    {"a non-object message member: the element is the message",
     R"({"messages":[{"message":"hi","role":"ASSISTANT","id":"x"}]})", {reply_entry("x")}},
    {"roles other than user and assistant, and elements without a usable role, are skipped",
     R"({"messages":[
          {"role":"system","id":"s"},{"role":"toolResult","id":"t"},{"role":"tool","id":"t2"},
          {"role":"","id":"e"},{"role":" ","id":"b"},{"role":1,"id":"n"},{"id":"no-role"},
          {"message":{"id":"inner-no-role"},"role":"user"},
          "text",3,null,[],
          {"role":"user","id":"kept"}
        ]})",
     {user_entry("kept", none)}},
    {"no messages member", R"({"sessionKey":"k"})", {}},
    {"messages not an array", R"({"messages":{"role":"user","id":"x"}})", {}},
    {"payload not an object", R"([{"role":"user","id":"x"}])", {}},
    {"null payload", "null", {}},
};

// The last cases hold payloads without a usable messages array. These must give an empty list and
// not throw, so a caller needs no shape check of its own.
TEST(HistoryEntries, ReadsEachShapeOfElement) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.name);
    // Comparing whole lists checks the count and the order along with each role, id and key.
    EXPECT_EQ(history_entries(Json::parse(c.reply)), c.want);
  }
}

// ---- Key equivalence ------------------------------------------------------------------------

struct KeyCase {
  // Optional because a history line may carry no key; an absent key and an empty one both match
  // nothing.
  std::optional<std::string> entry;
  std::string message;
  bool want;
};

// Two keys agree when they are equal or differ by one ":user" on either side. "run-1:user:user"
// less one suffix is "run-1:user", which is still not "run-1", so that pair fails. For a masked
// entry the suffix goes first and the text before the stars must begin the message's key:
// "54fceae3-484f-48b8-95" keeps 21 characters and is accepted, while "54fcea" keeps 6 and is
// refused although it is a true prefix.
const KeyCase kKeyCases[] = {
    {"run-1", "run-1", true},
    {"run-1:user", "run-1", true},          // the gateway's form of a key we sent
    {"run-1", "run-1:user", true},          // and the reverse
    {"run-1:user", "run-1:user", true},
    {"run-1:user", "run-1:user:user", true},  // the message's key less one suffix
    {none, "run-1", false},
    {"", "run-1", false},
    {"", "", false},
    {"run-1:user:user", "run-1", false},  // one suffix, not two
    {"run-1:assistant", "run-1", false},  // only ":user" is the gateway's decoration
    {"run-1:USER", "run-1", false},
    {"Run-1", "run-1", false},
    {" run-1", "run-1", false},  // byte for byte: no trimming here
    {"run-2:user", "run-1", false},
    {"run-1", "run-12", false},
    {"run-1:user", "run-2:user", false},
    {"x", ":user", false},   // a bare suffix has nothing before it
    {":user", "x", false},
    // A key whose fourth group ends in "fc", as the gateway writes it: the rest masked.
    {"54fceae3-484f-48b8-95***:user", "54fceae3-484f-48b8-95fc-0123456789ab", true},
    {"54fceae3-484f-48b8-95***", "54fceae3-484f-48b8-95fc-0123456789ab", true},
    {"54fceae3-484f-48b8-95***:user", "54fceae3-484f-48b8-95fc-0123456789ab:user", true},
    {"64fceae3-484f-48b8-95***:user", "54fceae3-484f-48b8-95fc-0123456789ab", false},  // another run
    {"54fceae3-484f-48b8-95***:assistant", "54fceae3-484f-48b8-95fc-0123456789ab", false},
    {"54fcea***:user", "54fceae3-484f-48b8-95fc-0123456789ab", false},  // too little kept to tell runs apart
};

TEST(IdempotencyKeys, EquivalentUpToOneUserSuffixAndTheGatewaysMask) {
  for (const KeyCase& c : kKeyCases) {
    // An absent key and an empty key are separate cases, so the trace prints them differently.
    SCOPED_TRACE("entry=" + c.entry.value_or("<none>") + " message=" + c.message);
    // The optional type is spelled out because a plain string and nullopt have no common type for
    // the conditional. The view borrows from the table's string, which outlives the call.
    const std::optional<std::string_view> entry = c.entry ? std::optional<std::string_view>(*c.entry) : none;
    EXPECT_EQ(idempotency_keys_equivalent(entry, c.message), c.want);
  }
}

// ---- Matching -------------------------------------------------------------------------------

Message msg(std::string id, MessageRole role, std::optional<std::string> key,
            std::optional<std::string> entry_id = none) {
  // The parameter is moved from here, so the content below must be built from m.id, and after this
  // line.
  Message m;
  m.id = std::move(id);
  m.conversation_id = "c1";
  m.role = role;
  m.content = "text of " + m.id;
  m.idempotency_key = std::move(key);
  m.gateway_entry_id = std::move(entry_id);
  // Time and seq are the same for every message built here, so a case can be decided only by role,
  // key, stored id and the order of the entries.
  m.created_at_ms = 1000;
  m.seq = 1;
  return m;
}
Message user(std::string id, std::optional<std::string> key, std::optional<std::string> entry_id = none) {
  return msg(std::move(id), MessageRole::User, std::move(key), std::move(entry_id));
}
// A reply is stored with the key of the run it answers, the same key as the user message of that
// turn. That shared key is what leads from the reply to the user entry, and from there to the
// assistant entry.
Message reply(std::string id, std::optional<std::string> key, std::optional<std::string> entry_id = none) {
  return msg(std::move(id), MessageRole::Assistant, std::move(key), std::move(entry_id));
}

// One run of fill_identity_from_history: the stored messages, the gateway's entries and the ids
// expected, matched to the messages by position.
struct MatchCase {
  const char* name;
  std::vector<Message> messages;
  // Oldest first. The order carries meaning: a later entry counts as newer, and a reply is looked
  // for after its user entry.
  std::vector<HistoryEntry> entries;
  Ids want;  // gateway_entry_id of each message afterwards
};

// A user message takes the id of the last user entry with an equivalent key. A reply first looks
// for an assistant entry with its own key, then falls back to the newest matching user entry and
// takes the first assistant entry behind it. With u-old, A-old, u-new, A-new, A-later the newest
// user entry is the third, so the answer is A-new. If the list ends at u-new the answer is none:
// A-old belongs to an earlier pass of the run and would be a wrong link. An entry chosen without
// an id also ends the search.
std::vector<MatchCase> match_cases() {
  return {
      {"a key we sent matches the gateway's key with :user, and the reverse",
       {user("m1", "run-1"), user("m2", "run-2:user")},
       {user_entry("e1", "run-1:user"), user_entry("e2", "run-2")},
       {"e1", "e2"}},
      {"a real turn: the user line by its key, the reply as the first assistant line after it",
       {user("u1", "run-1"), reply("a1", "run-1"), user("u2", "run-2"), reply("a2", "run-2")},
       {user_entry("E1", "run-1:user"), reply_entry("A1"), user_entry("E2", "run-2:user"), reply_entry("A2")},
       {"E1", "A1", "E2", "A2"}},
      {"an entry without a key never matches", {user("m1", "run-1")}, {user_entry("e1", none)}, {none}},
      {"of two equivalent entries the later one wins",
       {user("m1", "run-1")},
       {user_entry("old", "run-1"), user_entry("new", "run-1:user")},
       {"new"}},
      {"the role must agree; a user message takes no assistant entry",
       {user("m1", "run-1")},
       {reply_entry("a", "run-1")},
       {none}},
      {"an assistant entry with the reply's own key wins over the turn's next reply",
       {reply("a1", "run-1")},
       {user_entry("u", "run-1:user"), reply_entry("next"), reply_entry("own", "run-1")},
       {"own"}},
      {"the turn of the newest matching user entry; assistant entries before it are not used",
       {reply("a1", "run-1")},
       {user_entry("u-old", "run-1:user"), reply_entry("A-old"), user_entry("u-new", "run-1:user"),
        reply_entry("A-new"), reply_entry("A-later")},
       {"A-new"}},
      {"no assistant entry after the newest matching user entry: no match, older turns not tried",
       {reply("a1", "run-1")},
       {user_entry("u-old", "run-1:user"), reply_entry("A-old"), user_entry("u-new", "run-1:user")},
       {none}},
      {"the first assistant entry after the turn, past user entries of other turns",
       {reply("a1", "run-1")},
       {user_entry("u1", "run-1:user"), user_entry("u2", "run-2:user"), reply_entry("A")},
       {"A"}},
      {"a message already linked keeps its id, an empty one included",
       {user("m1", "run-1", "kept"), user("m2", "run-1", "")},
       {user_entry("e1", "run-1")},
       {"kept", ""}},
      {"system messages and messages without a key are never matched",
       {msg("s1", MessageRole::System, "run-1"), user("m1", none), user("m2", "")},
       {user_entry("e1", "run-1"), user_entry("e2", ":user"), reply_entry("A")},
       {none, none, none}},
      {"the newest equivalent entry decides even when it has no id",
       {user("m1", "run-1")},
       {user_entry("e1", "run-1"), user_entry(none, "run-1:user")},
       {none}},
      {"the assistant fallback's entry without an id changes nothing",
       {reply("a1", "run-1")},
       {user_entry("u", "run-1:user"), reply_entry(none), reply_entry("A2")},
       {none}},
      {"several messages may take the same entry",
       {user("m1", "run-1"), user("m2", "run-1:user")},
       {user_entry("e1", "run-1")},
       {"e1", "e1"}},
      {"no entries: unchanged", {user("m1", "run-1")}, {}, {none}},
      {"a key the gateway masked: the user line, and the reply as the first assistant line after it",
       {user("u1", "54fceae3-484f-48b8-95fc-0123456789ab"), reply("a1", "54fceae3-484f-48b8-95fc-0123456789ab")},
       {user_entry("E1", "54fceae3-484f-48b8-95***:user"), reply_entry("A1")},
       {"E1", "A1"}},
  };
}

// Checks two things for each case: the ids that were filled in, and that nothing else in the
// messages moved.
TEST(FillIdentity, MatchesByKeyRoleAndTurn) {
  for (const MatchCase& c : match_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<Message> out = fill_identity_from_history(c.messages, c.entries);
    // Must stop the test on a mismatch, since the loop below uses the same index for both lists
    // and could run past the end of the shorter one.
    ASSERT_EQ(out.size(), c.messages.size());
    Ids got;
    for (std::size_t i = 0; i < out.size(); ++i) {
      got.push_back(out[i].gateway_entry_id);
      Message rest = out[i];
      // Puts the one field that may differ back to its old value, so the comparison below covers
      // the rest of the message without naming its fields.
      rest.gateway_entry_id = c.messages[i].gateway_entry_id;
      EXPECT_TRUE(rest == c.messages[i]) << "message " << i << " changed beyond its entry id";
    }
    // An id kept as an empty text and an id still absent are different values here, so the case
    // with "" would notice if the two were mixed up.
    EXPECT_EQ(got, c.want);
  }
}

// The shape the gateway's redaction takes for another service's secret ("fc-" and ten or more
// letters or digits); in a UUID only a fourth group ending in "fc" makes it.
TEST(IdempotencyKeys, TheGatewayMasksAKeyWhoseFourthGroupEndsInFc) {
  struct Case {
    const char* key;
    bool masked;
  };
  // The second, third and fourth groups of a UUID have four characters, so a run after "fc-" in
  // front of them breaks off at the next hyphen: "fc-48b8-" gives four. Only the last group, with
  // twelve, follows a hyphen and reaches ten, which is why "fc" must close the fourth group. In
  // "9fc5" the letters are not followed by a hyphen at all.
  const Case cases[] = {
      {"54fceae3-484f-48b8-95fc-0123456789ab", true},
      {"54FCEAE3-484F-48B8-95FC-0123456789AB", true},  // any case
      {"54fceae3-484f-48b8-95fc-0123456789ab:user", true},
      {"54fceae3-48fc-48b8-9512-0123456789ab", false},  // four characters after "fc-" only
      {"5412eafc-484f-48b8-9512-0123456789ab", false},
      {"54fceae3-484f-48b8-9fc5-0123456789ab", false},
      {"fc-012345678", false},  // nine
      {"fc-0123456789", true},  // ten
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(gateway_masks_key(c.key), c.masked) << c.key;
}

TEST(FillIdentity, TakesTheEntryIdTrimmed) {
  // history_entries already trims; entries built by other code may not be.
  const auto out = fill_identity_from_history({user("m1", "k"), user("m2", "j")},
                                              {user_entry("  e1 ", "k"), user_entry("   ", "j")});
  // The surrounding blanks go: "  e1 " is stored as "e1", the form history_entries would have
  // given.
  EXPECT_EQ(out[0].gateway_entry_id, "e1");
  // Blanks alone must leave the id absent, not empty. fill_identity_from_history treats an empty
  // id as already linked, so storing "" would keep a later history from filling this message.
  EXPECT_EQ(out[1].gateway_entry_id, std::nullopt);
}

}  // namespace
}  // namespace vel::conversation
