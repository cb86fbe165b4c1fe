// The chat event path, timed end to end: from a "chat" event frame that the scripted fake
// gateway writes to the matching "chat:event" at the page's event sink. In between: the frame
// read and decoded by the connection worker, the chat broadcast, the chat run (chat_run.cpp),
// the host channel and the forwarder that the send_chat command starts (commands/src/chat.cpp).
// Each run is started as the page starts one: send_chat through the command table, on an
// io_context run by a few threads, with an event sink of our own that timestamps each emit.
//
// Every path phase is one run: chat.send is answered with {runId: idempotencyKey, status}, then
// --events deltas and a final follow. Each delta carries the time it was handed to the fake
// (steady_clock, ns) in its `seq`, which the path passes through untouched; the sink takes the
// difference on arrival. Both ends are in this process, so the clocks agree. The figure
// includes the fake's own work for the frame (post to its thread, JSON text, socket write).
//
//   machine        a pipe between two threads at --rate: what one wake-up of a sleeping thread
//                  costs on this machine (every hop between threads in the path pays it)
//   floor:<pacing> one of the pacings below, to a bare WebSocket reader instead of the client:
//                  the fake, the loopback socket and one JSON parse
//   one-at-a-time  each delta is sent once the one before it has arrived: the path's latency
//                  with nothing queued
//   rate           open loop at --rate deltas/s: the latency at that rate, and whether the path
//                  keeps up without loss
//   window         at most --window deltas in flight (sent, not yet at the sink): the sustained
//                  rate of the path
//   burst          the deltas and the final as the Reply.after list of chat.send, written as
//                  fast as the fake can: what a flood does to the path (a run that falls behind
//                  has its deltas merged, never lost; the sink counts each delta of a merged one)
//
// scripts/bench --chat builds this and runs it; see bench/README.md for the figures.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "bench_args.hpp"
#include "chat_path_fixture.hpp"
#include "vel/client/log.hpp"

