// Against the real gateway: it must take the transcripts we write as the session's history,
// hand a reset session's history back once we restored it, follow the leaf we append after a
// stop (found under the key the gateway filed the session by), and keep a session deleted that
// was deleted while its reply streamed.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "vel/core_client/core_client.hpp"
#include "vel/client/text.hpp"
#include "vel/client/uuid.hpp"
#include "vel/connection/connect.hpp"
#include "vel/conversation/conversations.hpp"
#include "vel/conversation/messages.hpp"
#include "vel/conversation/sync_worker.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/protocol/gateway_connection.hpp"
#include "vel/testing/shared_real_gateway.hpp"
#include "vel/testing/support.hpp"
#include "vel/transcript/files.hpp"
#include "vel/transcript/rehydrate.hpp"
#include "vel/transcript/stopped_isolation.hpp"

namespace vel::conversation {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using transcript::agent_sessions_dir;
using transcript::isolate_stopped_response;
using transcript::message_content_text;
using transcript::message_idempotency_key;
using transcript::rehydrate_conversation;
using transcript::same_idempotency_key;

// One request on a fresh connection with the gateway's shared token.
asio::awaitable<void> request(CoreClient client, std::string token, std::string method, Json params,
                              std::optional<Result<Json>>* out) {
  std::vector<std::string> scopes;
  for (const char* s : {"operator.read", "operator.write", "operator.admin"}) scopes.emplace_back(s);
  auto conn = co_await connection::connect_client(client, protocol::ConnectAuth::token(std::move(token)), scopes);
  if (!conn) {
    out->emplace(std::unexpected(conn.error()));
    co_return;
  }
  out->emplace(co_await protocol::connection_request(*conn, method, std::move(params)));
}

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

struct TranscriptOnRealGateway : vel::testing::RealGatewayTest {
  vel::testing::TempDir home;
  std::optional<vel::testing::ScopedEnv> home_env;  // set after the shared gateway found its peer in HOME
  std::shared_ptr<platform::MemoryCredentialStore> secrets = std::make_shared<platform::MemoryCredentialStore>();
  platform::ScopedCredentialStore scoped_secrets{secrets};
  std::optional<CoreClient> client;
  std::string key;

  void SetUp() override {
    RealGatewayTest::SetUp();
    if (HasFatalFailure()) return;
    home_env.emplace("HOME", home.path().c_str());
    auto c = core_client_new({"http://127.0.0.1:9", gateway().url(), home / "data", "en-US"});
    ASSERT_TRUE(c) << c.error();
    client.emplace(std::move(*c));
    key = "agent:main:" + unique_name("conv");
  }

