// A run whose reply the gateway finished while nobody followed it: the program was killed after
// the gateway took the send (or while the reply streamed), so the chat run that stores replies
// is gone. The next sync pass stores the reply from the session's history, once.

#include "vel/conversation/missed_replies.hpp"

#include <gtest/gtest.h>

#include <map>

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
  // The user message as send_message stores it once the gateway took the send.
  void sent(std::string_view key, std::string_view text, std::string_view conversation = kConversation) {
    ok(await(insert_next_message(store, {.id = "u-" + std::string(key), .conversation_id = std::string(conversation),
                                         .role = MessageRole::User, .content = std::string(text),
                                         .idempotency_key = std::string(key), .created_at_ms = now_ms()})));
  }
  // The reply the chat run stores for the run.
  void answered(std::string_view key, std::string_view text) {
    ok(await(insert_reply_once(store, {.id = "a-" + std::string(key), .conversation_id = std::string(kConversation),
                                       .role = MessageRole::Assistant, .content = std::string(text),
                                       .idempotency_key = std::string(key), .created_at_ms = now_ms()})));
  }
  void conversation(std::string_view id) {
    ok(await(upsert_conversation_row(store, {.id = std::string(id), .title = "c", .updated_at_ms = 1,
                                             .created_at_ms = 1})));
  }
  // A gateway that answers chat.history with `messages` and counts the calls.
  GatewayCall gateway(Json messages) {
    return [this, messages = std::move(messages)](std::string method, Json params) -> asio::awaitable<Result<Json>> {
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

// One run key in 256 is masked in the gateway's transcript (its fourth group ends in "fc"): the
// reply is found under the masked key all the same.
TEST_F(MissedReplies, AReplyIsFoundUnderTheKeyTheGatewayMasked) {
  const std::string key = "54fceae3-484f-48b8-95fc-0123456789ab";
  sent(key, "Hello?");
  auto request = gateway(Json::array({user("54fceae3-484f-48b8-95***:user", "Hello?"), reply("The answer.")}));
  vel::testing::run_coro([&]() { return recover_missed_replies(store, request); });
  EXPECT_EQ(replies(), Rows{"The answer.|" + key + "|2"});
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
  // "run-3" stays unanswered (its turn was cut off), so each of these passes, made without the
  // worker's backoff, reads the history again: the cost is one chat.history per conversation.
  EXPECT_EQ(asked, 3);
}

// A send that can never get a reply (stopped, ended in an error or aborted) is not looked for: no
// history is read for it. A send followed by a later turn that has ended is read once: the
// gateway is done with it, but its reply may have come after the end its run seemed to have (the
// gateway queued the send behind the earlier run and answered it with an empty final at once),
// so the reply is stored, and a send the history holds none for is settled. While the later turn
// goes on, the earlier send is read on every pass (here without the worker's backoff).
TEST_F(MissedReplies, OnlySendsThatMayStillGetAReplyAreLookedFor) {
  enum class Step { Sent, Answered, Settled };
  struct Case {
    const char* name;
    std::vector<std::pair<Step, std::string>> steps;
    int reads;         // on the first pass
    int reads_again;   // on the pass after it
    Rows replies;      // content|key afterwards
  };
  const std::vector<Case> cases{
      {"stopped, ended in an error or aborted", {{Step::Sent, "run-1"}, {Step::Settled, "run-1"}}, 0, 0, {}},
      {"followed by a later turn that was answered",
       {{Step::Sent, "run-1"}, {Step::Sent, "run-2"}, {Step::Answered, "run-2"}}, 1, 0, {"A2|run-2", "A1|run-1"}},
      {"followed by a later turn that was stopped",
       {{Step::Sent, "run-1"}, {Step::Sent, "run-2"}, {Step::Settled, "run-2"}}, 1, 0, {"A1|run-1"}},
      {"followed by a later turn that ended, no reply in the history",
       {{Step::Sent, "run-0"}, {Step::Sent, "run-2"}, {Step::Answered, "run-2"}}, 1, 0, {"A2|run-2"}},
      {"still unanswered", {{Step::Sent, "run-1"}}, 1, 0, {"A1|run-1"}},
      {"followed by a later turn still going", {{Step::Sent, "run-1"}, {Step::Sent, "run-2"}}, 1, 1, {"A1|run-1"}},
      {"a settled send before a later one", {{Step::Sent, "run-1"}, {Step::Settled, "run-1"}, {Step::Sent, "run-2"}},
       1, 1, {}},
  };
  // What the gateway holds in each case: the first run answered, the second still going.
  auto request = gateway(Json::array({user("run-1:user", "q1"), reply("A1"), user("run-2:user", "q2")}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh start: no messages, and none of the marks, which last while the program runs.
    exec("DELETE FROM messages; DROP TABLE IF EXISTS temp.settled_sends");
    asked = 0;
    for (const auto& [step, key] : c.steps) {
      if (step == Step::Sent) sent(key, "q");
      if (step == Step::Answered) answered(key, "A2");
      if (step == Step::Settled) ok(await(settle_send(store, kConversation, key)));
    }
    vel::testing::run_coro([&]() { return recover_missed_replies(store, request); });
    EXPECT_EQ(asked, c.reads);
    EXPECT_EQ(query("SELECT content || '|' || idempotency_key FROM messages WHERE role = 'assistant' ORDER BY seq"),
              c.replies);
    asked = 0;
    vel::testing::run_coro([&]() { return recover_missed_replies(store, request); });
    EXPECT_EQ(asked, c.reads_again);
  }
}

// A stop and a pass of the worker can meet: the pass read the history before the stop settled
// the send, and stores the finished reply after the stop removed what was stored under the run.
// The store refuses a reply for a settled send in the same operation that would store it.
TEST_F(MissedReplies, ASettledSendTakesNoReply) {
  sent("run-1", "q");
  ok(await(settle_send(store, kConversation, "run-1")));
  EXPECT_FALSE(ok(await(insert_reply_once(store, {.id = "late", .conversation_id = std::string(kConversation),
                                                  .role = MessageRole::Assistant, .content = "A1",
                                                  .idempotency_key = "run-1", .created_at_ms = now_ms()}))));
  // Another send's reply, and a reply without a key (a turn the gateway resumed), still go in.
  sent("run-2", "q");
  EXPECT_TRUE(ok(await(insert_reply_once(store, {.id = "a2", .conversation_id = std::string(kConversation),
                                                 .role = MessageRole::Assistant, .content = "A2",
                                                 .idempotency_key = "run-2", .created_at_ms = now_ms()}))));
  EXPECT_TRUE(ok(await(insert_reply_once(store, {.id = "a3", .conversation_id = std::string(kConversation),
                                                 .role = MessageRole::Assistant, .content = "A3",
                                                 .gateway_entry_id = "e-3", .created_at_ms = now_ms()}))));
  EXPECT_EQ(query("SELECT content FROM messages WHERE role = 'assistant' ORDER BY seq"), (Rows{"A2", "A3"}));
}

// A pass every 15 s for 45 minutes, with the clock of the worker's backoff in the test's hands:
// each conversation is read 15 s after a read that found nothing, then 30 s, 1 min, 2 min … at
// most 15 min apart, and at once again when a send joins it.
TEST_F(MissedReplies, AConversationIsReadAgainAfterAGrowingIntervalNotOnEveryPass) {
  constexpr std::string_view kSecond = "agent:main:c2";
  conversation(kSecond);
  RecoveryBackoff::Clock::time_point now{};
  RecoveryBackoff backoff({}, [&] { return now; });
  std::map<std::string, std::vector<int>> reads;  // the pass times, in seconds
  int second = 0;
  GatewayCall request = [&](std::string method, Json params) -> asio::awaitable<Result<Json>> {
    EXPECT_EQ(method, "chat.history");
    reads[params["sessionKey"].get<std::string>()].push_back(second);
    co_return Json{{"messages", Json::array()}};
  };
  sent("run-1", "q");
  for (second = 0; second <= 2745; second += 15) {
    now = RecoveryBackoff::Clock::time_point{} + std::chrono::seconds(second);
    if (second == 90) sent("run-2", "q", kSecond);
    if (second == 1005) sent("run-3", "q again");
    vel::testing::run_coro([&]() { return recover_missed_replies(store, request, {}, &backoff); });
  }
  EXPECT_EQ(reads[std::string(kConversation)],
            (std::vector<int>{0, 15, 45, 105, 225, 465, 945, 1005, 1020, 1050, 1110, 1230, 1470, 1950}));
  EXPECT_EQ(reads[std::string(kSecond)], (std::vector<int>{90, 105, 135, 195, 315, 555, 1035, 1935}));
}

// The worker keeps its backoff from pass to pass: over quick passes the conversation of an
// unanswered send is read once, and that of a stopped send never.
TEST_F(MissedReplies, TheSyncWorkerReadsAConversationOnceOverQuickPasses) {
  constexpr std::string_view kSecond = "agent:main:c2";
  conversation(kSecond);
  sent("run-1", "q");
  sent("run-2", "q", kSecond);
  ok(await(settle_send(store, kSecond, "run-2")));
  // Refused on each pass: its attempts count the passes.
  exec(R"(INSERT INTO sync_queue (kind, payload_json, created_at_ms) VALUES ('pin_conv', '{"id":"x","pinned":true}', 1))");
  std::vector<std::string> histories;
  GatewayCall request = [&](std::string method, Json params) -> asio::awaitable<Result<Json>> {
    if (method != "chat.history")
      co_return fail(CoreError::request_refused(Json{{"code", "INVALID_REQUEST"}, {"message", "nope"}}));
    histories.push_back(params["sessionKey"].get<std::string>());
    co_return Json{{"messages", Json::array()}};
  };
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    auto handle = spawn_sync_worker(ex, store, request, {.period = 1ms});
    for (int i = 0; i < 400; ++i) {
      auto passes = co_await store.run([](sqlite::Database& db) -> Result<Rows> {
        return test::rows(db, "SELECT attempts FROM sync_queue");
      });
      if (passes && !passes->empty() && std::stoi(passes->front()) >= 5) break;
      co_await async::sleep_for(5ms);
    }
    handle.shutdown();
  });
  EXPECT_GE(std::stoi(query("SELECT attempts FROM sync_queue").at(0)), 5);
  EXPECT_EQ(histories, std::vector<std::string>{std::string(kConversation)});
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
