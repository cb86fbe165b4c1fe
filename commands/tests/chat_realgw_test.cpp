// Chat end to end against the real gateway on the local port, with the fake model service:
// streamed replies stored, reasoning, stopping, identity backfill and transcript rehydration.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "local_gateway.hpp"
#include "vel/client/uuid.hpp"
#include "vel/connection/manager.hpp"
#include "vel/testing/support.hpp"

namespace vel::commands {
namespace {

using Json = nlohmann::json;
using vel::testing::ModelScript;
using namespace std::chrono_literals;

class ChatRealGateway : public test::LocalGatewaySuite {
 protected:
  Json run(std::string_view name, Json args = Json::object()) {
    auto r = h_->run(name, std::move(args));
    if (!r) throw std::runtime_error(std::string(name) + ": " + r.error().display());
    return *r;
  }
  std::string new_conversation() { return run("create_conversation")["id"]; }
  Json messages(const std::string& id) { return run("messages_for", {{"conversationId", id}}); }

  // The chat events of one run, once it has ended.
  std::vector<Json> run_events(const std::string& run_id) {
    auto ended = [&](const test::RecordingSink::Event& e) {
      return e.name == "chat:event" && e.payload["runId"] == run_id && e.payload["state"] != "delta";
    };
    EXPECT_TRUE(h_->events().wait_for(ended)) << "run " << run_id << " did not end";
    std::vector<Json> out;
    for (const auto& e : h_->events().events())
      if (e.name == "chat:event" && e.payload["runId"] == run_id) out.push_back(Json::parse(e.payload.dump()));
    return out;
  }
  std::string reply_text(const std::vector<Json>& events) {
    std::string text;
    for (const Json& e : events) {
      if (e.value("replace", false)) text.clear();
      text += e.value("deltaText", "");
    }
    return text;
  }
  Json history(const std::string& key) {
    auto r = h_->await([key](CoreClient c) {
      return connection::client_request(c, "chat.history", Json{{"sessionKey", key}, {"limit", 50}});
    });
    if (!r) throw std::runtime_error("chat.history: " + r.error().display());
    return *r;
  }
  std::size_t active_runs() {
    return h_->await([](CoreClient c) -> boost::asio::awaitable<std::size_t> {
      auto runs = co_await c->active_runs.lock();
      co_return runs->size();
    });
  }
  std::filesystem::path sessions_dir() const { return gw_->state_dir() / "agents" / "main" / "sessions"; }
};

TEST_F(ChatRealGateway, AReplyStreamsToThePageAndIsStoredWithItsReasoning) {
  model_->set_script(ModelScript{.reply = "Hello there, this is a streamed reply.", .reasoning = "Let me think it over.",
                                 .chunk_chars = 5});
  const std::string id = new_conversation();
  Json started = run("send_chat", {{"conversationId", id}, {"message", "Hi"}, {"thinking", true}, {"effort", "high"}});
  const std::string run_id = started["run_id"];
  EXPECT_EQ(started["user_message"]["seq"], 1);
  auto events = run_events(run_id);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["state"], "final");
  for (const Json& e : events) EXPECT_EQ(e["sessionKey"], id);
  EXPECT_EQ(reply_text(events), "Hello there, this is a streamed reply.");
  // Deltas carry their text only; the final keeps the gateway's message.
  for (const Json& e : events) {
    if (e["state"] == "delta") {
      EXPECT_TRUE(e["message"].is_null()) << e;
    }
  }
  EXPECT_TRUE(events.back()["message"].is_object()) << events.back();

  Json stored = messages(id);
  ASSERT_EQ(stored.size(), 2u) << stored;
  EXPECT_EQ(stored[0]["role"], "user");
  EXPECT_EQ(stored[0]["content"], "Hi");
  EXPECT_EQ(stored[1]["role"], "assistant");
  EXPECT_EQ(stored[1]["seq"], 2);
  EXPECT_EQ(stored[1]["content"], "Hello there, this is a streamed reply.");
  EXPECT_EQ(stored[1].value("thinking", ""), "Let me think it over.") << stored[1];
  bool reasoning_shown = false;
  for (const auto& e : h_->events().events())
    if (e.name == "chat:thinking" && e.payload["run_id"] == run_id && e.payload["session_key"] == id) reasoning_shown = true;
  EXPECT_TRUE(reasoning_shown);

