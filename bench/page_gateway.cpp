/*
 * Scripts a fake gateway and plays a timed run of made-up text for each chat.send. The constructor
 * installs the handlers; the one for chat.send starts a thread in stream(), which builds the reply
 * through delta_text, sends it over the shared gw_ and hands its tally to done_. Runs that overlap
 * stream at the same time, so done_ must cope with calls from several threads.
 */
#include "page_gateway.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <random>
#include <string_view>

#include "vel/client/json.hpp"
#include "vel/testing/fake_gateway.hpp"

namespace vel::bench {
namespace {

using namespace std::chrono_literals;
using testing::Json;
using testing::Reply;

constexpr std::array<std::string_view, 16> kWords = {"the",  "gateway", "agent", "reply", "model",  "token",
                                                     "file", "config",  "we",    "check", "output", "and",
                                                     "then", "restart", "log",   "window"};

// A few words: about what a model adds between two events at this pace.
std::string delta_text(std::mt19937_64& rng) {
  std::string out;
  // Two to five words, each followed by a space so that the next delta joins on without running
  // two words together.
  const std::size_t words = 2 + rng() % 4;
  for (std::size_t i = 0; i < words; ++i) {
    out += kWords[rng() % kWords.size()];
    out += ' ';
  }
  if (rng() % 12 == 0) out += "\n\n";
  return out;
}

Json assistant_message(const std::string& text) {
  return Json{{"role", "assistant"}, {"content", Json::array({Json{{"type", "text"}, {"text", text}}})}};
}

// Wall clock rather than steady clock, because the benchmark compares these times with the page's,
// taken in another process.
double now_wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A file that is missing, does not start with a number or holds a negative one gives no delay. It
// is read again at each connect, so a new value counts from the next connect on.
std::chrono::milliseconds read_hold(const std::filesystem::path& file) {
  std::ifstream in(file);
  long long ms = 0;
  if (!(in >> ms) || ms < 0) return 0ms;
  return std::chrono::milliseconds(ms);
}

}  // namespace

PageGateway::PageGateway(StreamPlan plan, std::filesystem::path hold_file, std::function<void(const Streamed&)> done)
    : plan_(plan), hold_file_(std::move(hold_file)), done_(std::move(done)), gw_(std::make_unique<testing::FakeGateway>()) {
  gw_->on_connect([this](const testing::ConnectRecord& c) {
    Reply r = testing::friendly_connect(c);
    r.delay = read_hold(hold_file_);
    return r;
  });
  gw_->on("agents.list",
          Reply::ok({{"defaultId", "main"}, {"agents", Json::array({{{"id", "main"}, {"name", "Main"}}})}}));
  gw_->on("chat.history", [](const testing::RequestRecord& r) {
    const auto key = json::string_member(r.params, "sessionKey");
    return Reply::ok({{"sessionKey", key ? std::string(*key) : std::string()}, {"messages", Json::array()}});
  });
  // On the fake's thread, which must not wait: the run's events come from a thread of their own.
  gw_->on("chat.send", [this](const testing::RequestRecord& r) {
    const auto run = json::string_member(r.params, "idempotencyKey");
    const auto key = json::string_member(r.params, "sessionKey");
    if (!run || !key) return Reply::fail(testing::gateway_error("INVALID_REQUEST", "sessionKey and idempotencyKey"));
    // The thread owns copies of both strings, since it runs on after this handler has returned.
    // Its first event is due a full period later.
    streams_.emplace_back([this, run = std::string(*run), key = std::string(*key)] { stream(run, key); });
    return Reply::ok({{"runId", std::string(*run)}, {"status", "started"}});
  });
}

PageGateway::~PageGateway() {
  // A std::thread destroyed while joinable ends the program, and stream() uses gw_ and done_ to
  // its last line. The join waits for the rest of a run's schedule.
  for (auto& t : streams_) t.join();
}

std::string PageGateway::url() const { return gw_->url(); }

void PageGateway::stream(std::string run_id, std::string session_key) {
  // The fixed seed makes every run send the same text, so runs can be compared.
  std::mt19937_64 rng(20240611);
  std::string text;
  Streamed out;
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(1.0 / plan_.per_second));
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 1; i <= plan_.deltas; ++i) {
    // Each due time counts from the start, not from the send before, so one late send does not
    // push back the rest. At 50 per second the period is 20 ms and delta 3 is due at 60 ms.
    const auto due = start + period * static_cast<long>(i);
    std::this_thread::sleep_until(due);
    const double late = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - due).count();
    out.late_max_ms = std::max(out.late_max_ms, late);
    const std::string delta = delta_text(rng);
    text += delta;
    const double sent = now_wall_ms();
    if (i == 1) out.began_ms = sent;
    gw_->send_event("chat", Json{{"runId", run_id},
                                 {"sessionKey", session_key},
                                 {"seq", static_cast<std::int64_t>(sent * 1000.0)},
                                 {"state", "delta"},
                                 {"deltaText", delta},
                                 {"message", assistant_message(text)}});
    ++out.deltas;
  }
  // The final takes the slot after the last delta: with 500 deltas at 50 per second, 501 × 20 ms =
  // 10.02 s after the start.
  std::this_thread::sleep_until(start + period * static_cast<long>(plan_.deltas + 1));
  out.final_ms = now_wall_ms();
  gw_->send_event("chat", Json{{"runId", run_id},
                               {"sessionKey", session_key},
                               {"seq", static_cast<std::int64_t>(out.final_ms * 1000.0)},
                               {"state", "final"},
                               {"message", assistant_message(text)}});
  out.bytes = text.size();
  done_(out);
}

}  // namespace vel::bench
