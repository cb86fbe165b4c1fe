// A run whose reply the gateway finished while nobody followed it: the program was killed after
// the gateway took the send (or while the reply streamed), so the chat run that stores replies
// is gone. The next sync pass stores the reply from the session's history, once.

#include "vel/conversation/missed_replies.hpp"

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include "store_fixture.hpp"
#include "vel/async/timeout.hpp"
#include "vel/client/time.hpp"

namespace vel::conversation {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using test::ok;
using test::Rows;
using namespace std::chrono_literals;

constexpr std::string_view kConversation = "agent:main:c1";

Json user(std::string_view key, std::string_view text) {
  return {{"role", "user"}, {"content", {{{"type", "text"}, {"text", text}}}}, {"idempotencyKey", key}};
}
Json reply(std::string_view text, Json extra = Json::object()) {
  Json m{{"role", "assistant"}, {"content", {{{"type", "text"}, {"text", text}}}}, {"stopReason", "stop"}};
  m.update(extra);
  return m;
}
// The user turn the gateway adds after a restart, as its history gives it: the text as plain
// content, no idempotency key.
constexpr std::string_view kResumeTurn =
    "[System] Your previous turn was interrupted by a gateway restart while OpenClaw was waiting on tool/model work. "
    "Continue from the existing transcript and finish the interrupted response.";
Json gateway_turn(std::string_view text = kResumeTurn) {
  return {{"role", "user"}, {"content", text}, {"timestamp", 1797449168490}, {"__openclaw", {{"id", "07ea40bc"}}}};
}
// A reply with the transcript entry id the gateway keeps under "__openclaw".
Json entry_reply(std::string_view id, std::string_view text, Json extra = Json::object()) {
  Json m = reply(text, std::move(extra));
  m["__openclaw"] = {{"id", id}, {"seq", 4}};
  return m;
}

struct MissedReplies : test::StoreTest {
  MissedReplies() {
    ok(await(upsert_conversation_row(store, {.id = std::string(kConversation), .title = "c1", .updated_at_ms = 1,
                                             .created_at_ms = 1})));
  }
  // The user message as send_chat stores it once the gateway took the send.
  void sent(std::string_view key, std::string_view text) {
    ok(await(insert_next_message(store, {.id = "u-" + std::string(key), .conversation_id = std::string(kConversation),
                                         .role = MessageRole::User, .content = std::string(text),
                                         .idempotency_key = std::string(key), .created_at_ms = now_ms()})));
  }
  // A gateway that answers chat.history with `messages` and counts the calls.
  SyncRequest gateway(Json messages) {
    return [this, messages = std::move(messages)](std::string_view method, Json params) -> asio::awaitable<Result<Json>> {
      ++asked;
      EXPECT_EQ(method, "chat.history");
      EXPECT_EQ(params["sessionKey"], kConversation);
      co_return Json{{"sessionKey", kConversation}, {"messages", messages}};
    };
  }
  Rows replies() {
    return query("SELECT content || '|' || idempotency_key || '|' || seq FROM messages WHERE role = 'assistant' ORDER BY seq");
  }
  int asked = 0;
};

TEST_F(MissedReplies, AReplyFinishedWhileTheProgramWasDownIsStoredOnceFromTheHistory) {
  sent("run-1", "Hello?");
  auto request = gateway(Json::array({user("run-1:user", "Hello?"), reply("Hi, here is the answer.")}));
  vel::testing::run_coro([&]() { return recover_missed_replies(store, request); });
  EXPECT_EQ(replies(), Rows{"Hi, here is the answer.|run-1|2"});
  EXPECT_EQ(asked, 1);

  // Answered now: the next pass does not ask again, and the chat run's own store (had it lived
  // on) leaves the one reply alone.
  vel::testing::run_coro([&]() { return recover_missed_replies(store, request); });
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(ok(await(insert_reply_once(store, {.id = "late", .conversation_id = std::string(kConversation),
                                                  .role = MessageRole::Assistant, .content = "Hi, here is the answer.",
                                                  .idempotency_key = "run-1", .created_at_ms = now_ms()}))));
  EXPECT_EQ(replies(), Rows{"Hi, here is the answer.|run-1|2"});
}

TEST_F(MissedReplies, TheSyncWorkerStoresItOnItsFirstPass) {
  sent("run-2", "Still there?");
  auto request = gateway(Json::array({user("run-2:user", "Still there?"), reply("Yes.")}));
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto handle = spawn_sync_worker(ex, store, request, {.period = 1h});
    for (int i = 0; i < 400 && asked == 0; ++i) co_await async::sleep_for(5ms);
    co_await async::sleep_for(50ms);
    handle.shutdown();
  });
  EXPECT_EQ(replies(), Rows{"Yes.|run-2|2"});
}