  // The gateway's entry ids of both messages.
  EXPECT_TRUE(run("backfill_conversation_identity", {{"conversationId", id}}).is_null());
  stored = messages(id);
  EXPECT_TRUE(stored[0].contains("gateway_entry_id")) << stored[0];
  EXPECT_TRUE(stored[1].contains("gateway_entry_id")) << stored[1];
}

// Only items with content go to the gateway, which hands the file on to the agent; every item
// is stored with the user message as the page passed it.
TEST_F(ChatRealGateway, AnAttachedFileReachesTheAgentAndEveryItemIsStored) {
  model_->set_script(ModelScript{.reply = "Read it."});
  const std::string id = new_conversation();
  const Json items = Json::array({
      {{"type", "file"}, {"fileName", "notes.txt"}, {"mimeType", "text/plain"},
       {"content", "dGhlIGhlcm9uIHNsZWVwcyBhdCBub29u"}},  // "the heron sleeps at noon"
      {{"type", "file"}, {"fileName", "empty.txt"}, {"mimeType", "text/plain"}, {"content", ""}},
      {{"type", "file"}, {"fileName", "picked.txt"}, {"path", "/tmp/picked.txt"}},
  });
  Json started = run("send_chat", {{"conversationId", id}, {"message", "Please read the file."}, {"attachments", items}});
  auto events = run_events(started["run_id"]);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["state"], "final") << events.back();

  auto requests = model_->chat_requests();
  ASSERT_FALSE(requests.empty());
  // The gateway inlines a text file into the user's turn (an empty item would have failed the
  // send with "empty payload").
  EXPECT_NE(requests.back().body.find("the heron sleeps at noon"), std::string::npos) << requests.back().body;
  EXPECT_EQ(requests.back().body.find("empty.txt"), std::string::npos) << requests.back().body;
  EXPECT_EQ(requests.back().body.find("picked.txt"), std::string::npos) << requests.back().body;

  Json stored = messages(id);
  ASSERT_GE(stored.size(), 1u);
  EXPECT_EQ(stored[0]["attachments"], items);
}

TEST_F(ChatRealGateway, AStoppedReplyIsNotStoredAndLeavesTheTranscript) {
  const std::string id = new_conversation();
  // A first, complete turn; then a second that is stopped mid-stream.
  model_->set_script(ModelScript{.reply = "First answer."});
  Json first = run("send_chat", {{"conversationId", id}, {"message", "one"}});
  run_events(first["run_id"]);
  model_->set_script(ModelScript{.reply = "A long answer that will be cut off early.", .chunk_chars = 4,
                                 .pause_after_chunks = 3});
  Json second = run("send_chat", {{"conversationId", id}, {"message", "two"}});
  const std::string run_id = second["run_id"];
  ASSERT_TRUE(model_->wait_for_paused(30s));
  EXPECT_TRUE(run("cancel_chat", {{"runId", run_id}}).is_null());
  model_->release_paused();
  auto events = run_events(run_id);
  EXPECT_EQ(events.back()["state"], "aborted");

  Json stored = messages(id);
  ASSERT_EQ(stored.size(), 3u) << stored;  // one, First answer., two
  EXPECT_EQ(stored[2]["content"], "two");
  EXPECT_EQ(active_runs(), 1u);  // the completed first run stays until a sweep
  Json h = history(id);
  for (const Json& m : h["messages"]) {
    if (m.value("role", "") == "assistant") {
      EXPECT_NE(m.dump().find("First answer."), std::string::npos) << m;
    }
  }

  // Stopping the very first reply of a conversation works too.
  const std::string fresh = new_conversation();
  Json only = run("send_chat", {{"conversationId", fresh}, {"message", "hello"}});
  ASSERT_TRUE(model_->wait_for_paused(30s));
  EXPECT_TRUE(run("cancel_chat", {{"runId", only["run_id"]}}).is_null());
  model_->release_paused();
  EXPECT_EQ(run_events(only["run_id"]).back()["state"], "aborted");
  EXPECT_EQ(messages(fresh).size(), 1u);
}

