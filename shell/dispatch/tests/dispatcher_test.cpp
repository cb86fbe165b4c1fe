#include "vel/dispatch/dispatcher.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "vel/auth/auth_token.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/client/config.hpp"
#include "vel/commands/registry.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/testing/support.hpp"
#include "doubles.hpp"

namespace vel::dispatch {
namespace {

using test::NoEvents;

using Json = nlohmann::json;

// A wait in a test that should end promptly; the limit only keeps a broken build from hanging.
constexpr auto kHang = std::chrono::seconds(30);

// The answers a call received, with the thread each arrived on.
class Answers {
 public:
  Resolver resolver(std::string tag = {}) {
    return [this, tag](Answer a) {
      std::lock_guard lock(mu_);
      got_.push_back({std::move(a), std::this_thread::get_id(), tag});
      changed_.notify_all();
    };
  }
  struct Got {
    Answer answer;
    std::thread::id thread;
    std::string tag;
  };
  std::vector<Got> all() const {
    std::lock_guard lock(mu_);
    return got_;
  }
  // Waits until `n` answers are in; false if they never come.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, kHang, [&] { return got_.size() >= n; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Got> got_;
};

// A credential store in memory whose calls wait at a gate until the test opens it, recording
// each call and its thread. A call on the test's own thread is not held (it would hang the
// test): it goes through at once and is recorded like the others.
class GatedStore : public platform::CredentialStore {
 public:
  struct Call {
    std::string what;  // "get auth_token", "remove auth_token", …
    std::thread::id thread;
  };

  std::expected<std::string, platform::StoreError> get(std::string_view service, std::string_view account) override {
    pass("get", account);
    return inner_.get(service, account);
  }
  std::expected<void, platform::StoreError> set(std::string_view service, std::string_view account,
                                                std::string_view secret) override {
    pass("set", account);
    return inner_.set(service, account, secret);
  }
  std::expected<void, platform::StoreError> remove(std::string_view service, std::string_view account) override {
    pass("remove", account);
    return inner_.remove(service, account);
  }

  platform::MemoryCredentialStore& inner() { return inner_; }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits until `n` calls have reached the store; false if they never do.
  bool wait_for_calls(std::size_t n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, kHang, [&] { return calls_.size() >= n; });
  }
  std::vector<Call> calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  void pass(std::string_view op, std::string_view account) {
    std::unique_lock lock(mu_);
    calls_.push_back({std::string(op) + " " + std::string(account), std::this_thread::get_id()});
    changed_.notify_all();
    if (std::this_thread::get_id() != test_thread_) changed_.wait(lock, [&] { return open_; });
  }

  platform::MemoryCredentialStore inner_;
  const std::thread::id test_thread_ = std::this_thread::get_id();
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
  bool open_ = false;
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No account service and no gateway listen on the discard port; no command here reaches them.
    auto c = core_client_new(ClientConfig{"http://127.0.0.1:9", "ws://127.0.0.1:9", dir_.path(), "en-US"});
    ASSERT_TRUE(c) << c.error();
    client_.emplace(std::move(*c));
    dispatcher_.emplace(*client_, std::make_shared<NoEvents>(), io_.get_executor());
  }

  // One call to its answer: the runtime runs until every task is done.
  Answer call(std::string_view name, Payload payload) {
    Answers answers;
    EXPECT_TRUE(dispatcher_->invoke(name, std::move(payload), answers.resolver())) << name;
    io_.restart();
    io_.run();
    auto got = answers.all();
    EXPECT_EQ(got.size(), 1u) << name;
    return got.empty() ? Answer{} : got.front().answer;
  }
  Answer call_text(std::string_view name, std::string_view args) {
    Answers answers;
    EXPECT_TRUE(dispatcher_->invoke_text(name, args, answers.resolver())) << name;
    io_.restart();
    io_.run();
    auto got = answers.all();
    EXPECT_EQ(got.size(), 1u) << name;
    return got.empty() ? Answer{} : got.front().answer;
  }
  Json conversations() {
    Answer a = call("list_conversations", Json::object());
    EXPECT_TRUE(a.ok) << a;
    return Json::parse(a.json);
  }

  testing::TempDir dir_;
  std::optional<CoreClient> client_;
  boost::asio::io_context io_;
  std::optional<Dispatcher> dispatcher_;
};

