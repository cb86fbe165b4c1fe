// The phases of the page benchmark against the fake gateway: start-up and opening the big
// conversation, the sidebar's first paint, scrolling back through the big conversation, a run
// of deltas at a fixed rate, and opening conversations of one long Markdown reply.

#include <algorithm>
#include <filesystem>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "page_bench.hpp"
#include "page_probe.hpp"
#include "vel/testing/child_process.hpp"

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


// The bare web view (bench/bare_webview) started on the program's display, as the start-up
// benchmark starts it: from just before the start to its log line "page drew its first screen".
// None when it did not draw within the limit.
std::optional<double> bare_first_screen(const std::vector<std::pair<std::string, std::string>>& display,
                                        const std::filesystem::path& scratch) {
  testing::ChildSpec spec{.program = VEL_BARE_WEBVIEW_PROGRAM, .env = testing::inherited_env(display)};
  std::filesystem::create_directories(scratch);
  const double began = wall_ms(std::chrono::system_clock::now());
  testing::WatchedChild bare(spec, scratch);
  if (!bare.wait_output("page drew its first screen", kPageLimit)) return std::nullopt;
  const auto drawn = log_line_time(bare.output(), "page drew its first screen");
  if (!drawn) return std::nullopt;
  return *drawn - began;
}

}  // namespace

// The floor under the frame gaps of a phase, on this machine: the page left alone, with one
// small element redrawn every frame, and with the transcript moved by a pixel every frame
// (each frame repaints it, as a streaming reply that keeps the view at the bottom does).
FrameFloor frame_floor(const Session& s, FigureTable& t) {
  FrameFloor out;
  struct Workload {
    const char* mode;  // null: none
    const char* label;
  };
  static constexpr Workload kWorkloads[] = {{nullptr, "page idle"},
                                            {"element", "one small element redrawn each frame"},
                                            {"scroll", "transcript moved by 1 px each frame"}};
  t.section("floor: frame gaps of the page, 2 s each before every scroll, deltas and reply run");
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
    if (w.mode && std::string_view(w.mode) == "scroll") out = {g.p50, g.p95};
  }
  return out;
}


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
  std::vector<double> to_sidebar, bare;
  bool bare_warm = false;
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
    // The display the driver's Xvfb gives the program, for the bare web view after it.
    std::vector<std::pair<std::string, std::string>> display;
    for (const char* name : {"DISPLAY", "XAUTHORITY"})
      if (auto v = app.program_env(name)) display.emplace_back(name, *v);
    app.kill();
    // The first start of the bare web view fills the page cache; not counted.
    const auto scratch = app.root() / "bare";
    if (!bare_warm) bare_warm = bare_first_screen(display, scratch).has_value();
    const auto floor = bare_first_screen(display, scratch);
    t.section("start-up, from the program's start (WebDriver's new session)");
    if (floor) t.add("floor: bare web view, start → first screen drawn", *floor);
    if (drawn) to_sidebar.push_back(*drawn);
    if (floor) bare.push_back(*floor);
    fmt::print("  open run {}: start → sidebar {} · → first page {} · open (start-up) {} · open (click) {} · bare web "
               "view → first screen {}\n",
               i + 1, ms(drawn), ms(painted), ms(startup_open), ms(clicked), ms(floor));
  }
  if (world.targets)
    world.targets->add("start → sidebar drawn / bare web view's first screen", median(to_sidebar) / median(bare), 1.5);
}