// A message sent into a conversation while its reply streams: the gateway, still holding that
// run, would take it as a follow-up of it (steer it into the run, or queue it and answer it with
// an empty "final" at once). It goes to the gateway once the gateway has let go of the run, so
// each message gets a turn and a reply of its own, each stored after its question; and a stop
// of such a second run ends it as a stop.
TEST_F(ChatRealGateway, AMessageSentWhileAReplyStreamsGetsATurnOfItsOwn) {
  vel::testing::LogCapture logs;
  const std::string id = new_conversation();
  auto waits = [&] { return logs.find("vel_core", spdlog::level::info, "send waits for the conversation's run").size(); };
  // Sends `message` from another thread while a reply of the conversation is held mid-stream,
  // and lets that reply go on once the send waits for it.
  auto send_while_held = [&](const std::string& message) {
    const std::size_t before = waits();
    auto sending = std::async(std::launch::async, [&, message] {
      return run("send_chat", {{"conversationId", id}, {"message", message}});
    });
    for (int i = 0; i < 1500 && waits() == before; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_GT(waits(), before) << "the send did not wait for the streaming reply";
    model_->release_paused();
    return sending.get();
  };
  auto texts = [&] {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Json& m : messages(id)) out.emplace_back(m["role"], m["content"]);
    return out;
  };
  using Texts = std::vector<std::pair<std::string, std::string>>;

  model_->set_script(ModelScript{.reply = "Second answer."});
  model_->enqueue(ModelScript{.reply = "First answer, held for a moment.", .chunk_chars = 4, .pause_after_chunks = 2});
  Json first = run("send_chat", {{"conversationId", id}, {"message", "one"}});
  ASSERT_TRUE(model_->wait_for_paused(30s));
  Json second = send_while_held("two");
  auto first_events = run_events(first["run_id"]);
  ASSERT_FALSE(first_events.empty());
  EXPECT_EQ(first_events.back()["state"], "final") << first_events.back();
  auto second_events = run_events(second["run_id"]);
  ASSERT_FALSE(second_events.empty());
  EXPECT_EQ(second_events.back()["state"], "final") << second_events.back();
  EXPECT_EQ(reply_text(second_events), "Second answer.");
  EXPECT_EQ(texts(), (Texts{{"user", "one"}, {"assistant", "First answer, held for a moment."},
                            {"user", "two"}, {"assistant", "Second answer."}}));
  // The second turn was the model's own request, with the first turn whole before it.
  auto requests = model_->chat_requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_NE(requests.back().body.find("two"), std::string::npos);
  EXPECT_NE(requests.back().body.find("First answer, held for a moment."), std::string::npos) << requests.back().body;

  // Once more, and the second reply is stopped while it streams.
  model_->enqueue(ModelScript{.reply = "Third answer, held for a moment.", .chunk_chars = 4, .pause_after_chunks = 2});
  model_->enqueue(ModelScript{.reply = "A fourth answer that is stopped.", .chunk_chars = 4, .pause_after_chunks = 2});
  Json third = run("send_chat", {{"conversationId", id}, {"message", "three"}});
  ASSERT_TRUE(model_->wait_for_paused(30s));
  Json fourth = send_while_held("four");
  auto third_events = run_events(third["run_id"]);
  ASSERT_FALSE(third_events.empty());
  EXPECT_EQ(third_events.back()["state"], "final") << third_events.back();
  ASSERT_TRUE(model_->wait_until(
      [](const std::vector<vel::testing::ModelRequest>& all) {
        return !all.empty() && all.back().state == vel::testing::StreamState::paused;
      },
      30s));
  EXPECT_TRUE(run("cancel_chat", {{"runId", fourth["run_id"]}}).is_null());
  model_->release_paused();
  auto fourth_events = run_events(fourth["run_id"]);
  ASSERT_FALSE(fourth_events.empty());
  EXPECT_EQ(fourth_events.back()["state"], "aborted") << fourth_events.back();
  Texts stored = texts();
  ASSERT_EQ(stored.size(), 7u);
  EXPECT_EQ(stored[4], (std::pair<std::string, std::string>{"user", "three"}));
  EXPECT_EQ(stored[5], (std::pair<std::string, std::string>{"assistant", "Third answer, held for a moment."}));
  EXPECT_EQ(stored[6], (std::pair<std::string, std::string>{"user", "four"}));
}

