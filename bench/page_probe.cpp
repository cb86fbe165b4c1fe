/*
 * Measures a running page from outside it: scripts injected through a webdriver session wrap the
 * page's functions or poll its marks and leave their records in window.__bench globals, and the
 * C++ side fetches these as JSON and turns them into plain structs. A hook records only what
 * happens after it is installed, so installation comes before the work to be measured and the
 * matching reader after it. Readers skip malformed records and give empty results when nothing was
 * recorded. Beside the page, process facts come from /proc, the gateway's state from a command to
 * the program, and times from its log text.
 */
#include "page_probe.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <time.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vel/client/json.hpp"
#include "vel/testing/app_fixture.hpp"

namespace vel::bench {
namespace {

using testing::Json;
using testing::Session;

// A frame at 60 Hz is 16.67 ms; on the page's clock of whole milliseconds a gap is longer
// than one frame from 18 ms on, and one over 25 ms missed a frame.
constexpr double kOverFrameMs = 16.7 + 1.0;
// Midway between one frame and two at 60 Hz: a single missed frame gives a gap of about 33 ms,
// well past this, while a late but shown frame of 18 ms stays under it.
constexpr double kMissedFrameMs = 25.0;

// The page's clock and its marks; shared by the waiting scripts.
constexpr const char* kReadMarks = R"JS(
const read = () => ({
  origin: performance.timeOrigin,
  now: performance.now(),
  marks: performance.getEntriesByType('mark')
    .filter((m) => m.name.startsWith('vel:') || m.name.startsWith('bench:'))
    .map((m) => [m.name, m.startTime]),
});
)JS";

// Needs read() from kReadMarks in front of it. The driver appends its callback as the last
// argument, hence the lookup of done by length. Running out of time also calls done, with whatever
// marks exist, so the result alone does not say that the wait succeeded. The sidebar's mark is
// demanded only when the sidebar is in the DOM at that poll.
constexpr const char* kWaitMarks = R"JS(
const [required, limit] = arguments;
const done = arguments[arguments.length - 1];
const began = performance.now();
const tick = () => {
  const seen = read();
  const names = new Set(seen.marks.map((m) => m[0]));
  const sidebarDone = !document.querySelector('[data-testid="sidebar"]') || names.has('vel:sidebar-drawn');
  if ((required.every((n) => names.has(n)) && sidebarDone) || performance.now() - began > limit) done(seen);
  else setTimeout(tick, 10);
};
tick();
)JS";

// Counts all marks of that name on the page's timeline, including those made before the call, so n
// is a total and not a number of new marks. To wait for one more, pass the current count plus one.
constexpr const char* kWaitCount = R"JS(
const [name, n, limit] = arguments;
const done = arguments[arguments.length - 1];
const began = performance.now();
const tick = () => {
  if (performance.getEntriesByName(name, 'mark').length >= n || performance.now() - began > limit) done(read());
  else setTimeout(tick, 10);
};
tick();
)JS";

// Every command the page calls: [name, posted, replied, frame] on the page's clock (replied when
// the shell hands the reply to the page, before the page parses it; frame when the first
// animation frame after that begins, once the page's handling of the reply is done). Marks
// the conversation list's (the whole list, or its first page when the page asks for it after
// the hook is in: a first page asked for during the first-run screen's probe goes unmarked).
constexpr const char* kCallHook = R"JS(
if (!window.__benchCalls) {
  const calls = (window.__benchCalls = []);
  // The whole list, or the first page of it (the one the sidebar draws from).
  const isList = (call) =>
    call.cmd === 'list_conversations' || (call.cmd === 'list_conversations_page' && !(call.args && call.args.after));
  const open = new Map();
  const lists = new Set();
  const handler = window.webkit.messageHandlers.velmora;
  const post = handler.postMessage;
  handler.postMessage = function (message) {
    try {
      const call = JSON.parse(message);
      if (call.kind === 'invoke') {
        const entry = [call.cmd, performance.now(), null, null];
        open.set(call.id, entry);
        calls.push(entry);
        if (isList(call)) {
          lists.add(call.id);
          performance.mark('bench:list-requested');
        }
      }
    } catch (e) {}
    return post.call(handler, message);
  };
  const host = window.__vel;
  const reply = host.reply;
  host.reply = function (id, ok, text) {
    const entry = open.get(id);
    if (entry) {
      entry[2] = performance.now();
      open.delete(id);
      if (lists.delete(id)) performance.mark('bench:list-arrived');
      // Asked for before the page's own handlers run, so it is the first callback of that frame.
      requestAnimationFrame(() => (entry[3] = performance.now()));
    }
    return reply.call(host, id, ok, text);
  };
}
)JS";