  Json call(const std::string& method, Json params) {
    std::optional<Result<Json>> out;
    vel::testing::run_coro_mt([&, c = *client, token = gateway().token()]() {
      return request(c, token, method, params, &out);
    }, 2);
    if (!out || !*out) ADD_FAILURE() << method << ": " << (out ? out->error().display() : "no answer");
    return out && *out ? **out : Json();
  }
  std::string send(const std::string& text, std::string run = new_uuid_v4()) {
    call("chat.send", {{"sessionKey", key}, {"message", text}, {"idempotencyKey", run}});
    return run;
  }
  Json history() { return call("chat.history", {{"sessionKey", key}, {"limit", 50}})["messages"]; }
  // The session's messages as "role: text" (the text of every content part).
  std::vector<std::string> turns() {
    std::vector<std::string> out;
    for (const auto& m : history()) out.push_back(m.value("role", "") + ": " + message_content_text(m));
    return out;
  }
  bool replied(const std::string& text) {
    for (const auto& m : history())
      if (m.value("role", "") == "assistant" && m.value("stopReason", "") == "stop" && message_content_text(m) == text)
        return true;
    return false;
  }
  // What the model was asked last, as "role: text" without the system prompt and without the
  // time stamp the gateway puts before user messages ("[Mon 2026-12-14 17:22 UTC] ").
  std::vector<std::string> last_prompt() {
    auto requests = model().chat_requests();
    if (requests.empty()) return {};
    std::vector<std::string> out;
    for (const auto& m : requests.back().json["messages"]) {
      const std::string role = m.value("role", "");
      if (role == "system") continue;
      std::string text = message_content_text(m);
      if (role == "user" && text.starts_with("[")) text = text.substr(text.find("] ") + 2);
      out.push_back(role + ": " + text);
    }
    return out;
  }
  Json index() {
    return Json::parse(vel::testing::read_file(agent_sessions_dir(gateway().state_dir(), "main") / "sessions.json"));
  }
  // The gateway files the session under its key lower-cased.
  std::vector<Json> transcript() {
    std::vector<Json> out;
    const std::string text = vel::testing::read_file(index()[ascii_lower(key)]["sessionFile"].get<std::string>());
    for (std::size_t at = 0; at < text.size();) {
      const auto end = text.find('\n', at);
      out.push_back(Json::parse(text.substr(at, end - at)));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  }

  const ConversationStore& store() const { return (*client)->store; }
  template <class T>
  T await(asio::awaitable<Result<T>> op) {
    std::optional<Result<T>> out;
    vel::testing::run_coro([&]() -> asio::awaitable<void> { out.emplace(co_await std::move(op)); });
    EXPECT_TRUE(*out) << out->error();
    return std::move(**out);
  }
  void await(asio::awaitable<VoidResult> op) {
    std::optional<VoidResult> out;
    vel::testing::run_coro([&]() -> asio::awaitable<void> { out.emplace(co_await std::move(op)); });
    EXPECT_TRUE(*out) << out->error();
  }
  void store_turn(std::uint64_t seq, MessageRole role, std::string text, std::optional<std::string> run = {}) {
    await(insert_message(store(), Message{key + "-" + std::to_string(seq), key, role, std::move(text), {}, {}, {},
                                          std::move(run), {}, 1797268000000 + static_cast<std::int64_t>(seq), seq}));
  }
  void rehydrate() {
    vel::testing::run_coro([&]() { return rehydrate_conversation(store(), gateway().state_dir(), key, key); });
  }
  // A reply that streams three pieces and then waits until it is stopped.
  void slow_reply() {
    vel::testing::ModelScript slow;
    slow.reply = "a reply that will be stopped";
    slow.chunk_chars = 4;
    slow.pause_after_chunks = 3;
    model().set_script(slow);
  }
  void stop(const std::string& run) {
    ASSERT_TRUE(model().wait_for_paused(30s));
    call("chat.abort", {{"sessionKey", key}, {"runId", run}});
    auto isolated = isolate_stopped_response(gateway().state_dir(), key, run);
    ASSERT_TRUE(isolated) << isolated.error() << "\n" << Json(transcript()).dump(1);
    model().set_script({});
    model().release_paused();
  }
};

TEST_F(TranscriptOnRealGateway, TheRebuiltTranscriptIsTheHistoryTheModelSees) {
  await(upsert_conversation_row(store(), ConversationMeta{key, "T", 1, 1, false, 0, false, {}}));
  store_turn(1, MessageRole::User, "My name is Ada.", "run-1");
  store_turn(2, MessageRole::Assistant, "Nice to meet you, Ada.");
  rehydrate();
  const std::string session_id = index()[key]["sessionId"];
  EXPECT_EQ(await(query_gateway_session_id(store(), key)), session_id);

  send("What is my name?");
  ASSERT_TRUE(wait_until([&] { return replied("Hello from the fake model."); }));
  EXPECT_EQ(last_prompt(), (std::vector<std::string>{"user: My name is Ada.", "assistant: Nice to meet you, Ada.",
                                                     "user: What is my name?"}));
  // The gateway went on in our transcript.
  EXPECT_EQ(index()[key]["sessionId"], session_id);
}

TEST_F(TranscriptOnRealGateway, AResetSessionGetsItsHistoryBack) {
  await(upsert_conversation_row(store(), ConversationMeta{key, "T", 1, 1, false, 0, false, {}}));
  const std::string run = send("Remember the word tulip.");
  ASSERT_TRUE(wait_until([&] { return replied("Hello from the fake model."); }));
  store_turn(1, MessageRole::User, "Remember the word tulip.", run);
  store_turn(2, MessageRole::Assistant, "Hello from the fake model.");
  rehydrate();  // all there: only remembers the session id
  const std::string before = index()[key]["sessionId"];
  EXPECT_EQ(await(query_gateway_session_id(store(), key)), before);

  call("sessions.reset", {{"key", key}});
  ASSERT_NE(index()[key]["sessionId"], before);
  EXPECT_EQ(turns(), std::vector<std::string>{});

  rehydrate();
  EXPECT_EQ(index()[key]["sessionId"], before);
  model().clear_requests();
  send("Which word?");
  ASSERT_TRUE(wait_until([&] { return model().chat_requests().size() == 1; }));
  EXPECT_EQ(last_prompt(), (std::vector<std::string>{"user: Remember the word tulip.",
                                                     "assistant: Hello from the fake model.", "user: Which word?"}));
}

TEST_F(TranscriptOnRealGateway, AStoppedFirstTurnLeavesNoPartialReplyInTheHistory) {
  slow_reply();
  stop(send("First question"));
  // Without the leaf the gateway's history starts with the stopped partial reply. How far the run
  // got before the stop decides whether the gateway wrote the question: kept when it did, as on
  // a later turn; otherwise the session goes back to the root.
  auto history = turns();
  ASSERT_TRUE(history.empty() || history == std::vector<std::string>{"user: First question"})
      << ::testing::PrintToString(history) << "\n" << Json(transcript()).dump(1);
  if (history.empty()) {
    EXPECT_TRUE(transcript().back()["targetId"].is_null()) << transcript().back();
  }

  // The next turn goes on without the partial reply (the gateway may leave the unanswered
  // question out too).
  send("Second question");
  ASSERT_TRUE(wait_until([&] { return replied("Hello from the fake model."); }));
  history = turns();
  const std::vector<std::string> answered{"user: Second question", "assistant: Hello from the fake model."};
  const std::vector<std::string> both{"user: First question", answered[0], answered[1]};
  EXPECT_TRUE(history == answered || history == both) << ::testing::PrintToString(history);
}

// The stopped turn's key ends its fourth group in "fc", which the gateway takes for another
// service's key and masks in the transcript: the stop still finds the question.
TEST_F(TranscriptOnRealGateway, AStoppedLaterTurnRewindsToItsQuestion) {
  send("First question");
  ASSERT_TRUE(wait_until([&] { return replied("Hello from the fake model."); }));
  slow_reply();
  std::string masked_run = new_uuid_v4();
  masked_run.replace(21, 2, "fc");
  const std::string run = send("Second question", masked_run);
  stop(run);
  const auto entries = transcript();
  std::string question_id;
  for (const auto& e : entries) {
    if (e.value("type", "") != "message") continue;
    const auto stored = message_idempotency_key(e["message"]);
    if (stored && same_idempotency_key(*stored, run + ":user")) question_id = e["id"];
  }
  ASSERT_FALSE(question_id.empty()) << Json(entries).dump(1);
  const auto leaf = std::find_if(entries.rbegin(), entries.rend(), [](const Json& e) {
    return e.value("type", "") == "leaf" && !e.contains("appendMode");  // ours, not the gateway's own
  });
  ASSERT_NE(leaf, entries.rend()) << Json(entries).dump(1);
  EXPECT_EQ((*leaf)["targetId"], question_id);
  EXPECT_EQ(turns(), (std::vector<std::string>{"user: First question", "assistant: Hello from the fake model.",
                                               "user: Second question"}));
}

// The key in other letter cases than the gateway's: the gateway files the session lower-cased,
// and the stop, named with the key as given, still finds it there and cuts the reply.
TEST_F(TranscriptOnRealGateway, AStopFindsTheSessionUnderTheKeyTheGatewayLowerCased) {
  const std::string filed = key;
  key = "Agent:Main:" + key.substr(std::string_view("agent:main:").size());
  for (std::size_t i = std::string_view("Agent:Main:").size(); i < key.size(); ++i)
    key[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[i])));
  send("First question");
  ASSERT_TRUE(wait_until([&] { return replied("Hello from the fake model."); }));
  EXPECT_TRUE(index().contains(filed));
  EXPECT_FALSE(index().contains(key));
  slow_reply();
  stop(send("Second question"));
  EXPECT_EQ(transcript().back().value("type", ""), "leaf") << Json(transcript()).dump(1);
  EXPECT_EQ(turns(), (std::vector<std::string>{"user: First question", "assistant: Hello from the fake model.",
                                               "user: Second question"}));
}