// Another client's message runs in the conversation's session (a run this program did not start
// and cannot wait for), and the session queues follow-ups instead of steering them into the
// running turn ("/queue followup"): a message sent meanwhile is queued by the gateway, which
// answers its run at once with an empty "final" and runs its turn later under a run id of its
// own. That turn is followed as the message's run: its reply reaches the page under the message's
// run and is stored under the message. A queued message stopped before its turn ends as a stop.
TEST_F(ChatRealGateway, AMessageTheGatewayQueuesIsAnsweredInTheTurnItRunsForIt) {
  vel::testing::LogCapture logs;
  auto queued_sends = [&] { return logs.find("vel_core", spdlog::level::info, "the gateway queued the send").size(); };
  auto request = [&](std::string method, Json params) {
    auto r = h_->await([method, params](CoreClient c) { return connection::client_request(c, method, params); });
    if (!r) throw std::runtime_error(method + ": " + r.error().display());
    return *r;
  };
  // Sent as the other client: the program keeps no run for it.
  auto other_client_sends = [&](const std::string& id, const std::string& message) {
    request("chat.send", {{"sessionKey", id}, {"message", message}, {"idempotencyKey", new_uuid_v4()}});
  };
  // A conversation whose session queues follow-ups (the gateway keeps the mode in the session's
  // entry of its index).
  auto queueing_conversation = [&] {
    const std::string id = new_conversation();
    other_client_sends(id, "/queue followup");
    auto queue_mode = [&]() -> std::string {
      std::ifstream file(sessions_dir() / "sessions.json");
      const Json index = Json::parse(file, nullptr, /*allow_exceptions=*/false);
      if (!index.is_object() || !index.contains(id) || !index[id].is_object()) return "";
      return index[id].value("queueMode", "");
    };
    for (int i = 0; i < 600 && queue_mode() != "followup"; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(queue_mode(), "followup");
    return id;
  };
  using Texts = std::vector<std::pair<std::string, std::string>>;
  auto texts = [&](const std::string& id) {
    Texts out;
    for (const Json& m : messages(id)) out.emplace_back(m["role"], m["content"]);
    return out;
  };

  const std::string id = queueing_conversation();
  model_->set_script(ModelScript{.reply = "The queued turn's answer."});
  model_->enqueue(ModelScript{.reply = "The other client's answer.", .chunk_chars = 4, .pause_after_chunks = 2});
  other_client_sends(id, "one");
  ASSERT_TRUE(model_->wait_for_paused(30s));
  Json queued = run("send_chat", {{"conversationId", id}, {"message", "two"}});
  model_->release_paused();
  auto events = run_events(queued["run_id"]);
  EXPECT_EQ(queued_sends(), 1u);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["state"], "final") << events.back();
  for (const Json& e : events) EXPECT_EQ(e["runId"], queued["run_id"]);
  EXPECT_EQ(reply_text(events), "The queued turn's answer.");
  EXPECT_EQ(texts(id), (Texts{{"user", "two"}, {"assistant", "The queued turn's answer."}}));

  // Stopped while it waits in the gateway's queue.
  const std::string other = queueing_conversation();
  model_->enqueue(ModelScript{.reply = "The other client's second answer.", .chunk_chars = 4, .pause_after_chunks = 2});
  other_client_sends(other, "three");
  ASSERT_TRUE(model_->wait_for_paused(30s));
  Json stopped = run("send_chat", {{"conversationId", other}, {"message", "four"}});
  for (int i = 0; i < 1500 && queued_sends() < 2; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(queued_sends(), 2u) << "the gateway did not queue the message";
  EXPECT_TRUE(run("cancel_chat", {{"runId", stopped["run_id"]}}).is_null());
  model_->release_paused();
  auto stopped_events = run_events(stopped["run_id"]);
  ASSERT_FALSE(stopped_events.empty());
  EXPECT_EQ(stopped_events.back()["state"], "aborted") << stopped_events.back();
  EXPECT_EQ(texts(other), (Texts{{"user", "four"}}));
}

TEST_F(ChatRealGateway, ALostTranscriptIsRebuiltFromTheStoreBeforeTheNextSend) {
  model_->set_script(ModelScript{.reply = "Noted: the code word is heron."});
  const std::string id = new_conversation();
  Json first = run("send_chat", {{"conversationId", id}, {"message", "Remember the code word heron."}});
  run_events(first["run_id"]);

  // The gateway loses the session's transcript file.
  std::ifstream index_file(sessions_dir() / "sessions.json");
  Json index = Json::parse(index_file);
  ASSERT_TRUE(index.contains(id)) << index.dump();
  std::filesystem::path transcript = index[id].value("sessionFile", "");
  if (transcript.empty()) transcript = sessions_dir() / (index[id].value("sessionId", "") + ".jsonl");
  ASSERT_TRUE(std::filesystem::remove(transcript)) << transcript;

  model_->clear_requests();
  Json second = run("send_chat", {{"conversationId", id}, {"message", "What was the code word?"}});
  run_events(second["run_id"]);
  auto requests = model_->chat_requests();
  ASSERT_FALSE(requests.empty());
  // The model saw the earlier turn again: the transcript was written back from the store.
  EXPECT_NE(requests.back().body.find("Remember the code word heron."), std::string::npos) << requests.back().body;
}

}  // namespace
}  // namespace vel::commands