// Shadows the browser's getter on Element.prototype and calls it with the same this, so the page
// sees unchanged values. The guard matters: a second install would wrap the wrapper and record
// each read twice.
constexpr const char* kLayoutHook = R"JS(
if (!window.__benchLayout) {
  const reads = (window.__benchLayout = []);
  const own = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollHeight');
  Object.defineProperty(Element.prototype, 'scrollHeight', {
    configurable: true,
    enumerable: own.enumerable,
    get() {
      const at = performance.now();
      const v = own.get.call(this);
      reads.push([at, performance.now() - at]);
      return v;
    },
  });
}
)JS";

// The dashboard's root: once it is there the observer goes, so that the sidebar's rows are
// not recorded one by one.
constexpr const char* kDashboardHook = R"JS(
if (!window.__benchDashboard) {
  window.__benchDashboard = true;
  const observer = new MutationObserver(() => {
    if (!document.querySelector('[data-testid="dashboard"]')) return;
    performance.mark('bench:dashboard-mounted');
    observer.disconnect();
  });
  observer.observe(document.body, { childList: true, subtree: true });
}
)JS";

// Each start makes a new object with an empty list, and the loop watches its own object rather
// than the global. Stop one recording before starting the next, since kStopFrames reaches only the
// newest object.
constexpr const char* kStartFrames = R"JS(
const f = (window.__benchFrames = { on: true, times: [] });
const loop = (t) => {
  if (!f.on) return;
  f.times.push(t);
  requestAnimationFrame(loop);
};
requestAnimationFrame(loop);
)JS";

// Clearing the flag is enough to end the loop: the callback still pending sees it before it pushes
// a time or asks for another frame. Without an earlier start the result is an empty list.
constexpr const char* kStopFrames = R"JS(
const f = window.__benchFrames;
if (!f) return [];
f.on = false;
return f.times;
)JS";

// mode "element": one small fixed element gets a new text every frame; "scroll": the
// transcript moves by one pixel every frame (up and down again), so each frame repaints it.
constexpr const char* kStartRedraw = R"JS(
const [mode] = arguments;
const r = (window.__benchRedraw = { on: true, box: null });
let n = 0;
if (mode === 'element') {
  const box = (r.box = document.createElement('div'));
  box.style.cssText = 'position:fixed;top:0;left:0;z-index:9999;padding:2px;background:#fff;font:12px monospace';
  document.body.appendChild(box);
}
const el = document.querySelector('[data-testid="chat-transcript"]');
const loop = () => {
  if (!r.on) return;
  n++;
  if (r.box) r.box.textContent = String(n);
  else if (el) el.scrollTop += n % 2 ? -1 : 1;
  requestAnimationFrame(loop);
};
requestAnimationFrame(loop);
)JS";

// Ends the loop through its flag, as kStopFrames does, and takes the injected element out of the
// DOM. In scroll mode odd frames move up and even ones down, so from 100 the offset runs 99, 100,
// 99, and an odd number of frames leaves it one pixel up.
constexpr const char* kStopRedraw = R"JS(
const r = window.__benchRedraw;
if (!r) return;
r.on = false;
if (r.box) r.box.remove();
)JS";

// The wrapper records the event before it calls the page's emit, with 0 in the fifth slot, and
// fills in the handlers' time once emit returns. State and seq are picked from the raw text by
// pattern, so no second parse is added to what is measured. A text without a state is kept as "?"
// and is not terminal; any other state than delta is. The early return keeps a second install from
// wrapping twice.
constexpr const char* kChatHook = R"JS(
if (window.__benchChat) return;
const events = (window.__benchChat = []);
const host = window.__vel;
const emit = host.emit;
host.emit = function (name, text) {
  const at = performance.now();
  let terminal = false;
  if (name === 'chat:event') {
    const state = /"state":"(\w+)"/.exec(text);
    const seq = /"seq":(\d+)/.exec(text);
    events.push([at, state ? state[1] : '?', text.length, seq ? Number(seq[1]) : 0, 0]);
    terminal = !!state && state[1] !== 'delta';
  }
  const r = emit.call(host, name, text);
  if (name === 'chat:event') events[events.length - 1][4] = performance.now() - at;
  if (terminal) window.__benchChatLast = text.slice(0, 400);
  if (terminal) requestAnimationFrame(() => requestAnimationFrame(() => performance.mark('bench:final-painted')));
  return r;
};
)JS";

