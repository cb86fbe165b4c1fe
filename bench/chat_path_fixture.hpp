#pragma once

// What the chat path benchmark runs the path in: the program's core on a few threads, talking
// to the scripted fake gateway, with an event sink of ours standing in for the page; and a bare
// WebSocket reader for the floor under the path.
//
// Every delta carries the time it was handed to the fake (steady_clock, ns) in its `seq`, which
// the path passes through untouched, and its index in its text ("d<index> "). The sink reads
// both back on arrival.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <nlohmann/json.hpp>

#include "vel/async/task_pool.hpp"
#include "vel/commands/events.hpp"
#include "vel/commands/result.hpp"
#include "vel/core_client/core_client.hpp"
#include "vel/platform/memory_credential_store.hpp"
#include "vel/testing/fake_gateway.hpp"
#include "vel/testing/support.hpp"

namespace vel::bench {

using Clock = std::chrono::steady_clock;

// steady_clock in ns since its epoch.
std::int64_t now_ns();

// The chat events the fake sends: a delta stamped with the current time (taken last, so that
// building the payload is not counted), and a final as the gateway sends it (the whole message
// in `message`, no deltaText).
nlohmann::json delta_event(const std::string& run, const std::string& session_key, std::size_t index);
nlohmann::json final_event(const std::string& run, const std::string& session_key, const std::string& text);
// The text of deltas 0..events-1: what the run's stored reply should hold.
std::string reply_text(std::size_t events);

// The page's event sink. It takes the arrival time first thing, then keeps what the figures
// need. Only "chat:event"s of the run being measured count; the others are counted as foreign.
class TimingSink final : public commands::EventSink {
 public:
  struct Arrival {
    std::int64_t at_ns;
    std::int64_t sent_ns;  // from `seq`
    std::size_t index;     // from the delta text
  };
  struct Record {
    std::vector<Arrival> arrivals;
    std::optional<std::string> final_state;  // of the run's terminal event, once it came
    bool final_replaced = false;             // it came as a replace: the page's text had gaps
    std::size_t merged_events = 0;           // deltas that came merged with others (a run at its bound)
    std::size_t foreign = 0;
  };

  VoidResult emit(std::string_view name, nlohmann::ordered_json payload) override;

  // A new run to measure; what came before is forgotten.
  void expect_run(std::string run_id, std::size_t events);
  // Waits until at least `n` deltas have arrived; false at the deadline.
  bool wait_deltas(std::size_t n, Clock::time_point deadline);
  // Waits for the run's terminal event; false at the deadline.
  bool wait_end(Clock::time_point deadline);
  // How many deltas have arrived, without taking the sink's lock.
  std::size_t deltas() const { return count_.load(std::memory_order_relaxed); }
  Record record() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::string run_;
  Record rec_;
  std::size_t wake_at_ = 0;  // the count a waiting sender needs
  std::atomic<std::size_t> count_{0};
};

// A bare WebSocket reader on the fake, on a thread of its own with blocking reads: each text
// message is parsed and the payload of a "chat" event handed to the sink as the forwarder would
// hand it. It never says `connect`; the fake pushes to a connection by its index all the same.
// What it measures is the floor under the path: the fake's work, the loopback socket, one read
// and one JSON parse, on one thread.
class RawReader {
 public:
  RawReader(std::uint16_t port, TimingSink& sink);
  ~RawReader();
  RawReader(const RawReader&) = delete;
  RawReader& operator=(const RawReader&) = delete;

  const std::string& error() const { return error_; }  // empty when connected

 private:
  void read_loop();

  TimingSink& sink_;
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_{io_};
  std::string error_;
  std::thread thread_;
};

// The program's core in a scratch folder (HOME, gateway state folder, data folder), secrets in
// memory, talking to a fake gateway whose chat.send answers {runId: idempotencyKey, status};
// its task pool run by `threads` threads. The connection is torn down politely at the end.
class ChatPathHarness {
 public:
  explicit ChatPathHarness(int threads);
  ~ChatPathHarness();
  ChatPathHarness(const ChatPathHarness&) = delete;
  ChatPathHarness& operator=(const ChatPathHarness&) = delete;

  const std::string& error() const { return error_; }  // empty when the core was built
  testing::FakeGateway& gateway() { return gw_; }
  TimingSink& sink() { return *sink_; }
  const std::string& session_key() const { return session_key_; }
  // The fake's index of the core's connection: the last one that got a hello-ok.
  std::size_t client_connection() const;

  // The next chat.send also sends this many deltas and a final, as its Reply.after list.
  void set_burst(std::size_t events) { burst_.store(events); }

  VoidResult create_conversation();
  // Runs send_chat through the command table, with our sink as the page's event channel. The
  // sink expects the new run (of `events` deltas) before chat.send is answered.
  commands::CommandResult send_chat(std::size_t events);
  // The assistant reply stored for `run_id`, once it is there (it is written after the final
  // has been handed to the page); none at the deadline.
  std::optional<std::string> stored_reply(const std::string& run_id, Clock::time_point deadline);

 private:
  testing::Reply answer_send(const testing::RequestRecord& r);

  // Runs `make()` (a callable returning an awaitable) on the core's threads to its end. A path
  // that does not finish within 20 s is stuck: the benchmark stops there.
  template <class Make>
  auto await(Make make) -> typename decltype(make())::value_type {
    auto result = boost::asio::co_spawn(tasks_.executor(), std::move(make), boost::asio::use_future);
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      std::fputs("an operation did not finish within 20 s; the path is stuck\n", stderr);
      std::abort();
    }
    return result.get();
  }

  // Declared so that each goes after what uses it.
  testing::TempDir home_;
  testing::ScopedEnv home_env_, state_env_, config_env_;
  std::shared_ptr<platform::MemoryCredentialStore> secrets_ = std::make_shared<platform::MemoryCredentialStore>();
  platform::ScopedCredentialStore scoped_store_;
  async::TaskPool tasks_;
  testing::FakeGateway gw_;
  std::string session_key_;
  std::optional<CoreClient> client_;
  std::shared_ptr<TimingSink> sink_ = std::make_shared<TimingSink>();
  std::atomic<std::size_t> burst_{0};
  std::atomic<std::size_t> pending_events_{0};
  std::string error_;
};

}  // namespace vel::bench
