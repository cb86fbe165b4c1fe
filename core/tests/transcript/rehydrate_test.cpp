/*
 * Drives rehydrate_transcript against a temporary gateway state folder and checks both the id it
 * returns and the files it leaves. Where the gateway should already have something, a test lays
 * out sessions.json and transcripts by hand, then calls run with the messages we hold and perhaps
 * a stored session id. The outcomes range from writing nothing, through restoring an older
 * transcript of the same session family, to writing a new one. Clock and uuids are fixed, so index
 * entries can be compared whole.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "transcript_test_support.hpp"
#include "vel/transcript/rehydrate.hpp"

namespace vel::transcript {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::fixture;
using test::StateDir;

const std::string kOld = "00000000-cccc-4ccc-8ccc-000000000000";
const std::string kCurrent = "22222222-bbbb-4bbb-8bbb-222222222222";

TranscriptMessage user(std::string text, std::optional<std::string> key = {}) {
  return {1797269000000, "user", std::move(text), std::move(key)};
}
TranscriptMessage assistant(std::string text) { return {1797269001000, "assistant", std::move(text), {}}; }

struct Rehydrate : ::testing::Test {
  StateDir dir;

  std::optional<std::string> run(std::string_view key, const std::vector<TranscriptMessage>& messages,
                                 std::optional<std::string_view> stored = {}) {
    return rehydrate_transcript(dir.state, key, messages, stored, test::fixed_sources());
  }
  Json index() const { return Json::parse(dir.get("sessions.json")); }
  // The webchat entry we write for a session that had none.
  Json new_entry(const std::string& id, const Json& family) const {
    return Json{{"chatType", "direct"},
                {"lastChannel", "webchat"},
                {"lastInteractionAt", test::kNow},
                {"origin", {{"chatType", "direct"}, {"provider", "webchat"}, {"surface", "webchat"}}},
                {"sessionFile", (dir.sessions / (id + ".jsonl")).string()},
                {"sessionId", id},
                {"updatedAt", test::kNow},
                {"usageFamilySessionIds", family}};
  }
  // Backdates a file, so that which candidate is the newest does not depend on the order in which
  // the test wrote them.
  void set_age(const std::string& name, int minutes_ago) const {
    fs::last_write_time(dir.sessions / name, fs::file_time_type::clock::now() - std::chrono::minutes(minutes_ago));
  }
};

TEST_F(Rehydrate, NoFileIsTouchedWithoutAUserMessageOrWithABadKey) {
  struct Case {
    const char* name;
    std::string key;
    std::vector<TranscriptMessage> messages;
  };
  const std::vector<TranscriptMessage> one_user = {user("hello")};
  // The first two cases have a good key but no user text; the others have a good message and a bad
  // key. 1025 bytes is one over the longest session key, and "agent:a:" and "agent:a::c" fail
  // because the part right after the agent must not be empty.
  const Case cases[] = {
      {"assistant messages only", "agent:main:c", {assistant("hi"), assistant("there")}},
      {"user messages are blank", "agent:main:c", {user("  \n"), assistant("hi")}},
      {"blank key", "  ", one_user},
      {"key too long", std::string(1025, 'k'), one_user},
      {"prefix alone", "agent:", one_user},
      {"no second colon", "agent:main", one_user},
      {"empty agent", "agent::c", one_user},
      {"agent that is not one path component", "agent:..:c", one_user},
      {"agent with a slash", "agent:a/b:c", one_user},
      {"an agent but no session after it", "agent:a:", one_user},
      {"an empty first part of the session", "agent:a::c", one_user},
  };
  fs::remove_all(dir.state);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A usable stored id is passed in every case, so nullopt shows that it is not handed back as a
    // fallback when the messages or the key are refused.
    EXPECT_EQ(run(c.key, c.messages, "sess-stored"), std::nullopt);
    EXPECT_FALSE(fs::exists(dir.state));
  }
}

TEST_F(Rehydrate, WritesANewTranscriptAndEntryWhenTheGatewayHasNothing) {
  const std::vector<TranscriptMessage> messages = {user("What's the plan?", "run-1"),
                                                   {1797269000500, "system", "not written", {}},
                                                   assistant("We ship on Friday.")};
  // Key and stored id both come with spaces around them: the entry is filed under the trimmed key
  // and the transcript is named after the trimmed id.
  EXPECT_EQ(run("  agent:main:conv-2 ", messages, " sess-stored "), "sess-stored");
  EXPECT_EQ(test::replace_all(dir.get("sess-stored.jsonl"), dir.state.string(), "@STATE@"),
            fixture("golden/rehydrated.jsonl"));
  EXPECT_EQ(index(), (Json{{"agent:main:conv-2", new_entry("sess-stored", {"sess-stored"})}}));
  EXPECT_EQ(dir.names(), (std::set<std::string>{"sess-stored.jsonl", "sessions.json"}));
}

TEST_F(Rehydrate, ANewSessionIdIsAFreshUuidWhenNoSafeIdIsKnown) {
  // "../evil" is no file name of ours; the ops agent's transcript records its own workspace.
  EXPECT_EQ(run("agent:ops:c", {user("hi")}, "../evil"), "00000001-0000-4000-8000-000000000000");
  const fs::path ops = dir.state / "agents" / "ops" / "sessions";
  const std::string text = vel::testing::read_file(ops / "00000001-0000-4000-8000-000000000000.jsonl");
  const Json header = Json::parse(text.substr(0, text.find('\n')));
  EXPECT_EQ(header["cwd"], (dir.state / "workspace-ops").string());
  EXPECT_FALSE(fs::exists(dir.state / "evil.jsonl"));
}

TEST_F(Rehydrate, AKeyWithoutPrefixFindsTheMainAgentEntryInAnyLetterCase) {
  const std::string index_text = R"({"Agent:Main:ABC":{"sessionId":"s-abc","sessionFile":"s-abc.jsonl"}})";
  dir.put("sessions.json", index_text);
  dir.put("s-abc.jsonl", R"({"type":"message","message":{"role":"user","content":"hello"}})" "\n");
  // The bare key is also looked up as agent:main:abc, which matches the stored key without regard
  // to case. The message is already in s-abc.jsonl, so the entry's own id comes back.
  EXPECT_EQ(run("abc", {user("hello")}), "s-abc");
  EXPECT_EQ(dir.get("sessions.json"), index_text);  // nothing written
}

TEST_F(Rehydrate, StoredMessagesAlreadyInTheCurrentTranscriptWriteNothing) {
  struct Case {
    const char* name;
    std::string line;  // the user line of the current transcript
    TranscriptMessage stored;
  };
  const std::string head(160, 'x');
  // Each case can match in one way only: the first two by key, since the texts differ, and the
  // last two by text, since the stored message has no key. In the last, the texts part at
  // character 162, past the cut at 160.
  const Case cases[] = {
      {"same key, different text",
       R"({"type":"message","message":{"role":"user","content":"edited","idempotencyKey":"RUN-1:user"}})",
       user("original", "run-1")},
      {"key kept by the gateway beside the message",
       R"({"type":"message","message":{"role":"user","content":"x","__openclaw":{"idempotencyKey":"run-2:user"}}})",
       user("other text", "run-2")},
      {"text with an attachment manifest",
       R"({"type":"message","message":{"role":"user","content":"Read this\n\nAttachment manifest:\n- a.txt"}})",
       user(" read THIS ")},
      {"same first 160 characters",
       R"({"type":"message","message":{"role":"user","content":[{"type":"text","text":")" + head + R"( A"}]}})",
       user(head + " B")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string index_text = R"({"agent:main:c":{"sessionId":"s-1"}})";
    dir.put("sessions.json", index_text);
    dir.put("s-1.jsonl", c.line + "\n");
    // The assistant reply is missing from the file, yet nothing is written: only user messages
    // decide whether the transcript is complete. The entry's id s-1 wins over the stored one.
    EXPECT_EQ(run("agent:main:c", {c.stored, assistant("reply")}, "stored"), "s-1");
    EXPECT_EQ(dir.get("sessions.json"), index_text);
    EXPECT_EQ(dir.get("s-1.jsonl"), c.line + "\n");
  }
}

TEST_F(Rehydrate, AllPresentGivesTheStoredIdWhenTheEntryIdIsNoSafeName) {
  dir.put("sessions.json", R"({"agent:main:c":{"sessionId":"s.1","sessionFile":"cur.jsonl"}})");
  dir.put("cur.jsonl", R"({"type":"message","message":{"role":"user","content":"hi"}})" "\n");
  // The dot keeps s.1 from being returned as an id, though sessionFile still leads to the
  // transcript. As the message is present there, the answer is the stored id, or none when no id
  // was stored.
  EXPECT_EQ(run("agent:main:c", {user("hi")}, "stored-id"), "stored-id");
  EXPECT_EQ(run("agent:main:c", {user("hi")}), std::nullopt);
}

TEST_F(Rehydrate, RestoresTheNewestFamilyTranscriptThatHoldsTheFirstMissingMessage) {
  // The gateway reset conv-1: its current transcript is empty, the old one was set aside.
  dir.put("sessions.json", fixture("sessions.json"));
  dir.put(kCurrent + ".jsonl", fixture("after_reset.jsonl"));
  dir.put(kOld + ".jsonl.reset.2026-12-14T17-28-59.243Z", fixture("before_reset.jsonl"));
  // The extra last line makes this older copy differ from the newer one, so the byte comparison
  // below tells which of the two was restored.
  dir.put(kOld + ".jsonl.reset.2026-12-13T09-00-00.000Z", fixture("before_reset.jsonl") + "\n{\"older\":1}\n");
  // Newer, and holding the message too, but of another session family.
  dir.put("99999999-eeee-4eee-8eee-999999999999.jsonl", fixture("before_reset.jsonl"));
  // The ages are 10 minutes, one day and 1 minute: the newest file of all belongs to another
  // family, so choosing by age alone would pick the wrong one.
  set_age(kOld + ".jsonl.reset.2026-12-14T17-28-59.243Z", 10);
  set_age(kOld + ".jsonl.reset.2026-12-13T09-00-00.000Z", 60 * 24);
  set_age("99999999-eeee-4eee-8eee-999999999999.jsonl", 1);

  const std::vector<TranscriptMessage> messages = {user("remember the word TULIP.", "other-key"),
                                                   assistant("Tulip it is."), user("And a rose?")};
  EXPECT_EQ(run("agent:main:conv-1", messages), kOld);
  // The restored file is an exact copy of the one set aside: the messages we hold serve to choose
  // it and are not appended to it.
  EXPECT_EQ(dir.get(kOld + ".jsonl"), fixture("before_reset.jsonl"));
  EXPECT_EQ(dir.get(kCurrent + ".jsonl"), fixture("after_reset.jsonl"));  // left as it was

  Json expected = Json::parse(fixture("sessions.json"));
  Json& entry = expected["agent:main:conv-1"];
  // update overwrites only the keys that new_entry carries, so the comparison also checks that
  // whatever else the fixture's entry and index hold survives the restore.
  entry.update(new_entry(kOld, {kOld, kCurrent}));
  EXPECT_EQ(index(), expected);
}

TEST_F(Rehydrate, AFamilyTranscriptThatIsNotAResetCopyIsPointedAtInPlace) {
  dir.put("sessions.json", fixture("sessions.json"));
  dir.put(kCurrent + ".jsonl", fixture("after_reset.jsonl"));
  dir.put(kOld + ".jsonl", fixture("before_reset.jsonl"));
  EXPECT_EQ(run("agent:main:conv-1", {user("x", "run-1")}), kOld);
  EXPECT_EQ(index()["agent:main:conv-1"]["sessionFile"], (dir.sessions / (kOld + ".jsonl")).string());
  EXPECT_EQ(dir.names(), (std::set<std::string>{kCurrent + ".jsonl", kOld + ".jsonl", "sessions.json"}));
}

TEST_F(Rehydrate, TheStoredIdJoinsTheFamily) {
  // The entry forgot its earlier sessions (a reset keeps no list); the id we remembered finds one.
  dir.put("sessions.json", R"({"agent:main:c":{"sessionId":"new-id"}})");
  dir.put("new-id.jsonl", fixture("after_reset.jsonl"));
  dir.put("old-id.jsonl.reset.1", fixture("before_reset.jsonl"));
  EXPECT_EQ(run("agent:main:c", {user("Remember the word tulip.")}, "old-id"), "old-id");
  EXPECT_EQ(dir.get("old-id.jsonl"), fixture("before_reset.jsonl"));
  // The family list is in text order, not in order of age: here the current id comes first, while
  // in the conv-1 test above the restored one does.
  EXPECT_EQ(index()["agent:main:c"]["usageFamilySessionIds"], Json::array({"new-id", "old-id"}));
}

TEST_F(Rehydrate, ATranscriptWithUserMessagesOfItsOwnIsNotOverwritten) {
  const std::string index_text = R"({"agent:main:c":{"sessionId":"s-1"}})";
  const std::string line = R"({"type":"message","message":{"role":"user","content":"someone else's question"}})" "\n";
  dir.put("sessions.json", index_text);
  dir.put("s-1.jsonl", line);
  // Writing ours over the file would lose a question that we do not hold, so the entry's id is
  // returned and both files stay as they are.
  EXPECT_EQ(run("agent:main:c", {user("our question")}, "stored"), "s-1");
  EXPECT_EQ(dir.get("s-1.jsonl"), line);
  EXPECT_EQ(dir.get("sessions.json"), index_text);
}

TEST_F(Rehydrate, AnEmptyCurrentTranscriptIsRewrittenUnderItsSessionId) {
  dir.put("sessions.json", R"({"agent:main:c":{"sessionId":"s-1","origin":{"provider":"telegram"}}})");
  dir.put("s-1.jsonl", fixture("after_reset.jsonl"));
  // The rewrite happens only because the current transcript has no user message; in the test above
  // a single one prevents it. The id s-1 is kept although another was stored.
  EXPECT_EQ(run("agent:main:c", {user("What's the plan?", "run-1"), assistant("We ship on Friday.")}, "stored"), "s-1");
  EXPECT_NE(dir.get("s-1.jsonl").find("\"content\":\"What's the plan?\""), std::string::npos);
  const Json entry = index()["agent:main:c"];
  // This entry came with an origin, so it keeps that and gets no chatType, unlike the entry that
  // new_entry describes.
  EXPECT_EQ(entry["origin"], (Json{{"provider", "telegram"}}));
  EXPECT_FALSE(entry.contains("chatType"));
  EXPECT_EQ(entry["usageFamilySessionIds"], Json::array({"s-1", "stored"}));
}

TEST_F(Rehydrate, ASessionsFolderThatCannotBeMadeIsLoggedAndGivesNone) {
  vel::testing::LogCapture logs;
  fs::remove_all(dir.state);
  // A plain file at the state path makes creating folders below it fail, whatever rights the test
  // runs with.
  vel::testing::write_file(dir.state, "a file where the state folder should be");
  EXPECT_EQ(run("agent:main:c", {user("hi")}), std::nullopt);
  const auto found = logs.find("vel_core::transcript_rehydrate", spdlog::level::debug, "transcript rehydrate: sessions dir");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].message.find("error=internal error: create "), std::string::npos) << found[0].message;
}

}  // namespace
}  // namespace vel::transcript
