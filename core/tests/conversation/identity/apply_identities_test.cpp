// apply_history_identities on a real database file: what it writes, what it leaves, and how it
// carries on past a failed write.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "../store_fixture.hpp"
#include "vel/conversation/conversations.hpp"
#include "vel/conversation/identity.hpp"
#include "vel/conversation/messages.hpp"

namespace vel::conversation {
namespace {

using test::ok;
using test::Rows;

constexpr std::string_view kTarget = "vel_core";

// Two finished turns and an unanswered third, as the gateway lists them.
const char* const kHistory = R"({"sessionKey":"agent:main:c1","sessionId":"s-1","messages":[
  {"role":"user","content":[{"type":"text","text":"one"}],"__openclaw":{"id":"E-u1","seq":1,"idempotencyKey":"run-1:user"}},
  {"role":"assistant","content":[{"type":"text","text":"re one"}],"__openclaw":{"id":"E-a1","seq":2}},
  {"role":"user","content":[{"type":"text","text":"two"}],"__openclaw":{"id":"E-u2","seq":3,"idempotencyKey":"run-2:user"}},
  {"role":"assistant","content":[{"type":"text","text":"re two"}],"__openclaw":{"id":"E-a2","seq":4}},
  {"role":"user","content":[{"type":"text","text":"three"}],"__openclaw":{"id":"E-u3","seq":5,"idempotencyKey":"run-3:user"}}
]})";

struct ApplyIdentities : test::StoreTest {
  void add_conversation(const std::string& id) {
    ok(await(upsert_conversation_row(store, ConversationMeta{id, "T", 1000, 1000, false, 0, false, {}})));
  }
  void add(const std::string& conversation, const std::string& id, MessageRole role, std::uint64_t seq,
           std::optional<std::string> key, std::optional<std::string> entry_id = std::nullopt) {
    ok(await(insert_message(store, Message{id, conversation, role, "text of " + id, {}, {}, {}, std::move(key),
                                           std::move(entry_id), 1000, seq})));
  }
  void apply(std::string_view conversation, const char* history) {
    vel::testing::run_coro([&]() -> boost::asio::awaitable<void> {
      co_await apply_history_identities(store, conversation, history_entries(nlohmann::json::parse(history)));
    });
  }
  // "id|idempotency_key|gateway_entry_id" for every message, by conversation and seq.
  Rows identities() {
    return query("SELECT id, idempotency_key, gateway_entry_id FROM messages ORDER BY conversation_id, seq");
  }
};

TEST_F(ApplyIdentities, LinksEachTurnAndLeavesEverythingElse) {
  add_conversation("c1");
  add_conversation("c2");
  add("c1", "u1", MessageRole::User, 1, "run-1");
  add("c1", "a1", MessageRole::Assistant, 2, "run-1");
  add("c1", "u2", MessageRole::User, 3, "run-2", "linked-before");  // keeps its id
  add("c1", "a2", MessageRole::Assistant, 4, "run-2");
  add("c1", "sys", MessageRole::System, 5, "run-3");  // never matched
  add("c1", "u3", MessageRole::User, 6, "run-3");
  add("c1", "a3", MessageRole::Assistant, 7, "run-3");  // its turn has no reply in the history yet
  add("c1", "nokey", MessageRole::User, 8, std::nullopt);
  add("c2", "other", MessageRole::User, 1, "run-1");  // same key, another conversation
  // A column holding an empty text counts as unfilled in the store.
  exec("UPDATE messages SET gateway_entry_id = '' WHERE id = 'u1'");
  const Rows queued = queue();

  apply("c1", kHistory);
  const Rows want{
      "u1|run-1|E-u1",
      "a1|run-1|E-a1",
      "u2|run-2|linked-before",
      "a2|run-2|E-a2",
      "sys|run-3|NULL",
      "u3|run-3|E-u3",
      "a3|run-3|NULL",
      "nokey|NULL|NULL",
      "other|run-1|NULL",
  };
  EXPECT_EQ(identities(), want);
  EXPECT_EQ(queue(), queued);  // identity stays local: nothing for the sync worker

  // A later history that would match differently changes no id already stored; the turn that
  // now has its reply gets linked.
  apply("c1", R"({"messages":[
      {"role":"user","__openclaw":{"id":"X-u1","idempotencyKey":"run-1:user"}},
      {"role":"assistant","__openclaw":{"id":"X-a1"}},
      {"role":"user","__openclaw":{"id":"X-u3","idempotencyKey":"run-3:user"}},
      {"role":"assistant","__openclaw":{"id":"E-a3"}}]})");
  Rows after = want;
  after[6] = "a3|run-3|E-a3";
  EXPECT_EQ(identities(), after);
}

TEST_F(ApplyIdentities, AFailedWriteIsLoggedAndTheNextMessageStillFilled) {
  add_conversation("c1");
  add("c1", "u1", MessageRole::User, 1, "run-1");
  add("c1", "a1", MessageRole::Assistant, 2, "run-1");
  add("c1", "u2", MessageRole::User, 3, "run-2");
  exec("CREATE TRIGGER refuse_u1 BEFORE UPDATE ON messages WHEN OLD.id = 'u1' "
       "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
  vel::testing::LogCapture logs;

  apply("c1", kHistory);
  EXPECT_EQ(identities(), (Rows{"u1|run-1|NULL", "a1|run-1|E-a1", "u2|run-2|E-u2"}));
  const auto skipped = logs.find(kTarget, spdlog::level::debug, "identity fill skipped");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_NE(skipped[0].message.find("refused by test"), std::string::npos) << skipped[0].message;
  EXPECT_NE(skipped[0].message.find("msg=u1"), std::string::npos) << skipped[0].message;
}

TEST_F(ApplyIdentities, NothingToMatchOrNothingReadableWritesNothing) {
  add_conversation("c1");
  add("c1", "u1", MessageRole::User, 1, "run-1");
  vel::testing::LogCapture logs;

  apply("c1", R"({"messages":[]})");
  apply("nobody", kHistory);
  // A row the reader refuses makes the whole listing fail: the step ends without a word.
  exec("INSERT INTO messages (id, conversation_id, role, content, created_at_ms, seq) "
       "VALUES ('bad', 'c1', 'robot', 'x', 1, 2)");
  apply("c1", kHistory);

  EXPECT_EQ(query("SELECT id, gateway_entry_id FROM messages ORDER BY seq"), (Rows{"u1|NULL", "bad|NULL"}));
  for (const auto& r : logs.records()) EXPECT_NE(r.target, kTarget) << r.message;
}

}  // namespace
}  // namespace vel::conversation
