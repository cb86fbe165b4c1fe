#pragma once

// What the page benchmark reads from the running program: the page's marks (performance.mark)
// on the page's clock, frame times from an animation-frame loop it injects, the chat events as
// they reach the page (a listener in front of window.__vel.emit), the scroll-back loop, and
// from /proc the memory of the program's web process. Also the small statistics the table
// needs.
//
// Page times are milliseconds on the page's clock (performance.now()); `origin` turns them
// into wall-clock milliseconds since the epoch, comparable with std::chrono::system_clock.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vel/testing/webdriver.hpp"

namespace vel::testing {
class AppFixture;
}

namespace vel::bench {

// --- statistics ------------------------------------------------------------------------------

// The nearest-rank percentile (0..100) of `values`; NaN when empty.
double percentile(std::vector<double> values, double p);
double median(std::vector<double> values);
// Milliseconds since the epoch.
double wall_ms(std::chrono::system_clock::time_point t);

// --- marks -----------------------------------------------------------------------------------

struct Marks {
  double origin = 0;  // performance.timeOrigin: the page's clock 0, in ms since the epoch
  double now = 0;     // the page's clock when read
  std::vector<std::pair<std::string, double>> entries;  // "vel:…" and "bench:…" marks, in order

  // The first and the last mark of that name, and how many there are.
  std::optional<double> first(std::string_view name) const;
  std::optional<double> last(std::string_view name) const;
  std::size_t count(std::string_view name) const;
};

// Waits in the page until every mark of `required` is there (then, when the page has a
// sidebar, until `vel:sidebar-drawn` is too), or until `limit`; the marks then.
Marks wait_marks(const testing::Session& s, const std::vector<std::string>& required, std::chrono::milliseconds limit);
// Waits until there are at least `n` marks named `name`, or until `limit`.
Marks wait_mark_count(const testing::Session& s, std::string_view name, std::size_t n, std::chrono::milliseconds limit);
Marks read_marks(const testing::Session& s);

// The commands the page called since install_call_hook (or install_start_hooks), on the
// page's clock: posted to the shell, the reply handed to the page (before it is parsed), and
// the first animation frame after that (the reply's handlers and the render they cause are done
// by then; layout and paint of that frame are still to come).
struct PageCall {
  std::string command;
  double posted = 0;
  std::optional<double> replied;
  std::optional<double> frame;
};
void install_call_hook(const testing::Session& s);
std::vector<PageCall> page_calls(const testing::Session& s);

// Times every read of an element's scrollHeight. The chat view reads it to scroll the transcript
// to its bottom once new bubbles are rendered; the first read after a change lays the page out
// there and then, so its time is that layout's.
struct LayoutRead {
  double at = 0;  // page clock when the read began
  double ms = 0;
};
void install_layout_hook(const testing::Session& s);
std::vector<LayoutRead> layout_reads(const testing::Session& s);

// Marks the moments before the sidebar is drawn that the page does not mark itself:
// "bench:dashboard-mounted" (the dashboard's root is in the DOM; taken when the mutation
// observer runs, at the end of the render that put it there), "bench:list-requested" and
// "bench:list-arrived" (list_conversations posted to the shell, and its reply handed to the
// page, before the page parses it). Install before the dashboard mounts; it puts the call
// hook in too.
void install_start_hooks(const testing::Session& s);

// --- frames ----------------------------------------------------------------------------------

// Starts an animation-frame loop that keeps each frame's time (the callback's timestamp).
void start_frames(const testing::Session& s);
// Stops it; the frame times since start_frames.
std::vector<double> stop_frames(const testing::Session& s);

// Starts and stops a redraw every frame, the floor's workload: "element" (one small element
// gets a new text) or "scroll" (the transcript moves by a pixel, up and down again).
void start_redraw(const testing::Session& s, std::string_view mode);
void stop_redraw(const testing::Session& s);

// WebKit gives frame times in whole milliseconds, so frames on time at 60 Hz are 16 or 17 ms
// apart: a gap counts as over one frame from 18 ms (16.7 ms and the clock's 1 ms step).
struct FrameGaps {
  std::size_t frames = 0;
  double p50 = 0, p95 = 0, max = 0;
  std::size_t over_frame = 0;  // gaps over 16.7 ms (≥ 18 ms on the page's clock)
  std::size_t dropped = 0;     // gaps over 25 ms: at least one frame missed at 60 Hz
};
// The gaps between consecutive frame times within [from, to].
FrameGaps frame_gaps(const std::vector<double>& times, double from, double to);

// --- chat events -------------------------------------------------------------------------------

struct PageChatEvent {
  double at = 0;       // page clock when the shell handed it to the page
  std::string state;   // "delta", "final", …
  std::size_t bytes = 0;
  double seq = 0;      // the event's seq
  double handler_ms = 0;  // in the page's handlers (window.__vel.emit), parse included
};

// Puts a listener in front of window.__vel.emit that keeps every "chat:event" (time, state,
// size, seq) and marks "bench:final-painted" two animation frames after a terminal event.
void install_chat_hook(const testing::Session& s);
std::vector<PageChatEvent> chat_events(const testing::Session& s);

// --- the composer ------------------------------------------------------------------------------

// Types `text` into the composer and clicks Send; the page clock just before the click.
double send_from_composer(const testing::Session& s, const std::string& text);

// --- scrolling back ----------------------------------------------------------------------------

struct ScrollBack {
  std::size_t pages = 0;           // older pages put in front
  std::vector<double> page_start;  // page clock of each scroll to the top
  std::vector<double> page_ms;     // each: scroll to the top → "vel:older-painted"
  double began = 0, ended = 0;     // page clock
  std::size_t bubbles = 0;         // chat bubbles in the DOM at the end
};
// Scrolls the transcript to its top, waits for the older page, and again, until `pages` older
// pages are in or none comes within `idle`.
ScrollBack scroll_back(const testing::Session& s, std::size_t pages, std::chrono::milliseconds idle);

// --- processes ---------------------------------------------------------------------------------

// The live processes below `pid` (children, their children, …).
std::vector<pid_t> descendants(pid_t pid);
std::string process_name(pid_t pid);
// Proportional set size from /proc/<pid>/smaps_rollup, in KiB (0 when unreadable).
long pss_kib(pid_t pid);
// Another field of /proc/<pid>/smaps_rollup ("Pss_Anon", "Pss_File"), in KiB (0 when unreadable).
long rollup_kib(pid_t pid, std::string_view field);
// When the process started, in ms since the epoch, from /proc/<pid>/stat (clock ticks of
// 10 ms on this kernel).
std::optional<double> process_start_ms(pid_t pid);
// The program's web process (WebKitWebProcess below it), if there is one.
std::optional<pid_t> web_process(pid_t program);

// --- the gateway ---------------------------------------------------------------------------------

// Whether something listens on 127.0.0.1:port.
bool port_taken(std::uint16_t port);
// Waits until the program says it is connected to its gateway (gateway_status), up to `limit`;
// throws when it is not.
void wait_connected(testing::AppFixture& app, std::chrono::milliseconds limit = std::chrono::seconds(60));

// --- the program's log ---------------------------------------------------------------------------

// The time of the first log line holding `text`, in ms since the epoch.
std::optional<double> log_line_time(const std::string& log, std::string_view text);

}  // namespace vel::bench