namespace {

using namespace std::chrono_literals;

using vel::bench::ChatPathHarness;
using vel::bench::Clock;
using vel::bench::now_ns;
using vel::bench::RawReader;
using vel::bench::TimingSink;

constexpr auto kPhaseLimit = 120s;

struct Options {
  std::size_t events = 10'000;
  double rate = 20'000;      // deltas per second, for the rate phase
  std::size_t window = 128;  // deltas in flight, for the window phase
  int threads = vel::async::kTaskThreads;  // of the core's runtime, as the program runs it
  std::vector<std::string> phases{
      "machine", "floor:one-at-a-time", "floor:rate", "floor:window", "one-at-a-time", "rate", "window", "burst"};
  std::string dump;  // a CSV of every arrival (phase, index, sent, arrived; ns) goes here
};

// --- the phases -------------------------------------------------------------------------------

struct Figures {
  std::string phase;
  std::size_t sent = 0;
  std::size_t delivered = 0;
  std::size_t out_of_order = 0;  // a delta whose index is not above the one before it
  std::size_t foreign = 0;
  std::vector<std::int64_t> latency_ns;       // sorted
  std::vector<TimingSink::Arrival> arrivals;  // as they came
  double seconds = 0;                         // first send to last delta at the sink
  double send_seconds = 0;                    // first send to last send
  std::optional<std::string> final_state;
  bool final_replaced = false;  // the final came to the page as a replace: deltas were missing
  std::size_t merged_events = 0;  // page events that carried several deltas (the run at its bound)
  bool reply_complete = false;  // the stored reply is every delta's text, in order
  bool floor = false;           // the raw reader's figures: no run, nothing stored
  std::string failure;
};

double percentile_us(const std::vector<std::int64_t>& sorted, double p) {
  if (sorted.empty()) return 0;
  // Nearest rank: the smallest value with at least p of the values at or below it.
  auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
  rank = std::clamp<std::size_t>(rank, 1, sorted.size());
  return static_cast<double>(sorted[rank - 1]) / 1'000.0;
}

// Where a phase's events go: the run that send_chat started on the client's connection, or
// the raw reader's connection (the floor).
struct Target {
  std::string run;
  std::size_t connection = 0;  // the fake's index of the connection
};

// Streams the deltas of one run from this thread; `pace(i)` is called before delta i is sent.
// Returns the time of the last send.
template <class Pace>
std::int64_t stream_deltas(ChatPathHarness& h, const Target& to, std::size_t events, Pace pace) {
  for (std::size_t i = 0; i < events; ++i) {
    pace(i);
    h.gateway().send_event("chat", vel::bench::delta_event(to.run, h.session_key(), i), to.connection);
  }
  return now_ns();
}

// Sends the deltas with the pacing of `pacing` (one-at-a-time, rate or window), then the final.
// Returns the times of the first and the last delta sent.
std::pair<std::int64_t, std::int64_t> stream_run(ChatPathHarness& h, const Target& to, std::string_view pacing,
                                                 const Options& opts, Clock::time_point deadline) {
  TimingSink& sink = h.sink();
  const std::int64_t first = now_ns();
  std::int64_t last = first;
  if (pacing == "one-at-a-time") {
    last = stream_deltas(h, to, opts.events, [&](std::size_t i) {
      if (i > 0) sink.wait_deltas(i, deadline);
    });
  } else if (pacing == "rate") {
    const auto period = std::chrono::duration<double>(1.0 / opts.rate);
    const auto start = Clock::now();
    last = stream_deltas(h, to, opts.events, [&](std::size_t i) {
      const auto due = start + std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(i));
      while (Clock::now() < due) {
      }  // spin: a sleep would add its own wake-up delay to the schedule
    });
  } else if (pacing == "window") {
    // When the window is full, wait until half of it has arrived, then fill it again: one
    // wake-up of this thread per half window instead of one per event.
    const std::size_t half = std::max<std::size_t>(opts.window / 2, 1);
    last = stream_deltas(h, to, opts.events, [&](std::size_t i) {
      if (i >= opts.window && i - sink.deltas() >= opts.window) sink.wait_deltas(i - opts.window + half, deadline);
    });
  }
  h.gateway().send_event("chat", vel::bench::final_event(to.run, h.session_key(), vel::bench::reply_text(opts.events)),
                         to.connection);
  return {first, last};
}

// Fills the figures from what reached the sink.
void collect(Figures& f, const TimingSink::Record& rec, std::int64_t first_send, std::int64_t last_send) {
  f.delivered = rec.arrivals.size();
  f.foreign = rec.foreign;
  f.final_state = rec.final_state;
  f.arrivals = rec.arrivals;
  f.latency_ns.reserve(rec.arrivals.size());
  for (std::size_t i = 0; i < rec.arrivals.size(); ++i) {
    f.latency_ns.push_back(rec.arrivals[i].at_ns - rec.arrivals[i].sent_ns);
    if (i > 0 && rec.arrivals[i].index <= rec.arrivals[i - 1].index) ++f.out_of_order;
  }
  std::sort(f.latency_ns.begin(), f.latency_ns.end());
  if (!rec.arrivals.empty()) f.seconds = static_cast<double>(rec.arrivals.back().at_ns - first_send) / 1e9;
  f.send_seconds = static_cast<double>(last_send - first_send) / 1e9;
  f.final_replaced = rec.final_replaced;
  f.merged_events = rec.merged_events;
}

// One run through the whole path: send_chat, then the run's events at the phase's pacing.
Figures run_path_phase(ChatPathHarness& h, const std::string& phase, const Options& opts) {
  Figures f;
  f.phase = phase;
  f.sent = opts.events;
  const bool burst = phase == "burst";
  if (burst) h.set_burst(opts.events);
  auto started = h.send_chat(opts.events);
  if (!started) {
    f.failure = "send_chat: " + started.error().display();
    return f;
  }
  const Target to{(*started)["run_id"].get<std::string>(), h.client_connection()};
  const auto deadline = Clock::now() + kPhaseLimit;
  std::int64_t first_send = 0;
  std::int64_t last_send = 0;
  if (!burst) std::tie(first_send, last_send) = stream_run(h, to, phase, opts, deadline);
  if (!h.sink().wait_end(deadline)) f.failure = "no final at the sink";
  const TimingSink::Record rec = h.sink().record();
  if (burst && !rec.arrivals.empty()) {
    // The burst was built in the chat.send handler; its first and last stamps are the sends.
    first_send = rec.arrivals.front().sent_ns;
    last_send = rec.arrivals.back().sent_ns;
  }
  collect(f, rec, first_send, last_send);
  auto stored = h.stored_reply(to.run, Clock::now() + 5s);
  f.reply_complete = stored && *stored == vel::bench::reply_text(opts.events);
  return f;
}