// One batch of the scroll-back loop: at most `pages` older pages, each awaited up to `idle` ms.
constexpr const char* kScrollBack = R"JS(
const [pages, idle] = arguments;
const done = arguments[arguments.length - 1];
const el = document.querySelector('[data-testid="chat-transcript"]');
const count = () => performance.getEntriesByName('vel:older-painted', 'mark').length;
const out = { pages: 0, pageStart: [], pageMs: [], began: performance.now(), ended: 0, bubbles: 0, stalled: false };
const finish = () => {
  out.ended = performance.now();
  out.bubbles = document.querySelectorAll('[data-testid="chat-bubble"]').length;
  done(out);
};
const step = () => {
  if (out.pages >= pages) return finish();
  const before = count();
  const t0 = performance.now();
  el.scrollTop = 0;
  const wait = () => {
    if (count() > before) {
      out.pageStart.push(t0);
      out.pageMs.push(performance.now() - t0);
      out.pages++;
      requestAnimationFrame(step);
    } else if (performance.now() - t0 > idle) {
      out.stalled = true;
      finish();
    } else {
      requestAnimationFrame(wait);
    }
  };
  requestAnimationFrame(wait);
};
step();
)JS";

// Guards every optional number from the page: a get on a null or a string would not give a usable
// number, so the caller's fallback stands in.
double number_or(const Json& v, double fallback) { return v.is_number() ? v.get<double>() : fallback; }

// A missing key and a value that is no number both give 0, so a caller cannot tell them from a
// real 0.
double number_member(const Json& obj, std::string_view key) {
  const Json* v = json::member(obj, key);
  return v ? number_or(*v, 0) : 0;
}

// Turns what read() returned into Marks. A reply that is not an object gives the default Marks,
// with origin 0 and no entries, rather than an error.
Marks to_marks(const Json& v) {
  Marks m;
  if (!v.is_object()) return m;
  m.origin = number_member(v, "origin");
  m.now = number_member(v, "now");
  if (const Json* list = json::array_member(v, "marks")) {
    for (const Json& e : *list) {
      // Each entry has to be a [name, time] pair; the type checks come first because the
      // conversions below rely on them.
      if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !e[1].is_number()) continue;
      m.entries.emplace_back(e[0].get<std::string>(), e[1].get<double>());
    }
  }
  return m;
}

// The definition of read has to travel with every script that uses it, since a const declared in
// one injected script is local to that call.
std::string with_read(const char* script) { return std::string(kReadMarks) + script; }

}  // namespace

// Takes its values by copy because it sorts them; the caller's order, often by time, is left
// alone.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  // Rank counts from 1. For 10 values, p = 95 gives ceil(9.5) = 10 and so index 9, the largest; p
  // = 50 gives rank 5, index 4.
  const double rank = std::ceil(p / 100.0 * static_cast<double>(values.size()));
  // With p = 0 the rank is 0, and subtracting 1 from an unsigned 0 would wrap round, so it is
  // mapped to the first value. The minimum below does the same service for p above 100.
  const std::size_t at = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
  return values[std::min(at, values.size() - 1)];
}

// An even count gives the mean of the middle two, unlike percentile at 50, which picks an actual
// value: for 1, 2, 3, 10 this gives 2.5 and percentile gives 2.
double median(std::vector<double> values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The floating-point duration keeps fractions of a millisecond, so the result can be set against
// origin plus a mark's time without rounding.
double wall_ms(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

std::optional<double> Marks::first(std::string_view name) const {
  for (const auto& [n, t] : entries)
    if (n == name) return t;
  return std::nullopt;
}

// Runs through the whole list and lets each match overwrite the one before, so what remains is the
// last in page order; no match leaves it empty.
std::optional<double> Marks::last(std::string_view name) const {
  std::optional<double> out;
  for (const auto& [n, t] : entries)
    if (n == name) out = t;
  return out;
}

std::size_t Marks::count(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == name; }));
}