std::vector<double> run_sidebar(const PageWorld& world, AppFixture& app, PageGatewayPeer& gateway) {
  FigureTable& t = world.table;
  std::vector<double> mounted_to_drawn;
  gateway.hold_connects(world.options.hold);
  for (std::size_t i = 0; i < world.options.instrumented; ++i) {
    start_and_wait(app, true);
    const Marks m = read_marks(app.session());
    if (!m.first("bench:dashboard-mounted")) {
      fmt::print("  sidebar run {}: the dashboard was there before the listeners (raise --hold)\n", i + 1);
    } else {
      t.section(fmt::format("sidebar's first paint ({} conversations)", world.options.conversations));
      if (auto v = between(m, "bench:dashboard-mounted", kSidebarDrawn)) {
        t.add("dashboard mounted → sidebar drawn", *v, "ms", "< 200 ms");
        mounted_to_drawn.push_back(*v);
      }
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
  return mounted_to_drawn;
}

void run_scroll(const PageWorld& world, AppFixture& app) {
  FigureTable& t = world.table;
  std::vector<double> page_growth, pss_growth, gaps_to_floor;
  for (std::size_t i = 0; i < world.options.repeat; ++i) {
    start_and_wait(app);
    const Session& s = app.session();
    settle();
    const FrameFloor floor = frame_floor(s, t);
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
      if (before > 0 && sb.pages > 0) pss_growth.push_back(static_cast<double>(after) / static_cast<double>(before));
    }
    // The last ten pages against the first ten (fewer when fewer came in).
    if (sb.page_ms.size() >= 2) {
      const std::size_t n = std::min<std::size_t>(10, sb.page_ms.size() / 2);
      const std::vector<double> first(sb.page_ms.begin(), sb.page_ms.begin() + static_cast<std::ptrdiff_t>(n));
      const std::vector<double> last(sb.page_ms.end() - static_cast<std::ptrdiff_t>(n), sb.page_ms.end());
      page_growth.push_back(median(last) / median(first));
      t.add("last ten pages / first ten (scroll → painted, medians)", page_growth.back(), "×");
    }
    if (g.frames > 0) gaps_to_floor.push_back(g.p95 / floor.p95);
    fmt::print("  scroll run {}: {} pages in {:.0f} ms, {} bubbles, {} frames, gaps p50 {:.1f} p95 {:.1f} max {:.1f} ms, "
               "{} over 16.7 ms, web PSS {:.1f} → {:.1f} MiB\n",
               i + 1, sb.pages, sb.ended - sb.began, sb.bubbles, g.frames, g.p50, g.p95, g.max, g.over_frame,
               static_cast<double>(before) / 1024.0, static_cast<double>(after) / 1024.0);
    app.kill();
  }
  if (world.targets) {
    world.targets->add("scroll: last ten pages / first ten", median(page_growth), 1.3);
    world.targets->add("scroll: web process PSS at the end / after the first page", median(pss_growth), 1.2);
    world.targets->add("scroll: frame gaps p95 / one-pixel floor p95", median(gaps_to_floor), 2);
  }
}

void run_deltas(const PageWorld& world, AppFixture& app, PageGatewayPeer& gateway) {
  FigureTable& t = world.table;
  const std::string label = fmt::format("{:.0f} deltas/s for {:.0f} s into one run (fake gateway), first delta → final",
                                        world.options.rate, world.options.seconds);
  const auto limit = std::chrono::milliseconds(static_cast<long>(world.options.seconds * 1000)) + kPageLimit;
  std::vector<double> gaps_to_floor;
  for (std::size_t i = 0; i < world.options.repeat; ++i) {
    start_and_wait(app);
    const Session& s = app.session();
    settle();
    const FrameFloor floor = frame_floor(s, t);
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
    if (g.frames > 0) {
      gaps_to_floor.push_back(g.p50 / floor.p50);
      t.add("frame gap p50 / one-pixel floor p50", gaps_to_floor.back(), "×");
    }
    fmt::print("  deltas run {}: {} of {} deltas in the page ({} bytes), {} frames, gaps p50 {:.1f} p95 {:.1f} max "
               "{:.1f} ms, {} over 16.7 ms, {} over 25 ms; sender late by {:.1f} ms at most\n",
               i + 1, delivered, streamed->deltas, streamed->bytes, g.frames, g.p50, g.p95, g.max, g.over_frame,
               g.dropped, streamed->late_max_ms);
    app.kill();
  }
  if (world.targets)
    world.targets->add(fmt::format("{:.0f} deltas/s: frame gaps p50 / one-pixel floor p50", world.options.rate),
                       median(gaps_to_floor), 1.2);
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

// The transcript as it stands, to be drawn again as static HTML by the floor below.
constexpr const char* kTranscriptHtml = R"JS(
const el = document.querySelector('[data-testid="chat-transcript"]');
return el ? el.outerHTML : '';
)JS";

// Makes the web view's document a bare page: the program's document is replaced (document.open)
// by one holding the page's style sheets as one text and, for the transcript to go into, empty
// copies of the elements that held it (tag and attributes, so the same rules match and the same
// values are inherited), its parent as large as it was.
constexpr const char* kBarePage = R"JS(
const el = document.querySelector('[data-testid="chat-transcript"]');
if (!el) return false;
const css = [...document.styleSheets]
  .map((sheet) => { try { return [...sheet.cssRules].map((r) => r.cssText).join(' '); } catch (e) { return ''; } })
  .join(' ');
const attrs = (node) => [...node.attributes].map((a) => [a.name, a.value]);
const chain = [];
for (let n = el.parentElement; n && n !== document.body; n = n.parentElement) chain.unshift([n.localName, attrs(n)]);
const box = el.parentElement.getBoundingClientRect();
const root = attrs(document.documentElement);
const body = attrs(document.body);
document.open();
document.write('<!doctype html><html><head></head><body></body></html>');
document.close();
for (const [k, v] of root) document.documentElement.setAttribute(k, v);
for (const [k, v] of body) document.body.setAttribute(k, v);
const style = document.createElement('style');
style.textContent = css;
document.head.appendChild(style);
let at = document.body;
for (const [tag, list] of chain) {
  const made = document.createElement(tag);
  for (const [k, v] of list) made.setAttribute(k, v);
  at.appendChild(made);
  at = made;
}
at.id = 'bench-floor';
at.style.width = box.width + 'px';
at.style.height = box.height + 'px';
return true;
)JS";