// The same pacing to the raw reader: the floor under the path.
Figures run_floor_phase(ChatPathHarness& h, const std::string& phase, const Options& opts) {
  Figures f;
  f.phase = phase;
  f.sent = opts.events;
  f.floor = true;
  const std::size_t before = h.gateway().connections().size();
  RawReader reader(h.gateway().port(), h.sink());
  if (!reader.error().empty()) {
    f.failure = reader.error();
    return f;
  }
  if (!h.gateway().wait_connections(before + 1)) {
    f.failure = "the raw reader's connection did not show up";
    return f;
  }
  const Target to{"floor-" + phase, h.gateway().connections().size() - 1};
  h.sink().expect_run(to.run, opts.events);
  const auto deadline = Clock::now() + kPhaseLimit;
  const std::string pacing = phase.substr(std::string_view("floor:").size());
  auto [first_send, last_send] = stream_run(h, to, pacing, opts, deadline);
  if (!h.sink().wait_end(deadline)) f.failure = "no final at the sink";
  collect(f, h.sink().record(), first_send, last_send);
  return f;
}

// The machine's own floor: one thread writes its clock into a pipe at --rate, another blocks
// in read and takes the difference. One wake-up of a sleeping thread per event, nothing else;
// every hop between threads in the path pays at least this.
Figures run_machine_phase(const std::string& phase, const Options& opts) {
  Figures f;
  f.phase = phase;
  f.sent = opts.events;
  f.floor = true;
  int fds[2];
  if (::pipe(fds) != 0) {
    f.failure = "pipe failed";
    return f;
  }
  TimingSink::Record rec;
  rec.arrivals.reserve(opts.events);
  std::thread reader([&] {
    for (std::size_t i = 0; i < opts.events; ++i) {
      std::int64_t sent = 0;
      if (::read(fds[0], &sent, sizeof sent) != static_cast<ssize_t>(sizeof sent)) return;
      rec.arrivals.push_back({now_ns(), sent, i});
    }
  });
  const auto period = std::chrono::duration<double>(1.0 / opts.rate);
  const auto start = Clock::now();
  const std::int64_t first = now_ns();
  std::int64_t last = first;
  for (std::size_t i = 0; i < opts.events; ++i) {
    const auto due = start + std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(i));
    while (Clock::now() < due) {
    }
    last = now_ns();
    if (::write(fds[1], &last, sizeof last) != static_cast<ssize_t>(sizeof last)) break;
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  rec.final_state = "final";
  collect(f, rec, first, last);
  return f;
}

Figures run_phase(ChatPathHarness& h, const std::string& phase, const Options& opts) {
  if (phase == "machine") return run_machine_phase(phase, opts);
  if (phase.starts_with("floor:")) return run_floor_phase(h, phase, opts);
  return run_path_phase(h, phase, opts);
}

double events_per_second(const Figures& f) {
  return f.seconds > 0 ? static_cast<double>(f.delivered) / f.seconds : 0;
}

