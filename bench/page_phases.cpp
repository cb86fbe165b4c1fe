// The phases of the page benchmark against the fake gateway: start-up and opening the big
// conversation, the sidebar's first paint, scrolling back through the big conversation, a run
// of deltas at a fixed rate, and opening conversations of one long Markdown reply.

#include <algorithm>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "page_bench.hpp"
#include "page_probe.hpp"

namespace vel::bench {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using testing::Session;

constexpr auto kPageLimit = 30s;

constexpr const char* kSelect = "vel:select";
constexpr const char* kPainted = "vel:transcript-painted";
constexpr const char* kSidebarDrawn = "vel:sidebar-drawn";

std::string ms(std::optional<double> v) { return v ? fmt::format("{:.1f} ms", *v) : std::string("-"); }

std::optional<double> between(const Marks& m, std::string_view from, std::string_view to) {
  auto a = m.first(from);
  auto b = m.first(to);
  if (!a || !b) return std::nullopt;
  return *b - *a;
}

// The big conversation and those of one reply: not taken as the other conversation that an
// open by click selects first.
std::vector<std::string> opened_ids(const PageWorld& world) {
  std::vector<std::string> out{world.big_id};
  for (const OneReply& r : world.one_reply) out.push_back(r.id);
  return out;
}

// The page-clock times of one selection: "vel:select" and its "vel:transcript-painted".
struct Opened {
  double select = 0, painted = 0;
};

// Selects another conversation by its row (the first drawn that is none of `skip`), waits for
// its page and `pause` more, then selects conversation `id` by its row; the times of that
// second selection. None without the rows.
std::optional<Opened> open_by_click(const Session& s, const std::string& id, const std::vector<std::string>& skip,
                                    std::chrono::milliseconds pause = 0ms) {
  const auto rows = s.find_all_test_id("sidebar-row");
  std::optional<testing::Element> other;
  for (const auto& row : rows) {
    const auto row_id = row.attribute("data-id");
    if (row_id.is_string() && std::find(skip.begin(), skip.end(), row_id.get<std::string>()) == skip.end()) {
      other = row;
      break;
    }
  }
  if (!other) return std::nullopt;
  const std::size_t painted = read_marks(s).count(kPainted);
  other->click();
  wait_mark_count(s, kPainted, painted + 1, kPageLimit);
  std::this_thread::sleep_for(pause);
  const auto target = s.find_all(testing::by_test_id("sidebar-row") + "[data-id=\"" + id + "\"]");
  if (target.empty()) return std::nullopt;  // not among the rows drawn
  target.front().click();
  const Marks m = wait_mark_count(s, kPainted, painted + 2, kPageLimit);
  if (m.count(kPainted) < painted + 2) return std::nullopt;
  auto select = m.last(kSelect);
  auto done = m.last(kPainted);
  if (!select || !done) return std::nullopt;
  return Opened{*select, *done};
}

void settle() { std::this_thread::sleep_for(500ms); }

// Where each older page's time went: the scroll to the page's request, the request's round
// trip, and the reply to the page painted. The n-th messages_for_page posted after a scroll
// began is that scroll's.
struct Paging {
  std::vector<double> to_request, round_trip, to_painted;
};

Paging paging_parts(const ScrollBack& sb, const std::vector<PageCall>& calls) {
  Paging out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < sb.page_start.size() && i < sb.page_ms.size(); ++i) {
    const double began = sb.page_start[i];
    while (next < calls.size() && (calls[next].command != "messages_for_page" || calls[next].posted < began)) ++next;
    if (next >= calls.size() || !calls[next].replied) break;
    const PageCall& c = calls[next++];
    out.to_request.push_back(c.posted - began);
    out.round_trip.push_back(*c.replied - c.posted);
    out.to_painted.push_back(began + sb.page_ms[i] - *c.replied);
  }
  return out;
}