// The limit is counted on the page's clock inside the script, and its expiry is not an error here:
// callers check with first() or count() that the marks they need are there.
Marks wait_marks(const Session& s, const std::vector<std::string>& required, std::chrono::milliseconds limit) {
  return to_marks(s.execute_async(with_read(kWaitMarks), Json::array({required, limit.count()})));
}

Marks wait_mark_count(const Session& s, std::string_view name, std::size_t n, std::chrono::milliseconds limit) {
  return to_marks(s.execute_async(with_read(kWaitCount), Json::array({std::string(name), n, limit.count()})));
}

Marks read_marks(const Session& s) { return to_marks(s.execute(with_read("return read();"))); }

// Needs document.body, window.__vel and the shell's message handler to exist already. The two
// scripts can be joined because neither has a return at its top level, which would cut off what
// follows; both are guarded, so a repeat does nothing.
void install_start_hooks(const Session& s) { s.execute(std::string(kDashboardHook) + kCallHook); }

void install_call_hook(const Session& s) { s.execute(kCallHook); }

// Gives the calls in the order they were posted, including those still waiting for a reply.
// Reading does not clear the page's list, so a later call returns the earlier entries again.
std::vector<PageCall> page_calls(const Session& s) {
  const Json v = s.execute("return window.__benchCalls || [];");
  std::vector<PageCall> out;
  if (!v.is_array()) return out;
  for (const Json& e : v) {
    if (!e.is_array() || e.size() != 4 || !e[0].is_string() || !e[1].is_number()) continue;
    // The page holds null in a slot until its moment has come, and that becomes an empty optional.
    // A call read just after its reply can therefore have a replied time and no frame yet.
    const auto time = [](const Json& t) {
      return t.is_number() ? std::optional<double>(t.get<double>()) : std::nullopt;
    };
    out.push_back(
        {.command = e[0].get<std::string>(), .posted = e[1].get<double>(), .replied = time(e[2]), .frame = time(e[3])});
  }
  return out;
}

void start_frames(const Session& s) { s.execute(kStartFrames); }

std::vector<double> stop_frames(const Session& s) {
  const Json v = s.execute(kStopFrames);
  std::vector<double> out;
  if (v.is_array())
    for (const Json& t : v)
      if (t.is_number()) out.push_back(t.get<double>());
  return out;
}

// Only "element" is told apart in the script; any other mode scrolls, and does so without effect
// when the page has no transcript.
void start_redraw(const Session& s, std::string_view mode) { s.execute(kStartRedraw, Json::array({std::string(mode)})); }

void stop_redraw(const Session& s) { s.execute(kStopRedraw); }

// Expects times in ascending order, as the frame loop records them. Both ends of the range are
// included.
FrameGaps frame_gaps(const std::vector<double>& times, double from, double to) {
  std::vector<double> gaps;
  std::optional<double> previous;
  for (double t : times) {
    if (t < from || t > to) continue;
    // A gap needs both its frames inside the range, so the first one kept only sets the starting
    // point. Times 0, 16, 50, 67 with a range from 10 to 70 give the gaps 34 and 17.
    if (previous) gaps.push_back(t - *previous);
    previous = t;
  }
  FrameGaps g;
  // Counts gaps, one fewer than the frames in the range. With none, the other fields stay 0
  // instead of taking percentile's NaN.
  g.frames = gaps.size();
  if (gaps.empty()) return g;
  g.p50 = percentile(gaps, 50);
  g.p95 = percentile(gaps, 95);
  g.max = *std::max_element(gaps.begin(), gaps.end());
  g.over_frame = static_cast<std::size_t>(std::count_if(gaps.begin(), gaps.end(), [](double d) { return d > kOverFrameMs; }));
  // Dropped gaps are a subset of those counted in over_frame: of the gaps 17, 18 and 34, two are
  // over a frame and one is dropped.
  g.dropped = static_cast<std::size_t>(std::count_if(gaps.begin(), gaps.end(), [](double d) { return d > kMissedFrameMs; }));
  return g;
}

void install_chat_hook(const Session& s) { s.execute(kChatHook); }

void install_layout_hook(const Session& s) { s.execute(kLayoutHook); }