TEST_F(DispatcherTest, ANameOutsideTheTableIsNotFoundAndNothingRuns) {
  std::vector<std::string> names = {"Gateway_status", "GATEWAY_STATUS", "gateway_status ", " gateway_status",
                                    "gateway_statu",  "gateway-status", "",                "plugin:window|title",
                                    std::string("gateway_status\0", 15)};
  // A listed command that has no function yet is not in the table either.
  for (const commands::ListedCommand& c : commands::command_listing())
    if (!commands::find_command(c.name)) names.emplace_back(c.name);
  for (const std::string& name : names) {
    SCOPED_TRACE("'" + name + "'");
    Answers answers;
    EXPECT_FALSE(dispatcher_->invoke(name, Json::object(), answers.resolver()));
    EXPECT_FALSE(dispatcher_->invoke_text(name, "{", answers.resolver()));
    io_.restart();
    io_.run();
    const auto got = answers.all();
    ASSERT_EQ(got.size(), 2u);
    for (const auto& g : got) EXPECT_EQ(g.answer, error_answer("Command " + name + " not found"));
  }
}

TEST_F(DispatcherTest, ArgumentErrorsAreAnsweredWithTheLayersText) {
  const std::string page = "invalid args `conversationId` for command `messages_for_page`: ";
  const struct {
    const char* name;
    const char* args;
    std::string expected;
  } cases[] = {
      {"messages_for_page", "{}", page + "command messages_for_page missing required key conversationId"},
      {"messages_for_page", R"({"before":1,"limit":1})", page + "command messages_for_page missing required key conversationId"},
      {"messages_for_page", "[]", page + "command messages_for_page missing required key conversationId"},
      {"messages_for_page", "null", page + "command messages_for_page missing required key conversationId"},
      {"messages_for_page", R"("conversationId")", page + "command messages_for_page missing required key conversationId"},
      {"messages_for_page", R"({"conversationId":7,"before":1,"limit":1})",
       page + "invalid type: integer `7`, expected a string"},
      {"messages_for_page", R"({"conversationId":"c","limit":1})",
       "invalid args `before` for command `messages_for_page`: command messages_for_page missing required key before"},
      {"messages_for_page", R"({"conversationId":"c","before":"9","limit":1})",
       "invalid args `before` for command `messages_for_page`: invalid type: string \"9\", expected i64"},
      {"messages_for_page", R"({"conversationId":"c","before":1,"limit":-1})",
       "invalid args `limit` for command `messages_for_page`: invalid value: integer `-1`, expected u32"},
      {"messages_for_page", R"({"conversationId":"c","before":1,"limit":4294967296})",
       "invalid args `limit` for command `messages_for_page`: invalid value: integer `4294967296`, expected u32"},
      {"messages_for_page", R"({"conversationId":"c","before":1,"limit":1.0})",
       "invalid args `limit` for command `messages_for_page`: invalid type: floating point `1.0`, expected u32"},
      {"rename_conversation", R"({"id":null,"title":"t"})",
       "invalid args `id` for command `rename_conversation`: invalid type: null, expected a string"},
      {"pin_conversation", R"({"id":"a","pinned":"true"})",
       "invalid args `pinned` for command `pin_conversation`: invalid type: string \"true\", expected a boolean"},
      {"pin_conversation", R"({"id":"a","pinned":null})",
       "invalid args `pinned` for command `pin_conversation`: invalid type: null, expected a boolean"},
      {"create_conversation", R"({"title":5})",
       "invalid args `title` for command `create_conversation`: invalid type: integer `5`, expected a string"},
      {"get_conversation", "{", "invalid JSON args for command `get_conversation`: "},  // reader's message follows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    const Answer a = call_text(c.name, c.args);
    EXPECT_FALSE(a.ok);
    const Json text = Json::parse(a.json);
    ASSERT_TRUE(text.is_string()) << a;
    if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(text.get<std::string>().starts_with(c.expected)) << a;
      EXPECT_GT(text.get<std::string>().size(), c.expected.size()) << a;
    } else {
      EXPECT_EQ(text, c.expected);
    }
  }
  // None of them ran: no conversation was created.
  EXPECT_EQ(conversations(), Json::array());
}

TEST_F(DispatcherTest, ABytesPayloadFailsTheFirstKeyReadAndLeavesKeylessCommandsRunning) {
  EXPECT_EQ(call("messages_for_page", BytesPayload{{1, 2, 3}}),
            error_answer("invalid args `conversationId` for command `messages_for_page`: command messages_for_page "
                         "expected a value for key conversationId but the IPC call used a bytes payload"));
  // Also when that first key is optional: nothing is created.
  EXPECT_EQ(call("create_conversation", BytesPayload{}),
            error_answer("invalid args `title` for command `create_conversation`: command create_conversation "
                         "expected a value for key title but the IPC call used a bytes payload"));
  EXPECT_EQ(conversations(), Json::array());
  // A command that reads no key does its work.
  const Answer listed = call("list_conversations", BytesPayload{{0xff}});
  EXPECT_EQ(listed, (Answer{true, "[]"}));
}