// A restart cut "run-3" off; the gateway then added its own user turn and the model answered it.
// The reply is the conversation's, stored on its own and once; the gateway's turn is not stored.
TEST_F(MissedReplies, AReplyToATurnTheGatewayResumedAfterARestartIsStoredOnceOnItsOwn) {
  sent("run-2", "First question");
  ok(await(insert_reply_once(store, {.id = "a-2", .conversation_id = std::string(kConversation),
                                     .role = MessageRole::Assistant, .content = "First answer",
                                     .idempotency_key = "run-2", .created_at_ms = now_ms()})));
  sent("run-3", "Second question");
  auto request = gateway(Json::array({user("run-2:user", "First question"), entry_reply("e-2", "First answer"),
                                      user("run-3:user", "Second question"), gateway_turn(),
                                      entry_reply("e-4", "The answer, finished after the restart.")}));
  for (int pass = 0; pass < 3; ++pass) vel::testing::run_coro([&]() { return recover_missed_replies(store, request); });
  EXPECT_EQ(query("SELECT role || '|' || content || '|' || ifnull(idempotency_key, '-') || '|' || "
                  "ifnull(gateway_entry_id, '-') || '|' || seq FROM messages ORDER BY seq"),
            (Rows{"user|First question|run-2|-|1", "assistant|First answer|run-2|-|2", "user|Second question|run-3|-|3",
                  "assistant|The answer, finished after the restart.|-|e-4|4"}));
  EXPECT_EQ(query("SELECT message_count FROM conversations"), Rows{"4"});
  // "run-3" stays unanswered (its turn was cut off), so each pass reads the history again: the
  // cost is the one chat.history per conversation a pass already pays for it.
  EXPECT_EQ(asked, 3);
}

TEST(ResumedTurnReplies, OnlyTheNormalReplyOfAGatewayResumeTurnWithAnEntryId) {
  struct Case {
    const char* name;
    Json messages;
    std::vector<ResumedReply> expected;
  };
  const std::string with_note =
      std::string(kResumeTurn) + "\n\nNote: The interrupted final reply was captured: \"partial\"";
  const std::vector<Case> cases{
      {"the reply after the turn", Json::array({user("k:user", "q"), gateway_turn(), entry_reply("e1", "a")}),
       {{"e1", "a"}}},
      {"the turn with the captured final reply", Json::array({gateway_turn(with_note), entry_reply("e1", "a")}),
       {{"e1", "a"}}},
      {"wrapped under message", Json::array({Json{{"message", gateway_turn()}}, Json{{"message", entry_reply("e1", "a")}}}),
       {{"e1", "a"}}},
      {"the turn's text in parts",
       Json::array({Json{{"role", "user"}, {"content", {{{"type", "text"}, {"text", kResumeTurn}}}}},
                    entry_reply("e1", "a")}),
       {{"e1", "a"}}},
      {"one per restart", Json::array({gateway_turn(), entry_reply("e1", "a"), gateway_turn(), entry_reply("e2", "b")}),
       {{"e1", "a"}, {"e2", "b"}}},
      {"only the turn's first reply", Json::array({gateway_turn(), entry_reply("e1", "a"), entry_reply("e2", "b")}),
       {{"e1", "a"}}},
      {"our own turn's reply", Json::array({user("k:user", "q"), entry_reply("e1", "a")}), {}},
      {"another keyless turn", Json::array({gateway_turn("Read HEARTBEAT.md if it exists."), entry_reply("e1", "a")}),
       {}},
      {"the gateway's words elsewhere", Json::array({gateway_turn("Why was I interrupted by a gateway restart?"),
                                                     entry_reply("e1", "a")}),
       {}},
      {"still running", Json::array({gateway_turn()}), {}},
      {"the next turn came first", Json::array({gateway_turn(), user("n:user", "q2"), entry_reply("e1", "a")}), {}},
      {"ended in error", Json::array({gateway_turn(), entry_reply("e1", "boom", {{"stopReason", "error"}})}), {}},
      {"aborted", Json::array({gateway_turn(), entry_reply("e1", "par", {{"stopReason", "aborted"}})}), {}},
      {"no text", Json::array({gateway_turn(), entry_reply("e1", "")}), {}},
      {"no entry id", Json::array({gateway_turn(), reply("a")}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resumed_turn_replies(Json{{"messages", c.messages}}), c.expected);
  }
  EXPECT_TRUE(resumed_turn_replies(Json::object()).empty());
}

TEST(FinishedReply, OnlyAReplyThatEndedNormallyAfterItsOwnTurn) {
  struct Case {
    const char* name;
    Json messages;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {"the reply after the turn", Json::array({user("k:user", "q"), reply("a")}), "a"},
      {"the key without the suffix", Json::array({user("k", "q"), reply("a")}), "a"},
      {"wrapped under message", Json::array({Json{{"message", user("k:user", "q")}}, Json{{"message", reply("a")}}}), "a"},
      {"another turn's reply", Json::array({user("other:user", "q"), reply("a")}), std::nullopt},
      {"still running", Json::array({user("k:user", "q")}), std::nullopt},
      {"the next turn came first", Json::array({user("k:user", "q"), user("n:user", "q2"), reply("a")}), std::nullopt},
      {"a stopped run's partial", Json::array({user("k:user", "q"), reply("par", {{"idempotencyKey", "k:assistant"}})}),
       std::nullopt},
      {"ended in error", Json::array({user("k:user", "q"), reply("boom", {{"stopReason", "error"}})}), std::nullopt},
      {"aborted", Json::array({user("k:user", "q"), reply("par", {{"stopReason", "aborted"}})}), std::nullopt},
      {"no text", Json::array({user("k:user", "q"), reply("")}), std::nullopt},
      {"text parts joined", Json::array({user("k:user", "q"),
                                         Json{{"role", "assistant"},
                                              {"content", {{{"type", "thinking"}, {"thinking", "hm"}},
                                                           {{"type", "text"}, {"text", "a"}},
                                                           {{"type", "text"}, {"text", "b"}}}}}}),
       "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(finished_reply(Json{{"messages", c.messages}}, "k"), c.expected);
  }
  EXPECT_EQ(finished_reply(Json::object(), "k"), std::nullopt);
}

}  // namespace
}  // namespace vel::conversation