// Deleted while its reply still streams. Left running, the run stands in the deletion's way (the
// gateway will not archive a session with an active run) or, ending just after it, writes the
// session back; the deletion stops it and waits for its end, and the session stays deleted.
TEST_F(TranscriptOnRealGateway, ASessionDeletedWhileItsReplyStreamsStaysDeleted) {
  await(upsert_conversation_row(store(), ConversationMeta{key, "T", 1, 1, false, 0, false, {}}));
  send("First question");
  ASSERT_TRUE(wait_until([&] { return replied("Hello from the fake model."); }));
  slow_reply();
  const std::string run = send("Second question");
  ASSERT_TRUE(model().wait_for_paused(30s));

  await(delete_conversation_row(store(), key));
  GatewayCall sync_request = [this](std::string method, Json params) -> asio::awaitable<Result<Json>> {
    std::optional<Result<Json>> out;
    co_await request(*client, gateway().token(), std::string(method), std::move(params), &out);
    if (!out) co_return fail(CoreError::internal("no answer"));
    co_return std::move(*out);
  };
  vel::testing::run_coro_mt([&]() { return drain_sync_queue(store(), sync_request); }, 2);
  EXPECT_EQ(await(count_sync_queue(store())), 0);
  model().set_script({});
  model().release_paused();  // whatever of the run is still waiting on the model goes on now

  call("agent.wait", {{"runId", run}, {"timeoutMs", 10000}});
  EXPECT_FALSE(wait_until([&] { return index().contains(key); }, 3s)) << index()[key];
}

}  // namespace
}  // namespace vel::conversation