TEST_F(DispatcherTest, ASynchronousCommandIsAnsweredOnTheCallingThreadBeforeInvokeReturns) {
  // The runtime never runs in this test: whatever is answered was answered inline.
  const Payload payloads[] = {Json::object(), Json{{"x", 1}}, Json::array(), Json(nullptr), BytesPayload{{1}}};
  std::optional<Answer> first;
  for (const Payload& p : payloads) {
    Answers answers;
    EXPECT_TRUE(dispatcher_->invoke("device_id", p, answers.resolver()));
    const auto got = answers.all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].thread, std::this_thread::get_id());
    EXPECT_TRUE(got[0].answer.ok) << got[0].answer;
    EXPECT_TRUE(Json::parse(got[0].answer.json).is_string()) << got[0].answer;
    // Commands without keys run the same whatever the payload holds.
    if (first) {
      EXPECT_EQ(got[0].answer, *first);
    }
    first = got[0].answer;
  }
  EXPECT_EQ(io_.poll(), 0u) << "nothing was left for the runtime";
}

TEST_F(DispatcherTest, AnAsynchronousCommandIsAnsweredLaterFromTheRuntime) {
  Answers answers;
  EXPECT_TRUE(dispatcher_->invoke("gateway_status", Json::object(), answers.resolver()));
  // Its argument check also waits for the task.
  EXPECT_TRUE(dispatcher_->invoke("get_conversation", Json::object(), answers.resolver()));
  EXPECT_TRUE(answers.all().empty());

  std::thread::id runtime_thread;
  std::thread runtime([&] {
    runtime_thread = std::this_thread::get_id();
    io_.run();
  });
  runtime.join();
  auto got = answers.all();
  ASSERT_EQ(got.size(), 2u);
  for (const auto& g : got) EXPECT_EQ(g.thread, runtime_thread);
  std::set<std::string> texts{got[0].answer.json, got[1].answer.json};
  EXPECT_EQ(texts, (std::set<std::string>{
                       R"({"kind":"disconnected"})",
                       R"("invalid args `id` for command `get_conversation`: command get_conversation missing required key id")"}));
}

TEST_F(DispatcherTest, ResultsReachThePageAsValuesNullOrErrorText) {
  // A value: optional keys sent as null read as absent; extra keys are ignored.
  const Answer created = call("create_conversation", Json{{"title", nullptr}, {"agentId", nullptr}, {"extra", 1}});
  ASSERT_TRUE(created.ok) << created;
  const Json meta = Json::parse(created.json);
  EXPECT_EQ(meta["title"], "New chat");
  const std::string id = meta["id"];
  EXPECT_TRUE(id.starts_with("agent:main:")) << id;

  // Nothing to return: null.
  EXPECT_EQ(call("rename_conversation", Json{{"id", id}, {"title", "Renamed"}}), (Answer{true, "null"}));
  EXPECT_EQ(call("get_conversation", Json{{"id", "agent:main:none"}}), (Answer{true, "null"}));
  EXPECT_EQ(Json::parse(call("get_conversation", Json{{"id", id}}).json)["title"], "Renamed");

  // The command's own failure: its display text.
  EXPECT_EQ(call("append_message", Json{{"conversationId", id}, {"role", "robot"}, {"content", "x"}}),
            error_answer("internal error: unknown role: robot"));
}

TEST_F(DispatcherTest, CallsAtTheSameMomentEachRunAsTheirOwnTask) {
  constexpr int kCalls = 8;
  Answers answers;
  for (int i = 0; i < kCalls; ++i)
    EXPECT_TRUE(dispatcher_->invoke("create_conversation", Json{{"title", "t" + std::to_string(i)}}, answers.resolver()));
  std::vector<std::thread> runtime;
  for (int i = 0; i < 4; ++i) runtime.emplace_back([this] { io_.run(); });
  for (auto& t : runtime) t.join();

  const auto got = answers.all();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kCalls));
  std::set<std::string> titles;
  for (const auto& g : got) {
    ASSERT_TRUE(g.answer.ok) << g.answer;
    titles.insert(Json::parse(g.answer.json)["title"].get<std::string>());
  }
  EXPECT_EQ(titles.size(), static_cast<std::size_t>(kCalls));
  EXPECT_EQ(conversations().size(), static_cast<std::size_t>(kCalls));
}