// One line per target, after the tables: `target <name>: <ratio> (limit <limit>) met` or
// `... not met`, so that a reader (or a script) sees at once where the path stands. The ratios
// are against the floor of the same run: one-at-a-time median and p99 at most 2x the floor's,
// window at least 0.7x the floor's rate; burst and rate lose nothing (every delta at the page,
// the stored reply whole, the final not a replace). A target whose phases did not run, or
// failed, is said to be unmeasured.
void print_targets(const std::vector<Figures>& all, const Options& opts) {
  auto find = [&](std::string_view phase) -> const Figures* {
    for (const Figures& f : all)
      if (f.phase == phase && f.failure.empty()) return &f;
    return nullptr;
  };
  auto line = [](std::string_view name, double value, std::string_view limit, bool met) {
    fmt::print("target {}: {:.2f} ({}) {}\n", name, value, limit, met ? "met" : "not met");
  };
  auto unmeasured = [](std::string_view name) { fmt::print("target {}: unmeasured\n", name); };
  fmt::print("\ntargets ({} core threads{})\n", opts.threads, opts.threads == 4 ? "" : "; they are set for 4");
  const Figures* one = find("one-at-a-time");
  const Figures* floor_one = find("floor:one-at-a-time");
  for (auto [name, p] : {std::pair<std::string_view, double>{"one-at-a-time median", 0.5},
                         std::pair<std::string_view, double>{"one-at-a-time p99", 0.99}}) {
    if (!one || !floor_one || floor_one->latency_ns.empty()) {
      unmeasured(name);
      continue;
    }
    const double ratio = percentile_us(one->latency_ns, p) / percentile_us(floor_one->latency_ns, p);
    line(name, ratio, "limit 2", ratio <= 2.0);
  }
  const Figures* window = find("window");
  const Figures* floor_window = find("floor:window");
  if (window && floor_window && events_per_second(*floor_window) > 0) {
    const double ratio = events_per_second(*window) / events_per_second(*floor_window);
    line("window", ratio, "limit 0.7, at least", ratio >= 0.7);
  } else {
    unmeasured("window");
  }
  for (std::string_view phase : {"burst", "rate"}) {
    const Figures* f = find(phase);
    const std::string name = fmt::format("{} lost", phase);
    if (!f) {
      unmeasured(name);
      continue;
    }
    const std::size_t lost = f->sent - f->delivered;
    line(name, static_cast<double>(lost), "limit 0", lost == 0 && f->reply_complete && !f->final_replaced);
  }
}

void print_figures(const std::vector<Figures>& all, const Options& opts, const std::string& load_average) {
  fmt::print("\n{:<19} {:>6} {:>9} {:>5} {:>10} {:>10} {:>10} {:>10} {:>9} {:>9}  {}\n", "phase", "sent", "delivered",
             "lost", "median µs", "p99 µs", "p99.9 µs", "max µs", "events/s", "send/s", "reply stored");
  for (const Figures& f : all) {
    if (!f.failure.empty() && f.delivered == 0) {
      fmt::print("{:<19} failed: {}\n", f.phase, f.failure);
      continue;
    }
    const double rate = events_per_second(f);
    const double send_rate = f.send_seconds > 0 ? static_cast<double>(f.sent) / f.send_seconds : 0;
    std::string stored = "-";
    if (!f.floor) stored = f.reply_complete ? "complete" : "INCOMPLETE";
    if (f.final_replaced) stored += " (final came as a replace)";
    fmt::print("{:<19} {:>6} {:>9} {:>5} {:>10.1f} {:>10.1f} {:>10.1f} {:>10.1f} {:>9.0f} {:>9.0f}  {}\n", f.phase,
               f.sent, f.delivered, f.sent - f.delivered, percentile_us(f.latency_ns, 0.5),
               percentile_us(f.latency_ns, 0.99), percentile_us(f.latency_ns, 0.999), percentile_us(f.latency_ns, 1.0),
               rate, send_rate, stored);
    if (f.out_of_order || f.foreign || f.merged_events || !f.failure.empty() || f.final_state != "final")
      fmt::print("{:<19} out of order {}, foreign {}, merged page events {}, end {}{}\n", "", f.out_of_order,
                 f.foreign, f.merged_events, f.final_state.value_or("none"),
                 f.failure.empty() ? "" : ", " + f.failure);
  }
  fmt::print(
      "\nlatency: handed to the fake -> at the sink. events/s: deltas delivered / (first send -> last arrival).\n"
      "send/s: deltas handed to the fake per second. rate {:.0f}/s, window {}, {} core threads, nproc {}, load "
      "average at start {}.\n",
      opts.rate, opts.window, opts.threads, std::thread::hardware_concurrency(), load_average);
  print_targets(all, opts);
}

