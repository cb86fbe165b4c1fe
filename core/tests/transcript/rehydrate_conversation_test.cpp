/*
 * Runs rehydrate_conversation from a real conversation database to the transcript files on disk.
 * The fixture fills the store through its coroutines, lets the rebuild write under a temporary
 * state folder, and then reads back both sides: the transcript and sessions.json, and the gateway
 * session id remembered in the database. The tests cover a first rebuild and its repetition, an id
 * remembered beforehand, and conversations for which nothing may be written.
 */
#include <gtest/gtest.h>

#include <optional>

#include "transcript_test_support.hpp"
#include "vel/conversation/conversations.hpp"
#include "vel/conversation/messages.hpp"
#include "vel/transcript/rehydrate.hpp"

namespace vel::conversation {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using transcript::rehydrate_conversation;
using transcript::TranscriptSources;
namespace test = transcript::test;

// Unwraps a result or throws, so a failed setup step ends the test with the error's own text
// instead of going on with a missing value.
template <class T>
T ok(Result<T> r) {
  if (!r) throw std::runtime_error("unexpected error: " + r.error().display());
  return std::move(*r);
}
inline void ok(VoidResult r) {
  if (!r) throw std::runtime_error("unexpected error: " + r.error().display());
}

// A conversation store on a real database file, and the gateway's state folder beside it.
struct RehydrateConversation : ::testing::Test {
  test::StateDir dir;
  vel::testing::TempDir data;
  // Declared after data because it opens at that path; members are destroyed in reverse order, so
  // the store goes before the folder object does.
  ConversationStore store = ok(open_conversation_store(data.path()));

  // Runs one store operation to its end and hands the result to the plain test body. The optional
  // is filled from inside the coroutine, so T needs no default constructor.
  template <class T>
  T await(asio::awaitable<T> op) {
    std::optional<T> out;
    vel::testing::run_coro([&]() -> asio::awaitable<void> { out.emplace(co_await std::move(op)); });
    return std::move(*out);
  }
  void rehydrate(const std::string& conversation, TranscriptSources sources = test::fixed_sources()) {
    vel::testing::run_coro([&, sources]() {
      return rehydrate_conversation(store, dir.state, conversation, "agent:main:" + conversation, sources);
    });
  }
  void add_conversation(const std::string& id) {
    ok(await(upsert_conversation_row(store, ConversationMeta{id, "T", 1, 1, false, 0, false, {}})));
  }
  void add_message(const std::string& conversation, std::uint64_t seq, MessageRole role, std::string content,
                   std::optional<std::string> key = {}) {
    // The id is made of conversation and sequence number, as in c1-m1, and the time moves on one
    // second per number: sequence 1 gets 1797269001000, the timestamp expected in the first
    // written message.
    ok(await(insert_message(store, Message{conversation + "-m" + std::to_string(seq), conversation, role,
                                           std::move(content), {}, {}, {}, std::move(key), {},
                                           1797269000000 + static_cast<std::int64_t>(seq) * 1000, seq})));
  }
  std::optional<std::string> remembered(const std::string& conversation) {
    return ok(await(query_gateway_session_id(store, conversation)));
  }
};

TEST_F(RehydrateConversation, WritesTheStoredTurnsAndRemembersTheSessionId) {
  add_conversation("c1");
  add_message("c1", 1, MessageRole::User, "What's the plan?", "run-1");
  add_message("c1", 2, MessageRole::Assistant, "We ship on Friday.");
  add_message("c1", 3, MessageRole::System, "a system note is no turn");
  add_message("c1", 4, MessageRole::Assistant, "   ");
  rehydrate("c1");

  const std::string id = "00000001-0000-4000-8000-000000000000";
  EXPECT_EQ(remembered("c1"), id);
  const std::string written = dir.get(id + ".jsonl");
  // The system note and the blank reply are left out; the fresh id came first, so the lines
  // are 00000002 and 00000003.
  EXPECT_EQ(test::replace_all(test::replace_all(written, dir.state.string(), "@STATE@"), id, "@ID@"),
            R"({"cwd":"@STATE@/workspace/main","id":"@ID@","timestamp":"2026-12-14T17:23:21.000Z","type":"session","version":3}
{"id":"00000002","message":{"__openclaw":{"senderIsOwner":true},"content":"What's the plan?","idempotencyKey":"run-1","role":"user","timestamp":1797269001000},"parentId":null,"timestamp":"2026-12-14T17:23:21.000Z","type":"message"}
{"id":"00000003","message":{"content":[{"text":"We ship on Friday.","type":"text"}],"role":"assistant","timestamp":1797269002000},"parentId":"00000002","timestamp":"2026-12-14T17:23:22.000Z","type":"message"}
)");
  EXPECT_EQ(Json::parse(dir.get("sessions.json"))["agent:main:c1"]["sessionId"], id);

  // Everything is in the transcript now: a second rebuild writes nothing and keeps the id.
  rehydrate("c1", TranscriptSources{[] { return std::int64_t{1}; }, test::counting_uuids(100)});
  // The second run had another clock and uuids counted from 100, so a rewrite would show up in
  // these bytes.
  EXPECT_EQ(dir.get(id + ".jsonl"), written);
  EXPECT_EQ(remembered("c1"), id);
}

TEST_F(RehydrateConversation, TheRememberedIdNamesANewTranscript) {
  add_conversation("c2");
  add_message("c2", 1, MessageRole::User, "hello");
  ok(await(set_gateway_session_id_row(store, "c2", "remembered-id")));
  rehydrate("c2");
  EXPECT_TRUE(dir.has("remembered-id.jsonl"));
  EXPECT_EQ(remembered("c2"), "remembered-id");
}

TEST_F(RehydrateConversation, AssistantTurnsAloneOrAnUnknownConversationTouchNothing) {
  add_conversation("c3");
  add_message("c3", 1, MessageRole::Assistant, "Welcome!");
  // With the state folder gone beforehand, a write would have to create it again, which the exists
  // check below would catch.
  fs::remove_all(dir.state);
  rehydrate("c3");
  rehydrate("no-such-conversation");
  EXPECT_FALSE(fs::exists(dir.state));
  EXPECT_EQ(remembered("c3"), std::nullopt);
}

}  // namespace
}  // namespace vel::conversation