// The floor under the frame gaps of a phase, on this machine: the page left alone, with one
// small element redrawn every frame, and with the transcript moved by a pixel every frame
// (each frame repaints it, as a streaming reply that keeps the view at the bottom does).
void frame_floor(const Session& s, FigureTable& t) {
  struct Workload {
    const char* mode;  // null: none
    const char* label;
  };
  static constexpr Workload kWorkloads[] = {{nullptr, "page idle"},
                                            {"element", "one small element redrawn each frame"},
                                            {"scroll", "transcript moved by 1 px each frame"}};
  t.section("floor: frame gaps of the page, 2 s each before every scroll and deltas run");
  for (const Workload& w : kWorkloads) {
    if (w.mode) start_redraw(s, w.mode);
    start_frames(s);
    std::this_thread::sleep_for(2s);
    const auto frames = stop_frames(s);
    if (w.mode) stop_redraw(s);
    if (frames.size() < 2) continue;
    const FrameGaps g = frame_gaps(frames, frames.front(), frames.back());
    const std::string label = w.label;
    t.add(label + ": frame gap p50", g.p50);
    t.add(label + ": frame gap p95", g.p95);
    t.add(label + ": frame gap max", g.max);
    fmt::print("  {}: {} frames in 2 s, gaps p50 {:.1f} p95 {:.1f} max {:.1f} ms\n", label, g.frames, g.p50, g.p95,
               g.max);
  }
}

}  // namespace

double start_and_wait(AppFixture& app, bool hooks) {
  const double began = wall_ms(std::chrono::system_clock::now());
  app.start();
  if (hooks) install_start_hooks(app.session());
  const Marks m = wait_marks(app.session(), {kPainted}, kPageLimit);
  if (!m.first(kPainted)) throw std::runtime_error("the first page of the conversation was not painted");
  return began;
}

void run_open(const PageWorld& world, AppFixture& app) {
  FigureTable& t = world.table;
  for (std::size_t i = 0; i < world.options.runs; ++i) {
    const double began = start_and_wait(app);
    const Session& s = app.session();
    const Marks m = read_marks(s);
    const std::string log = app.log();
    const auto since_start = [&](std::optional<double> page_ms) -> std::optional<double> {
      if (!page_ms) return std::nullopt;
      return m.origin + *page_ms - began;
    };
    const auto drawn = since_start(m.first(kSidebarDrawn));
    const auto painted = since_start(m.first(kPainted));
    const auto shown = log_line_time(log, "main window shown");
    t.section("start-up, from the program's start (WebDriver's new session)");
    if (drawn) t.add("start → sidebar drawn", *drawn, "ms", "≤ 800 ms");
    if (auto page = m.first(kSidebarDrawn)) t.add("page: navigation start → sidebar drawn", *page);
    if (painted) t.add("start → first page of the newest painted", *painted);
    if (shown) t.add("start → main window shown (log)", *shown - began);
    t.add("start → page navigation start", m.origin - began);
    t.section("opening the big conversation (its last page)");
    const auto startup_open = between(m, kSelect, kPainted);
    if (startup_open) t.add("at start-up: select → first page painted", *startup_open, "ms", "< 200 ms");
    if (auto v = between(m, kSelect, kSidebarDrawn)) t.add("at start-up: select → sidebar drawn", *v);
    const auto opened = open_by_click(s, world.big_id, opened_ids(world));
    const auto clicked = opened ? std::optional<double>(opened->painted - opened->select) : std::nullopt;
    if (clicked) t.add("row click: select → first page painted", *clicked, "ms", "< 200 ms");
    if (world.options.verbose) {
      if (auto exec = process_start_ms(app.pid())) fmt::print("    process start (/proc)      {:8.1f} ms after start\n", *exec - began);
      if (auto first = log_line_time(log, "starting Velmora")) fmt::print("    \"starting Velmora\"         {:8.1f} ms after start\n", *first - began);
      for (const auto& [name, at] : m.entries) fmt::print("    {:<28} {:8.1f} ms after start\n", name, m.origin + at - began);
      fmt::print("    --- the program's log:\n{}\n", log);
    }
    fmt::print("  open run {}: start → sidebar {} · → first page {} · open (start-up) {} · open (click) {}\n", i + 1,
               ms(drawn), ms(painted), ms(startup_open), ms(clicked));
    app.kill();
  }
}