// The three load averages of /proc/loadavg, for the record: the figures depend on them.
std::string read_load_average() {
  std::FILE* in = std::fopen("/proc/loadavg", "r");
  if (!in) return "unknown";
  double one = 0, five = 0, fifteen = 0;
  const int n = std::fscanf(in, "%lf %lf %lf", &one, &five, &fifteen);
  std::fclose(in);
  return n == 3 ? fmt::format("{:.2f} {:.2f} {:.2f}", one, five, fifteen) : "unknown";
}

// One line per delta that arrived: phase,index,sent_ns,arrived_ns.
bool dump_arrivals(const std::vector<Figures>& all, const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return false;
  fmt::print(out, "phase,index,sent_ns,arrived_ns\n");
  for (const Figures& f : all)
    for (const auto& a : f.arrivals) fmt::print(out, "{},{},{},{}\n", f.phase, a.index, a.sent_ns, a.at_ns);
  return std::fclose(out) == 0;
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&](std::string_view key) { return vel::bench::flag_value(a, key); };
    auto number = [](std::string_view v, auto& out) { return vel::bench::parse_number(v, out); };
    bool ok = true;
    if (auto v = value("--events=")) {
      ok = number(*v, o.events) && o.events > 0;
    } else if (auto v = value("--rate=")) {
      ok = number(*v, o.rate) && o.rate > 0;
    } else if (auto v = value("--window=")) {
      ok = number(*v, o.window) && o.window > 0;
    } else if (auto v = value("--threads=")) {
      ok = number(*v, o.threads) && o.threads > 0;
    } else if (auto v = value("--dump=")) {
      o.dump = std::string(*v);
    } else if (auto v = value("--phases=")) {
      o.phases = vel::bench::split_list(*v);
      for (const auto& p : o.phases)
        ok = ok && (p == "machine" || p == "one-at-a-time" || p == "rate" || p == "window" || p == "burst" ||
                    p == "floor:one-at-a-time" || p == "floor:rate" || p == "floor:window");
    } else {
      ok = false;
    }
    if (!ok) {
      fmt::print(stderr,
                 "usage: chat_path_bench [--events=N] [--rate=DELTAS_PER_S] [--window=N] [--threads=N]\n"
                 "                       [--phases=LIST] [--dump=FILE.csv]\n"
                 "phases: machine floor:one-at-a-time floor:rate floor:window one-at-a-time rate window burst\n");
      return std::nullopt;
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  auto opts = parse_options(argc, argv);
  if (!opts) return 2;
  vel::log::init_from_env(vel::log::Output::Stderr);
  const std::string load_average = read_load_average();

  ChatPathHarness h(opts->threads);
  if (!h.error().empty()) {
    fmt::print(stderr, "{}\n", h.error());
    return 1;
  }
  if (auto created = h.create_conversation(); !created) {
    fmt::print(stderr, "creating the conversation: {}\n", created.error().display());
    return 1;
  }

  // A short run first: the connection is opened by the first send_chat, and the first events
  // pay for cold caches and lazily made loggers.
  const Options warm{.events = 500};
  if (auto w = run_phase(h, "one-at-a-time", warm); !w.failure.empty()) {
    fmt::print(stderr, "warm-up failed: {}\n", w.failure);
    return 1;
  }

  std::vector<Figures> all;
  for (const std::string& phase : opts->phases) {
    fmt::print(stderr, "running {} ({} deltas)\n", phase, opts->events);
    all.push_back(run_phase(h, phase, *opts));
  }
  print_figures(all, *opts, load_average);
  if (!opts->dump.empty() && !dump_arrivals(all, opts->dump)) {
    fmt::print(stderr, "could not write {}\n", opts->dump);
    return 1;
  }
  bool ok = true;
  for (const Figures& f : all) ok = ok && f.failure.empty();
  return ok ? 0 : 1;
}
