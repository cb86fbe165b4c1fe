// A chat run whose page has stopped taking events, through the dispatcher and the page's event
// queue, against the scripted fake gateway: the queue stays within its bound, the run's
// forwarder is held back, and the run sees the stall, stops forwarding and still stores its
// reply. Secrets in memory; the core in a scratch folder.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vel/client/json.hpp"
#include "vel/connection/manager.hpp"
#include "vel/conversation/messages.hpp"
#include "vel/dispatch/dispatcher.hpp"
#include "vel/dispatch/page_events.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/protocol/session_key.hpp"
#include "vel/testing/fake_gateway.hpp"
#include "vel/testing/support.hpp"

namespace vel::dispatch {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr auto kHang = std::chrono::seconds(30);  // only keeps a broken build from hanging
constexpr std::size_t kCapacity = 8;
constexpr int kDeltas = 120;  // more than the queue, the forwarder's hand and the run's channel hold

// The page thread: runs the queue's drains while it is not stalled.
class PageThread {
 public:
  PageEventHooks hooks() {
    return PageEventHooks{
        .wake =
            [this](std::function<void()> drain) {
              std::lock_guard lock(mu_);
              drains_.push_back(std::move(drain));
              changed_.notify_all();
            },
        .on_page_thread = [this] { return std::this_thread::get_id() == thread_.get_id(); },
        .deliver =
            [this](const PageEvent& e) {
              std::lock_guard lock(mu_);
              delivered_.push_back(e);
            },
    };
  }
  void start() {
    thread_ = std::thread([this] {
      std::unique_lock lock(mu_);
      for (;;) {
        changed_.wait(lock, [&] { return stop_ || (!stalled_ && !drains_.empty()); });
        if (stop_) return;
        auto now = std::move(drains_);
        drains_.clear();
        lock.unlock();
        for (auto& d : now) d();
        lock.lock();
      }
    });
  }
  void unstall() {
    std::lock_guard lock(mu_);
    stalled_ = false;
    changed_.notify_all();
  }
  void stop() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
      changed_.notify_all();
    }
    thread_.join();
  }
  std::vector<PageEvent> delivered() {
    std::lock_guard lock(mu_);
    return delivered_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::function<void()>> drains_;
  std::vector<PageEvent> delivered_;
  bool stalled_ = true;
  bool stop_ = false;
  std::thread thread_;
};

template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + kHang;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(PageEventsChat, AStalledPageHoldsTheForwarderBackAndTheRunSeesTheStall) {
  vel::testing::TempDir home;
  vel::testing::ScopedEnv home_env("HOME", home.path().c_str());
  vel::testing::ScopedEnv state_env("OPENCLAW_STATE_DIR", (home / "state").c_str());
  vel::testing::ScopedEnv config_env("OPENCLAW_CONFIG_PATH", nullptr);
  platform::ScopedCredentialStore secrets(std::make_shared<platform::MemoryCredentialStore>());
  vel::testing::LogCapture logs;

  vel::testing::FakeGateway gw;
  std::mutex session_mu;
  std::string session_key;
  std::string reply_text;
  for (int i = 0; i < kDeltas; ++i) reply_text += fmt::format("d{} ", i);
  gw.on("chat.send", [&](const vel::testing::RequestRecord& r) {
    const std::string run = r.params.value("idempotencyKey", "");
    std::lock_guard lock(session_mu);
    auto reply = vel::testing::Reply::ok({{"runId", run}, {"status", "started"}});
    std::string text;
    for (int i = 0; i < kDeltas; ++i) {
      const std::string delta = fmt::format("d{} ", i);
      text += delta;
      reply.after.push_back(vel::testing::step::Event{
          "chat", {{"runId", run}, {"sessionKey", session_key}, {"state", "delta"}, {"deltaText", delta}, {"seq", i}}});
    }
    Json message{{"role", "assistant"}, {"content", Json::array({Json{{"type", "text"}, {"text", text}}})}};
    reply.after.push_back(vel::testing::step::Event{
        "chat", {{"runId", run}, {"sessionKey", session_key}, {"state", "final"}, {"message", message}, {"seq", kDeltas}}});
    return reply;
  });

  auto built = core_client_new({"http://127.0.0.1:9", gw.url(), home / "data", "en-US"});
  ASSERT_TRUE(built) << built.error();
  CoreClient client = *built;
  client->chat_timings.host_send = 100ms;

  PageThread page;
  auto events = std::make_shared<PageEventQueue>(page.hooks(), kCapacity);
  page.start();
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  std::vector<std::thread> runtime;
  for (int i = 0; i < 3; ++i) runtime.emplace_back([&] { io.run(); });
  Dispatcher dispatcher(client, events, io.get_executor());

  // One call through the dispatcher, waited for.
  auto call = [&](std::string_view name, Json args) {
    std::promise<Answer> answered;
    dispatcher.invoke(name, std::move(args), [&](Answer a) { answered.set_value(std::move(a)); });
    auto f = answered.get_future();
    EXPECT_EQ(f.wait_for(kHang), std::future_status::ready) << name;
    return f.get();
  };

  const Answer created = call("create_conversation", Json::object());
  ASSERT_TRUE(created.ok) << created;
  const std::string conversation = Json::parse(created.json)["id"];
  {
    std::lock_guard lock(session_mu);
    session_key = protocol::agent_session_key(conversation, std::nullopt);
  }
  const Answer sent = call("send_chat", Json{{"conversationId", conversation}, {"message", "stream please"}});
  ASSERT_TRUE(sent.ok) << sent;

  // The page takes nothing: the queue fills to its bound and no further, the forwarder waits
  // on it, and the run notices that its own channel does not drain.
  EXPECT_TRUE(eventually([&] {
    return !logs.find("vel_core", spdlog::level::warn, "host event receiver stalled >5s").empty();
  })) << "the run never saw the stall";
  EXPECT_EQ(events->queued(), kCapacity);
  EXPECT_EQ(events->waiting(), 1u);

  // The reply is stored all the same.
  auto stored = [&]() -> std::optional<std::string> {
    auto list = asio::co_spawn(io, conversation::list_messages(client->store, conversation), asio::use_future).get();
    if (!list || list->size() < 2) return std::nullopt;
    return list->back().content;
  };
  EXPECT_TRUE(eventually([&] { return stored().has_value(); }));
  EXPECT_EQ(stored(), reply_text);

  // Once the page takes events again it gets what was held back, in order, from the first
  // delta on; what the run drained without forwarding never comes.
  page.unstall();
  EXPECT_TRUE(eventually([&] { return events->waiting() == 0 && events->queued() == 0; }));
  CoreClient c = client;
  asio::co_spawn(io, [c]() { return connection::teardown_connection(c); }, asio::use_future).wait();
  guard.reset();
  for (auto& t : runtime) t.join();
  page.stop();

  const auto delivered = page.delivered();
  ASSERT_GT(delivered.size(), kCapacity);
  ASSERT_LT(delivered.size(), static_cast<std::size_t>(kDeltas));
  for (std::size_t i = 0; i < delivered.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(delivered[i].name, "chat:event");
    const Json p = Json::parse(delivered[i].payload_json);
    EXPECT_EQ(vel::json::string_member(p, "deltaText"), fmt::format("d{} ", i));
    EXPECT_EQ(vel::json::string_member(p, "state"), "delta");
  }
  EXPECT_EQ(logs.find("vel_core", spdlog::level::warn, "host event receiver stalled >5s").size(), 1u);
}

}  // namespace
}  // namespace vel::dispatch