void run_sidebar(const PageWorld& world, AppFixture& app, PageGatewayPeer& gateway) {
  FigureTable& t = world.table;
  gateway.hold_connects(world.options.hold);
  for (std::size_t i = 0; i < world.options.instrumented; ++i) {
    start_and_wait(app, true);
    const Marks m = read_marks(app.session());
    if (!m.first("bench:dashboard-mounted")) {
      fmt::print("  sidebar run {}: the dashboard was there before the listeners (raise --hold)\n", i + 1);
    } else {
      t.section(fmt::format("sidebar's first paint ({} conversations)", world.options.conversations));
      if (auto v = between(m, "bench:dashboard-mounted", kSidebarDrawn))
        t.add("dashboard mounted → sidebar drawn", *v, "ms", "< 200 ms");
      if (auto v = between(m, "bench:list-requested", "bench:list-arrived")) t.add("list requested → reply in page", *v);
      if (auto v = between(m, "bench:list-arrived", kSidebarDrawn)) t.add("list reply in page → sidebar drawn", *v);
      if (auto v = between(m, "bench:list-arrived", kSelect)) t.add("list reply in page → start-up select", *v);
      fmt::print("  sidebar run {}: dashboard mounted → sidebar {} · list round trip {} · reply → sidebar {}\n", i + 1,
                 ms(between(m, "bench:dashboard-mounted", kSidebarDrawn)),
                 ms(between(m, "bench:list-requested", "bench:list-arrived")),
                 ms(between(m, "bench:list-arrived", kSidebarDrawn)));
    }
    app.kill();
  }
  gateway.hold_connects(0ms);
}

void run_scroll(const PageWorld& world, AppFixture& app) {
  FigureTable& t = world.table;
  for (std::size_t i = 0; i < world.options.repeat; ++i) {
    start_and_wait(app);
    const Session& s = app.session();
    settle();
    frame_floor(s, t);
    const auto web = web_process(app.pid());
    const long before = web ? pss_kib(*web) : 0;
    install_call_hook(s);
    start_frames(s);
    const ScrollBack sb = scroll_back(s, world.options.pages, 10s);
    const auto frames = stop_frames(s);
    const Paging paging = paging_parts(sb, page_calls(s));
    settle();
    const long after = web ? pss_kib(*web) : 0;
    const FrameGaps g = frame_gaps(frames, sb.began, sb.ended);
    t.section(fmt::format("scrolling back through the big conversation ({} older pages at most)", world.options.pages));
    t.add("older pages put in front", static_cast<double>(sb.pages), "pages");
    t.add("bubbles in the DOM at the end", static_cast<double>(sb.bubbles), "");
    t.add("frame gap p50", g.p50);
    t.add("frame gap p95", g.p95);
    t.add("frame gap max", g.max);
    t.add("gaps over 16.7 ms", static_cast<double>(g.over_frame), "frames");
    t.add("gaps over 25 ms (a frame missed)", static_cast<double>(g.dropped), "frames");
    t.add("scroll to top → older page painted, p50", percentile(sb.page_ms, 50));
    t.add("scroll to top → older page painted, max", percentile(sb.page_ms, 100));
    t.add("  scroll to top → messages_for_page posted, p50", percentile(paging.to_request, 50));
    t.add("  posted → reply in page, p50", percentile(paging.round_trip, 50));
    t.add("  reply in page → older page painted, p50", percentile(paging.to_painted, 50));
    if (web) {
      t.add("web process PSS before", static_cast<double>(before) / 1024.0, "MiB");
      t.add("web process PSS after", static_cast<double>(after) / 1024.0, "MiB");
    }
    fmt::print("  scroll run {}: {} pages in {:.0f} ms, {} bubbles, {} frames, gaps p50 {:.1f} p95 {:.1f} max {:.1f} ms, "
               "{} over 16.7 ms, web PSS {:.1f} → {:.1f} MiB\n",
               i + 1, sb.pages, sb.ended - sb.began, sb.bubbles, g.frames, g.p50, g.p95, g.max, g.over_frame,
               static_cast<double>(before) / 1024.0, static_cast<double>(after) / 1024.0);
    app.kill();
  }
}