std::vector<LayoutRead> layout_reads(const Session& s) {
  const Json v = s.execute("return window.__benchLayout || [];");
  std::vector<LayoutRead> out;
  if (!v.is_array()) return out;
  for (const Json& e : v)
    if (e.is_array() && e.size() == 2 && e[0].is_number() && e[1].is_number())
      out.push_back({.at = e[0].get<double>(), .ms = e[1].get<double>()});
  return out;
}

std::vector<PageChatEvent> chat_events(const Session& s) {
  const Json v = s.execute("return window.__benchChat || [];");
  std::vector<PageChatEvent> out;
  if (!v.is_array()) return out;
  for (const Json& e : v) {
    // Time, state and size are required and a record lacking them is skipped; seq and the
    // handlers' time fall back to 0 below. The size is the JavaScript length of the text, which
    // counts UTF-16 units.
    if (!e.is_array() || e.size() != 5 || !e[0].is_number() || !e[1].is_string() || !e[2].is_number()) continue;
    out.push_back({.at = e[0].get<double>(),
                   .state = e[1].get<std::string>(),
                   .bytes = e[2].get<std::size_t>(),
                   .seq = number_or(e[3], 0),
                   .handler_ms = number_or(e[4], 0)});
  }
  return out;
}

double send_from_composer(const Session& s, const std::string& text) {
  s.find_test_id("composer-input").type(text);
  // The button is looked up before the clock is read, so the search does not fall into the time
  // measured from the click.
  const auto send = s.find_test_id("composer-send");
  const double at = number_or(s.execute("return performance.now();"), 0);
  send.click();
  return at;
}

// Each batch reports its own totals, which are added up here, while the end time and the bubble
// count are overwritten so that the last batch's stand. With pages = 0 no script runs and the
// result keeps its defaults.
ScrollBack scroll_back(const Session& s, std::size_t pages, std::chrono::milliseconds idle) {
  // In batches, each well within the driver's time-out for one call.
  constexpr std::size_t kBatch = 5;
  ScrollBack out;
  bool first = true;
  while (out.pages < pages) {
    // Asking for 12 pages gives batches of 5, 5 and 2; the minimum keeps the last one from loading
    // more than was asked for.
    const Json v = s.execute_async(kScrollBack, Json::array({std::min(kBatch, pages - out.pages), idle.count()}));
    if (!v.is_object()) break;
    // Only the first batch's start counts, so the span from began to ended also covers the
    // driver's round trips between batches. The times in page_ms do not include them.
    if (first) out.began = number_member(v, "began");
    first = false;
    out.pages += static_cast<std::size_t>(number_member(v, "pages"));
    out.ended = number_member(v, "ended");
    out.bubbles = static_cast<std::size_t>(number_member(v, "bubbles"));
    if (const Json* list = json::array_member(v, "pageMs"))
      for (const Json& t : *list)
        if (t.is_number()) out.page_ms.push_back(t.get<double>());
    if (const Json* list = json::array_member(v, "pageStart"))
      for (const Json& t : *list)
        if (t.is_number()) out.page_start.push_back(t.get<double>());
    // A stalled batch is short of its pages, and this is what ends the loop then; otherwise it
    // would go on asking at the top of the history. The pages loaded before the stall are already
    // counted.
    if (json::bool_member(v, "stalled") == true) break;
  }
  return out;
}

// Scans /proc for the direct children and then calls itself for each, so every process found costs
// another full scan. A parent comes before its own descendants in the result. Processes may start
// or end during the scan, so it is no exact snapshot.
std::vector<pid_t> descendants(pid_t pid) {
  std::vector<pid_t> kids;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    pid_t child = 0;
    // Entries of /proc that do not begin with a number, such as "self" or "meminfo", are not
    // processes.
    if (std::from_chars(name.data(), name.data() + name.size(), child).ec != std::errc()) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // pid (comm) state ppid …: comm may hold spaces and parentheses, so read after the last ')'.
    const auto close = stat.rfind(')');
    // A process that ended since the directory was listed gives an empty text here and is passed
    // over.
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == pid) kids.push_back(child);
  }
  std::vector<pid_t> out;
  for (pid_t k : kids) {
    out.push_back(k);
    const auto below = descendants(k);
    out.insert(out.end(), below.begin(), below.end());
  }
  return out;
}

std::string process_name(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  // An empty name means the file could not be read, for instance because the process is gone.
  return name.empty() ? "?" : name;
}

