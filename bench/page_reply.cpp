// The page benchmark's long reply: a reply of --reply-kb streamed by the fake model
// service through the real OpenClaw gateway, at the pace the gateway passes it on (it coalesces
// a run's deltas to at most one per 150 ms, each with the whole text so far).

#include <map>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "page_bench.hpp"
#include "page_probe.hpp"
#include "vel/client/json.hpp"
#include "vel/testing/fake_model_service.hpp"
#include "vel/testing/real_gateway.hpp"

namespace vel::bench {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using testing::Json;

// Paragraphs of words, `bytes` long.
std::string long_reply(std::size_t bytes) {
  static constexpr std::string_view kText =
      "The gateway keeps the session's transcript on disk and hands each run to the agent, which "
      "calls the model and streams its answer back as it comes. ";
  std::string out;
  out.reserve(bytes);
  std::size_t paragraph = 0;
  while (out.size() < bytes) {
    out += kText;
    if (++paragraph % 4 == 0) out += "\n\n";
  }
  out.resize(bytes);
  return out;
}

// The newest messages of the conversation, as the page reads them.
Json newest_messages(AppFixture& app, const std::string& conversation, int n) {
  const auto reply = app.invoke("messages_for_page", {{"conversationId", conversation},
                                                      {"before", 9'007'199'254'740'991LL},
                                                      {"limit", n}});
  return reply.ok ? reply.value() : Json::array();
}

std::optional<double> created_at(const Json& message) {
  auto v = json::int_member(message, "created_at_ms");
  if (!v) return std::nullopt;
  return static_cast<double>(*v);
}

}  // namespace

bool run_reply(const PageWorld& world) {
  const PageOptions& o = world.options;
  if (port_taken(testing::kDefaultGatewayPort)) {
    fmt::print("  reply: 127.0.0.1:{} is taken (another gateway runs); phase skipped\n", testing::kDefaultGatewayPort);
    return false;
  }
  auto model = testing::FakeModelService::start();
  if (!model) {
    fmt::print("  reply: the fake model service did not start: {}\n", model.error().display());
    return false;
  }
  auto gateway = testing::RealGateway::start({.model_base_url = (*model)->base_url(), .port = testing::kDefaultGatewayPort});
  if (!gateway) {
    fmt::print("  reply: the real gateway did not start: {}\n", gateway.error().display());
    return false;
  }
  const std::string text = long_reply(o.reply_kb * 1024);
  (*model)->set_script({.reply = text, .chunk_chars = o.reply_chunk, .chunk_delay = o.reply_chunk_delay});

  FigureTable& t = world.table;
  std::vector<double> gaps_to_floor;
  const std::string label =
      fmt::format("a {} KB reply through the real gateway (model: {} characters every {} ms)", o.reply_kb, o.reply_chunk,
                  o.reply_chunk_delay.count());
  {
    // The account offers the gateway's models on the fake model service: the program's refresh
    // of the account's models at start-up then leaves openclaw.json (and the gateway) as they are.
    AppFixture app({.signed_in = true,
                    .gateway_url = (*gateway)->url(),
                    .extra_env = {{"OPENCLAW_STATE_DIR", (*gateway)->state_dir().string()},
                                  {"VEL_MODEL_BASE_URL", (*model)->base_url()}},
                    .account = testing::account_with_test_gateway_models({}),
                    .script_timeout = std::chrono::milliseconds(600'000)});
    install_store(world, app);
    // Not counted: the page cache, the device's pairing, and a first short turn (the gateway's
    // first run of an agent sets its workspace up and takes tens of seconds).
    start_and_wait(app);
    wait_connected(app);
    (*model)->enqueue({.reply = "Ready."});
    install_chat_hook(app.session());
    app.session().find_test_id("sidebar-new-session").click();
    send_from_composer(app.session(), "Are you there?");
    wait_mark_count(app.session(), "bench:final-painted", 1, 180s);
    app.kill();
    for (std::size_t i = 0; i < o.repeat; ++i) {
      start_and_wait(app);
      const auto& s = app.session();
      wait_connected(app);
      std::this_thread::sleep_for(500ms);
      const FrameFloor floor = frame_floor(s, t);
      install_chat_hook(s);
      // A conversation of its own: the gateway's session of the big one holds its 5,000
      // messages, more than the model's context, and the gateway would answer by compacting.
      s.find_test_id("sidebar-new-session").click();
      start_frames(s);
      const double clicked = send_from_composer(s, "Write the long report, please.");
      wait_mark_count(s, "bench:final-painted", 1, 180s);
      const auto frames = stop_frames(s);
      const auto events = chat_events(s);
      const auto painted = read_marks(s).first("bench:final-painted");
      std::optional<double> first, final;
      std::size_t deltas = 0, biggest = 0;
      for (const auto& e : events) {
        biggest = std::max(biggest, e.bytes);
        if (e.state == "delta") {
          ++deltas;
          if (!first) first = e.at;
        } else if (!final) {
          final = e.at;
        }
      }
      if (!first || !final || !painted) {
        std::map<std::string, int> states;
        for (const auto& e : events) ++states[e.state];
        std::string seen;
        for (const auto& [state, n] : states) seen += fmt::format(" {}×{}", n, state);
        const Json last = s.execute("return window.__benchChatLast || null;");
        throw std::runtime_error(fmt::format("the reply did not reach the page (events:{}; the last terminal: {})",
                                             seen.empty() ? " none" : seen, last.dump()));
      }
      const Json active = s.execute("return window.__velTest.activeConversation()");
      const Json newest = active.is_string() ? newest_messages(app, active.get<std::string>(), 2) : Json::array();
      std::optional<double> native;
      if (newest.is_array() && newest.size() == 2) {
        auto user = created_at(newest[0]);
        auto reply = created_at(newest[1]);
        if (user && reply) native = *reply - *user;
      }
      const FrameGaps g = frame_gaps(frames, *first, *painted);
      const double seconds = (*final - *first) / 1000.0;
      t.section(label);
      t.add("deltas in the page", static_cast<double>(deltas), "events");
      t.add("delta events per second in the page", seconds > 0 ? static_cast<double>(deltas - 1) / seconds : 0, "/s");
      t.add("largest event", static_cast<double>(biggest) / 1024.0, "KiB");
      if (native) t.add("native: user message stored → reply stored", *native);
      t.add("page: send clicked → first delta", *first - clicked);
      t.add("page: first delta → final", *final - *first);
      t.add("page: final → painted", *painted - *final);
      t.add("frame gap p50", g.p50);
      t.add("frame gap p95", g.p95);
      t.add("frame gap max", g.max);
      t.add("gaps over 16.7 ms", static_cast<double>(g.over_frame), "frames");
      t.add("gaps over 25 ms (a frame missed)", static_cast<double>(g.dropped), "frames");
      if (g.frames > 0) {
        gaps_to_floor.push_back(g.p50 / floor.p50);
        t.add("frame gap p50 / one-pixel floor p50", gaps_to_floor.back(), "×");
      }
      fmt::print("  reply run {}: {} deltas, native {} ms, page first delta → final {:.0f} ms, final → painted "
                 "{:.0f} ms, gaps p50 {:.1f} p95 {:.1f} max {:.1f} ms, {} over 25 ms\n",
                 i + 1, deltas, native ? fmt::format("{:.0f}", *native) : "-", *final - *first, *painted - *final,
                 g.p50, g.p95, g.max, g.dropped);
      app.kill();
    }
  }
  gateway->reset();  // the gateway first, while its model service still answers
  model->reset();
  if (world.targets)
    world.targets->add(fmt::format("{} KB reply: frame gaps p50 / one-pixel floor p50", o.reply_kb), median(gaps_to_floor),
                       1.5);
  return true;
}

}  // namespace vel::bench