void run_deltas(const PageWorld& world, AppFixture& app, PageGatewayPeer& gateway) {
  FigureTable& t = world.table;
  const std::string label = fmt::format("{:.0f} deltas/s for {:.0f} s into one run (fake gateway), first delta → final",
                                        world.options.rate, world.options.seconds);
  const auto limit = std::chrono::milliseconds(static_cast<long>(world.options.seconds * 1000)) + kPageLimit;
  for (std::size_t i = 0; i < world.options.repeat; ++i) {
    start_and_wait(app);
    const Session& s = app.session();
    settle();
    frame_floor(s, t);
    install_chat_hook(s);
    start_frames(s);
    send_from_composer(s, "Stream a long answer, please.");
    wait_mark_count(s, "bench:final-painted", 1, limit);
    const auto streamed = gateway.wait_stream(i + 1, kPageLimit);
    if (!streamed) throw std::runtime_error("the gateway helper reported no stream");
    const auto frames = stop_frames(s);
    const auto events = chat_events(s);
    std::vector<double> lag, handler;
    std::optional<double> first, final;
    std::size_t delivered = 0;
    const double origin = read_marks(s).origin;
    for (const auto& e : events) {
      if (e.state == "delta") {
        ++delivered;
        if (!first) first = e.at;
        lag.push_back(origin + e.at - e.seq / 1000.0);
        handler.push_back(e.handler_ms);
      } else if (!final) {
        final = e.at;
      }
    }
    const auto painted = read_marks(s).first("bench:final-painted");
    if (!first || !final) throw std::runtime_error("the run's events did not reach the page");
    const FrameGaps g = frame_gaps(frames, *first, *final);
    t.section(label);
    t.add("deltas in the page", static_cast<double>(delivered), "events");
    t.add("frame gap p50", g.p50);
    t.add("frame gap p95", g.p95);
    t.add("frame gap max", g.max);
    t.add("gaps over 16.7 ms", static_cast<double>(g.over_frame), "frames", "0");
    t.add("gaps over 25 ms (a frame missed)", static_cast<double>(g.dropped), "frames");
    t.add("fake gateway → page, p50", percentile(lag, 50));
    t.add("fake gateway → page, max", percentile(lag, 100));
    if (painted) t.add("final in page → painted", *painted - *final);
    t.add("page's chat:event handling per delta, p50", percentile(handler, 50));
    t.add("page's chat:event handling per delta, max", percentile(handler, 100));
    fmt::print("  deltas run {}: {} of {} deltas in the page ({} bytes), {} frames, gaps p50 {:.1f} p95 {:.1f} max "
               "{:.1f} ms, {} over 16.7 ms, {} over 25 ms; sender late by {:.1f} ms at most\n",
               i + 1, delivered, streamed->deltas, streamed->bytes, g.frames, g.p50, g.p95, g.max, g.over_frame,
               g.dropped, streamed->late_max_ms);
    app.kill();
  }
}