long rollup_kib(pid_t pid, std::string_view field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);) {
    // The colon must follow the field at once; without that check "Pss" would also match the line
    // of "Pss_Anon".
    if (!line.starts_with(field) || line.size() <= field.size() || line[field.size()] != ':') continue;
    long kib = 0;
    // Extraction skips the padding and stops at the unit, so "Pss:    1234 kB" gives 1234.
    std::istringstream(line.substr(field.size() + 1)) >> kib;
    return kib;
  }
  return 0;
}

long pss_kib(pid_t pid) { return rollup_kib(pid, "Pss"); }

// The kernel gives the start in clock ticks since boot, so the wall time of boot is worked out
// first and the ticks are added to it. Because that uses the wall clock as it is now, a clock set
// after the process started shifts the result.
std::optional<double> process_start_ms(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // Fields after the name, from 3 (state); starttime is field 22.
  std::istringstream rest(stat.substr(close + 1));
  std::string field;
  // Splitting on spaces is sound only because the name, which may hold some, was cut off above.
  // The loop also ends when the text runs out before field 22, and the result is then empty.
  for (int i = 3; i <= 22 && rest >> field; ++i)
    if (i == 22) {
      timespec boot{}, real{};
      clock_gettime(CLOCK_BOOTTIME, &boot);
      clock_gettime(CLOCK_REALTIME, &real);
      // Wall clock minus time since boot is the moment of boot. The nanosecond difference may be
      // negative, which the sum absorbs: 10 s and 0.2 s of nanoseconds less 4 s and 0.5 s gives
      // 6000 - 300 = 5700 ms.
      const double boot_epoch_ms =
          (static_cast<double>(real.tv_sec) - static_cast<double>(boot.tv_sec)) * 1000.0 +
          (static_cast<double>(real.tv_nsec) - static_cast<double>(boot.tv_nsec)) / 1e6;
      // Ticks become milliseconds through the system's tick rate: at 100 per second, 12345 ticks
      // are 123450 ms after boot.
      return boot_epoch_ms + std::stod(field) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  return std::nullopt;
}

// Takes the first match in the order of descendants, so with several web processes the others are
// not reported.
std::optional<pid_t> web_process(pid_t program) {
  // comm holds 15 characters: "WebKitWebProces".
  for (pid_t p : descendants(program))
    if (process_name(p).starts_with("WebKitWebProc")) return p;
  return std::nullopt;
}

bool port_taken(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Without a socket nothing can be tested, and the answer is then the same as for a free port.
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The test is a real connection, which a listener will see opened and closed again at once. A
  // refusal means that nobody listens.
  const bool taken = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return taken;
}

// Polls five times a second at most. The limit is checked only between polls, so a slow command
// can run past it, and a limit of 0 throws without asking.
void wait_connected(testing::AppFixture& app, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto status = app.invoke("gateway_status");
    // A command that fails counts as not connected yet and is tried again, so only the deadline
    // turns it into an error.
    if (status.ok && json::string_member(status.value(), "kind") == "connected") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  throw std::runtime_error("the program did not connect to its gateway");
}

// Only the first line holding the text is tried: if that line does not begin with a timestamp the
// result is empty, even when a later line would have one.
std::optional<double> log_line_time(const std::string& log, std::string_view text) {
  const auto at = log.find(text);
  if (at == std::string::npos) return std::nullopt;
  // Searches backwards from the match for the end of the previous line; finding none means the
  // match is on the log's first line, which begins at 0.
  const auto begin = log.rfind('\n', at);
  const std::string line = log.substr(begin == std::string::npos ? 0 : begin + 1, 27);
  // 2024-06-11T10:00:00.123456Z
  std::tm tm{};
  int micros = 0;
  // All seven numbers must be read. The fraction is taken as a count of microseconds, so it has to
  // be written with six digits: .123456 becomes 123.456 ms.
  if (std::sscanf(line.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%6dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &micros) != 7)
    return std::nullopt;
  // tm counts years from 1900 and months from 0, so 2024 becomes 124 and June, written 06, becomes
  // 5.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC, matching the Z in the log; mktime would apply the local time
  // zone and shift the result by its offset.
  const std::time_t seconds = timegm(&tm);
  return static_cast<double>(seconds) * 1000.0 + micros / 1000.0;
}

}  // namespace vel::bench