// The credential store may wait for the user to unlock it: the synchronous commands that call
// it run on the dispatcher's worker, and the caller (the window's thread) goes on at once.
TEST_F(DispatcherTest, KeyringCommandsLeaveTheCallingThreadAndABlockedStoreHoldsNoCaller) {
  const struct {
    const char* name;
    const char* store_call;
    const char* answer;
  } cases[] = {
      {"is_authenticated", "get auth_token", "false"},
      {"current_auth_token", "get auth_token", "null"},
      {"logout", "remove auth_token", "null"},
      {"is_gateway_paired", "get gateway_device_token", "false"},
      {"pairing_device_id", "get signing_key", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const commands::ListedCommand* listed = commands::find_listed(c.name);
    ASSERT_NE(listed, nullptr);
    EXPECT_TRUE(listed->synchronous) << "the page still calls it as synchronous";

    auto store = std::make_shared<GatedStore>();
    platform::ScopedCredentialStore scoped(store);
    Answers answers;
    EXPECT_TRUE(dispatcher_->invoke(c.name, Json::object(), answers.resolver()));
    // The store call is under way and held at the gate, and invoke has returned unanswered.
    ASSERT_TRUE(store->wait_for_calls(1));
    EXPECT_TRUE(answers.all().empty()) << "answered before the store call ended";

    store->open();
    ASSERT_TRUE(answers.wait_for(1));
    const auto got = answers.all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].answer, (Answer{true, c.answer}));
    EXPECT_NE(got[0].thread, std::this_thread::get_id());
    const auto calls = store->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].what, c.store_call);
    for (const auto& call : calls) EXPECT_NE(call.thread, std::this_thread::get_id()) << call.what;
  }
}

TEST_F(DispatcherTest, BlockingCommandsRunOneAtATimeAndAnswerInCallOrder) {
  auto store = std::make_shared<GatedStore>();
  platform::ScopedCredentialStore scoped(store);
  const auto token = auth::write_auth_token_json(auth::AuthToken{"a", std::nullopt, std::nullopt, "Ann"});
  ASSERT_TRUE(token);
  store->inner().put(auth::keyring_service_name(), auth::kAuthTokenAccount, *token);

  Answers answers;
  const char* names[] = {"is_authenticated", "logout", "is_authenticated", "current_auth_token", "is_gateway_paired"};
  for (const char* name : names) EXPECT_TRUE(dispatcher_->invoke(name, Json::object(), answers.resolver(name)));
  // The first holds the worker: nothing behind it reaches the store meanwhile.
  ASSERT_TRUE(store->wait_for_calls(1));
  EXPECT_EQ(store->calls().size(), 1u);
  EXPECT_TRUE(answers.all().empty());

  store->open();
  ASSERT_TRUE(answers.wait_for(std::size(names)));
  std::vector<std::string> order;
  std::vector<std::string> values;
  for (const auto& g : answers.all()) {
    order.push_back(g.tag);
    values.push_back(g.answer.json);
  }
  EXPECT_EQ(order, std::vector<std::string>(std::begin(names), std::end(names)));
  // The sign-out lands between the two questions, as called.
  EXPECT_EQ(values, (std::vector<std::string>{"true", "null", "false", "null", "false"}));
  std::vector<std::string> store_calls;
  for (const auto& c : store->calls()) store_calls.push_back(c.what);
  EXPECT_EQ(store_calls, (std::vector<std::string>{"get auth_token", "remove auth_token", "get auth_token",
                                                   "get auth_token", "get gateway_device_token"}));
}

// Files and folders named by the page may lie on a stalled file system, and the file manager
// may be slow to answer: these are answered from the worker too.
TEST_F(DispatcherTest, FileCommandsFromThePageLeaveTheCallingThread) {
  testing::write_file(dir_ / "a.txt", "abc");
  const std::string missing = (dir_ / "missing").string();
  const struct {
    const char* name;
    Json args;
    Answer answer;
  } cases[] = {
      {"read_chat_file_base64", Json{{"path", (dir_ / "a.txt").string()}}, Answer{true, R"("YWJj")"}},
      {"inspect_chat_paths", Json{{"paths", Json::array()}}, Answer{true, "[]"}},
      {"open_path", Json{{"path", missing}},
       error_answer("internal error: path not found on this machine (remote gateway?): " + missing)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answers answers;
    EXPECT_TRUE(dispatcher_->invoke(c.name, c.args, answers.resolver()));
    ASSERT_TRUE(answers.wait_for(1));
    const auto got = answers.all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].answer, c.answer);
    EXPECT_NE(got[0].thread, std::this_thread::get_id());
  }
}

}  // namespace
}  // namespace vel::dispatch
