#include "vel/dispatch/call_router.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "vel/client/config.hpp"
#include "vel/testing/support.hpp"
#include "doubles.hpp"

namespace vel::dispatch {
namespace {

using test::NoEvents;
using test::RecordingPort;
using test::ScriptedUpdater;

using Json = nlohmann::json;

class CallRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No account service and no gateway listen on the discard port; no call here reaches them.
    auto c = core_client_new(ClientConfig{"http://127.0.0.1:9", "ws://127.0.0.1:9", dir_.path(), "en-US"});
    ASSERT_TRUE(c) << c.error();
    client_.emplace(std::move(*c));
    dispatcher_.emplace(*client_, std::make_shared<NoEvents>(), io_.get_executor());
  }

  struct Got {
    std::optional<Answer> answer;
    bool before_return = false;  // answered before call() returned
    std::thread::id thread;
  };

  // One call to its answer: the runtime runs until every task is done.
  Got call(const CallRouter& router, std::string_view name, std::string_view args) {
    auto got = std::make_shared<Got>();
    router.call(name, args, [got](Answer a) {
      got->answer = std::move(a);
      got->thread = std::this_thread::get_id();
    });
    const bool before_return = got->answer.has_value();
    io_.restart();
    io_.run();
    got->before_return = before_return;
    return *got;
  }

  testing::TempDir dir_;
  std::optional<CoreClient> client_;
  boost::asio::io_context io_;
  std::optional<Dispatcher> dispatcher_;
  RecordingPort port_;
  Builtins builtins_{{"Velmora", "0.6.48", "com.velmora.desktop"}, port_};
};

TEST_F(CallRouterTest, EachCallReachesItsAnswererOrIsRefused) {
  const struct {
    const char* name;
    const char* args;
    Answer answer;
    bool inline_answer;              // answered before call() returned
    std::vector<std::string> calls;  // what the window was asked
  } cases[] = {
      // The program's commands: the dispatcher, inline for a synchronous one, later from the
      // runtime for an asynchronous one.
      {"gateway_status", "{}", {true, R"({"kind":"disconnected"})"}, false, {}},
      {"list_conversations", "{}", {true, "[]"}, false, {}},
      {"get_conversation", "{}",
       error_answer("invalid args `id` for command `get_conversation`: command get_conversation missing required key id"),
       false, {}},
      {"core_version", "{}", {}, true, {}},
      // Names no one knows, whatever their arguments.
      {"no_such_command", "{", error_answer("Command no_such_command not found"), true, {}},
      {"Gateway_status", "{}", error_answer("Command Gateway_status not found"), true, {}},
      // The shell's built-ins that the table allows, with the window behind the port.
      {"plugin:window|title", "{}", {true, R"("Velmora")"}, true, {}},
      {"plugin:event|emit", R"({"event":"x:y","payload":1})", {true, "null"}, true, {"emit x:y 1"}},
      // Built-ins the table does not allow, and groups that are nobody's.
      {"plugin:window|set_title", R"({"value":"x"})", error_answer("Command plugin:window|set_title not allowed by ACL"),
       true, {}},
      {"plugin:nosuch|title", "{}", error_answer("Command plugin:nosuch|title not found"), true, {}},
      {"plugin:window", "{}", error_answer("Command plugin:window not found"), true, {}},
  };
  const CallRouter router{*dispatcher_, builtins_};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    port_.calls.clear();
    const Got got = call(router, c.name, c.args);
    ASSERT_TRUE(got.answer.has_value());
    if (c.answer.json.empty()) {
      EXPECT_TRUE(got.answer->ok) << *got.answer;
    } else {
      EXPECT_EQ(*got.answer, c.answer);
    }
    EXPECT_EQ(got.before_return, c.inline_answer);
    EXPECT_EQ(got.thread, std::this_thread::get_id());
    EXPECT_EQ(port_.calls, c.calls);
  }
}

// The updater's network and file work runs on the blocking pool: the call returns while the
// check still runs, and the answer comes from the pool's thread.
TEST_F(CallRouterTest, TheUpdaterRunsOffTheCallingThread) {
  ScriptedUpdater updater;
  std::promise<void> release;
  updater.gate = release.get_future().share();
  Builtins builtins{{"Velmora", "0.6.48", "com.velmora.desktop"}, port_, &updater};
  const CallRouter router{*dispatcher_, builtins};
  std::promise<std::pair<Answer, std::thread::id>> answered;
  router.call("plugin:updater|check", "{}",
              [&answered](Answer a) { answered.set_value({std::move(a), std::this_thread::get_id()}); });
  auto answer = answered.get_future();
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "answered on the calling thread";
  release.set_value();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto [got, thread] = answer.get();
  EXPECT_EQ(got, (Answer{true, "null"}));
  EXPECT_NE(thread, std::this_thread::get_id());
}

// A router that goes waits for the updater call it started: the call never reaches built-ins
// that went after it.
TEST_F(CallRouterTest, GoesAfterTheUpdaterCallItStarted) {
  ScriptedUpdater updater;
  std::promise<void> release;
  updater.gate = release.get_future().share();
  Builtins builtins{{"Velmora", "0.6.48", "com.velmora.desktop"}, port_, &updater};
  auto router = std::make_unique<CallRouter>(*dispatcher_, builtins);
  std::atomic<bool> answered = false;
  router->call("plugin:updater|check", "{}", [&answered](Answer) { answered = true; });
  std::thread releaser([&release] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    release.set_value();
  });
  router.reset();
  EXPECT_TRUE(answered);
  releaser.join();
}

// A page that is not ours may still call the program's commands, but none of the built-ins.
TEST_F(CallRouterTest, ARemotePageGetsNoBuiltins) {
  const CallRouter router{*dispatcher_, builtins_, CallOrigin{.window = "main", .local_page = false}};
  Got got = call(router, "plugin:event|emit", R"({"event":"x:y","payload":1})");
  ASSERT_TRUE(got.answer.has_value());
  EXPECT_EQ(*got.answer, error_answer("Command plugin:event|emit not allowed by ACL"));
  EXPECT_TRUE(port_.calls.empty());

  got = call(router, "gateway_status", "{}");
  ASSERT_TRUE(got.answer.has_value());
  EXPECT_EQ(*got.answer, (Answer{true, R"({"kind":"disconnected"})"}));
}

}  // namespace
}  // namespace vel::dispatch