// The floor of one open: the bare page's container emptied, 1 s to collect the garbage (as the
// opens have), then the transcript's HTML set through innerHTML and two animation frames, as
// the page's "vel:transcript-painted" waits two frames after the first page is in.
constexpr const char* kInsertHtml = R"JS(
const [html] = arguments;
const done = arguments[arguments.length - 1];
const box = document.getElementById('bench-floor');
box.innerHTML = '';
setTimeout(() => {
  const began = performance.now();
  box.innerHTML = html;
  requestAnimationFrame(() => requestAnimationFrame(() => done([performance.now() - began, box.querySelectorAll('*').length])));
}, 1000);
)JS";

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
  std::vector<std::string> html(cases.size());  // each case's transcript after its first open
  for (std::size_t i = 0; i < world.options.repeat; ++i) {
    std::vector<ReplyOpen>& run = runs.emplace_back();
    std::string line;
    for (std::size_t k = 0; k < cases.size(); ++k) {
      const OneReply& r = cases[k];
      const auto o = open_one_reply(s, r, skip);
      if (!o)
        throw std::runtime_error(fmt::format("the conversation of one reply ({}) did not open by its row", r.label()));
      run.push_back(*o);
      if (i == 0) {
        const auto v = s.execute(kTranscriptHtml);
        if (v.is_string()) html[k] = v.get<std::string>();
      }
      line += fmt::format("{}{} {:.1f} ms", line.empty() ? "" : " · ", r.label(), o->total);
    }
    fmt::print("  markdown run {}: {}\n", i + 1, line);
  }
  // The floor, in the same web view once the opens are over: each transcript's elements as one
  // static HTML string set through innerHTML in a bare page, as often as each was opened.
  std::vector<std::vector<double>> floors(cases.size());
  try {
    const auto bare = s.execute(kBarePage);
    if (!bare.is_boolean() || !bare.get<bool>()) throw std::runtime_error("no transcript to take the page's place");
    for (std::size_t i = 0; i < world.options.repeat; ++i) {
      std::string line;
      for (std::size_t k = 0; k < cases.size(); ++k) {
        if (html[k].empty()) continue;
        const auto v = s.execute_async(kInsertHtml, testing::Json::array({html[k]}));
        if (!v.is_array() || v.size() != 2 || !v[0].is_number()) continue;
        floors[k].push_back(v[0].get<double>());
        line += fmt::format("{}{} {:.1f} ms ({} elements)", line.empty() ? "" : " · ", cases[k].label(),
                            floors[k].back(), v[1].is_number() ? v[1].get<long>() : 0);
      }
      fmt::print("  markdown floor run {}: {}\n", i + 1, line);
    }
  } catch (const std::exception& e) {
    fmt::print("  markdown floor: not measured: {}\n", e.what());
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
  t.section("Markdown: floor, the same elements set through innerHTML in a bare page (→ two frames)");
  for (std::size_t k = 0; k < cases.size(); ++k) {
    for (double v : floors[k]) t.add(cases[k].label(), v);
    if (!floors[k].empty())
      for (const auto& run : runs) t.add("  " + cases[k].label() + ": open / floor's median", run[k].total / median(floors[k]), "×");
  }
  if (world.targets) {
    for (std::size_t k = 0; k < cases.size(); ++k) {
      if (cases[k].set != "mixed Markdown") continue;
      world.targets->add(fmt::format("Markdown open, {} / innerHTML floor", cases[k].size),
                         median(totals(k)) / median(floors[k]), 2);
      // Linear in the size: each doubling at most ×2, with a little room for the noise.
      if (k > 0 && cases[k - 1].set == cases[k].set)
        world.targets->add(fmt::format("Markdown open, {} / {}", cases[k].size, cases[k - 1].size),
                           median(totals(k)) / median(totals(k - 1)), 2.2);
    }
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