namespace {

// One open of a conversation of one reply, on the page's clock: the selection, its
// messages_for_page's reply in the page, the next animation frame (the reply handled: parsed,
// made into bubbles, the Markdown read and rendered, and the page laid out when the chat view
// reads scrollHeight to scroll to the bottom; that layout also apart), the first page painted
// (that frame's paint, and one more frame); and the elements the transcript then holds. The parts
// are NaN (left out of the table) when the wrapper did not see the selection's call.
struct ReplyOpen {
  static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  double total = 0, to_reply = kNone, to_frame = kNone, layout = kNone, to_painted = kNone;
  double elements = 0;
};

std::optional<ReplyOpen> open_one_reply(const Session& s, const OneReply& r, const std::vector<std::string>& skip) {
  // The pause lets the page collect the garbage of the reply opened before (up to 400 KiB read
  // into thousands of elements) before this open is timed, not during it.
  const auto opened = open_by_click(s, r.id, skip, 1s);
  if (!opened) return std::nullopt;
  ReplyOpen out;
  out.total = opened->painted - opened->select;
  for (const PageCall& c : page_calls(s)) {
    if (c.command != "messages_for_page" || c.posted < opened->select || !c.replied || !c.frame) continue;
    out.to_reply = *c.replied - opened->select;
    out.to_frame = *c.frame - *c.replied;
    out.to_painted = opened->painted - *c.frame;
    out.layout = 0;
    for (const LayoutRead& read : layout_reads(s))
      if (read.at >= *c.replied && read.at < *c.frame) out.layout += read.ms;
    break;
  }
  const auto elements =
      s.execute(R"JS(return document.querySelectorAll('[data-testid="chat-transcript"] *').length;)JS");
  out.elements = elements.is_number() ? elements.get<double>() : 0;
  return out;
}

}  // namespace

void run_markdown(const PageWorld& world, AppFixture& app) {
  FigureTable& t = world.table;
  const std::vector<OneReply>& cases = world.one_reply;
  const std::vector<std::string> skip = opened_ids(world);
  start_and_wait(app);
  const Session& s = app.session();
  install_call_hook(s);
  install_layout_hook(s);
  settle();
  // runs[i][k]: run i of case k. The cases go one after the other in every run, so that a drift
  // of the machine's load spreads over all of them.
  std::vector<std::vector<ReplyOpen>> runs;
  for (std::size_t i = 0; i < world.options.repeat; ++i) {
    std::vector<ReplyOpen>& run = runs.emplace_back();
    std::string line;
    for (const OneReply& r : cases) {
      const auto o = open_one_reply(s, r, skip);
      if (!o)
        throw std::runtime_error(fmt::format("the conversation of one reply ({}) did not open by its row", r.label()));
      run.push_back(*o);
      line += fmt::format("{}{} {:.1f} ms", line.empty() ? "" : " · ", r.label(), o->total);
    }
    fmt::print("  markdown run {}: {}\n", i + 1, line);
  }
  app.kill();

  // A case's total in every run, and the ratio of each case to the one before it in its set.
  const auto totals = [&](std::size_t k) {
    std::vector<double> v;
    for (const auto& run : runs) v.push_back(run[k].total);
    return v;
  };
  t.section("Markdown: open a conversation of one reply (row click, select → first page painted)");
  for (std::size_t k = 0; k < cases.size(); ++k) {
    for (const auto& run : runs) t.add(cases[k].label(), run[k].total);
    if (k == 0 || cases[k].set != cases[k - 1].set) continue;
    const std::string ratio = fmt::format("  {}: {} / {}", cases[k].set, cases[k].size, cases[k - 1].size);
    for (const auto& run : runs) t.add(ratio, run[k].total / run[k - 1].total, "×");
    fmt::print("  {}: {} / {}: medians {:.1f} / {:.1f} ms = ×{:.2f}\n", cases[k].set, cases[k].size, cases[k - 1].size,
               median(totals(k)), median(totals(k - 1)), median(totals(k)) / median(totals(k - 1)));
  }
  t.section("Markdown: where an open of one reply goes (select → reply in page → next frame → painted)");
  for (std::size_t k = 0; k < cases.size(); ++k) {
    for (const auto& run : runs) {
      t.add(cases[k].label() + ": select → reply in page", run[k].to_reply);
      t.add(cases[k].label() + ": reply → next frame", run[k].to_frame);
      t.add(cases[k].label() + ":   of it, layout", run[k].layout);
      t.add(cases[k].label() + ": next frame → painted", run[k].to_painted);
      t.add(cases[k].label() + ": elements in the transcript", run[k].elements, "");
    }
  }
}

}  // namespace vel::bench
