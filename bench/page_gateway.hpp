#pragma once

// The gateway the page benchmark points the program at (VEL_GATEWAY_URL) for its start-up,
// scroll and deltas phases: the scripted fake gateway (testing/fake_gateway), friendly to the
// program's device, with the few answers the dashboard asks for (agents.list, chat.history),
// chat.send answered as the gateway answers it, and then that run's chat events at a fixed
// rate.
//
// It runs in a process of its own (bench/page_gateway_main.cpp): the fake gateway and the app
// harness's real-gateway fixture cannot be linked into one program. PageGatewayPeer is the
// benchmark's side of it.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace vel::testing {
class FakeGateway;
class WatchedChild;
}  // namespace vel::testing

namespace vel::bench {

struct StreamPlan {
  std::size_t deltas = 500;
  double per_second = 50;
};

// What the streamer did for one run.
struct Streamed {
  std::size_t deltas = 0;
  std::size_t bytes = 0;    // of the whole reply
  double began_ms = 0;      // wall clock (ms since the epoch) of the first delta and of the final
  double final_ms = 0;
  double late_max_ms = 0;   // the largest delay of a send behind its schedule

  nlohmann::json to_json() const {
    return {{"deltas", deltas}, {"bytes", bytes}, {"began_ms", began_ms}, {"final_ms", final_ms},
            {"late_max_ms", late_max_ms}};
  }
  static std::optional<Streamed> from_json(const nlohmann::json& j);
};

// In the helper process: the fake gateway and its streamer. Each chat.send is answered with
// {runId: idempotencyKey, status: "started"}; a thread then sends plan.deltas deltas, one every
// 1/plan.per_second s from one period after the send, each with its increment in `deltaText`,
// the whole text so far in `message` (as the gateway sends them) and in `seq` the wall clock in
// µs when it was handed to the fake; then the final with the whole text. `done` is called with
// what was sent. Connects are answered after the delay written in `hold_file` (a number of ms;
// none without the file).
class PageGateway {
 public:
  PageGateway(StreamPlan plan, std::filesystem::path hold_file, std::function<void(const Streamed&)> done);
  ~PageGateway();
  std::string url() const;

 private:
  void stream(std::string run_id, std::string session_key);

  StreamPlan plan_;
  std::filesystem::path hold_file_;
  std::function<void(const Streamed&)> done_;
  std::unique_ptr<testing::FakeGateway> gw_;
  std::vector<std::thread> streams_;
};

// In the benchmark: the helper process, started with the plan.
class PageGatewayPeer {
 public:
  PageGatewayPeer(const std::filesystem::path& scratch, StreamPlan plan);
  ~PageGatewayPeer();

  const std::string& url() const { return url_; }
  // Connects are answered only after `delay` (0: at once), so that the benchmark can put its
  // listeners into the page before the first-run screen's probe lets the dashboard in.
  void hold_connects(std::chrono::milliseconds delay);
  // The `nth` stream (from 1) once it has ended, within `limit`.
  std::optional<Streamed> wait_stream(std::size_t nth, std::chrono::milliseconds limit) const;

 private:
  std::filesystem::path hold_file_;
  std::unique_ptr<testing::WatchedChild> child_;
  std::string url_;
};

}  // namespace vel::bench
