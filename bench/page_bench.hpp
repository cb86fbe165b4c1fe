#pragma once

// The page benchmark's pieces shared between its phases and its main: the options, and the
// table of figures (one row per figure, a value per run, printed as the median and range).

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "page_gateway.hpp"
#include "vel/testing/app_fixture.hpp"

namespace vel::bench {

struct PageOptions {
  std::size_t runs = 5;          // start-up runs (start-up and opening)
  std::size_t instrumented = 3;  // start-up runs with the listeners put in first (the sidebar)
  std::size_t repeat = 3;        // runs of the scroll, deltas and reply phases
  std::size_t conversations = 10'000;
  std::size_t messages = 500'000;
  std::size_t big = 5'000;  // messages of the newest conversation
  std::size_t pages = 100;  // older pages to scroll back through at most
  double rate = 50;         // deltas per second
  double seconds = 10;
  std::size_t reply_kb = 100;
  std::size_t reply_chunk = 50;  // characters per model chunk
  std::chrono::milliseconds reply_chunk_delay{5};
  std::chrono::milliseconds hold{1500};  // how long the instrumented runs hold the gateway's connects
  std::size_t markdown_kb = 100;         // the smallest Markdown reply; then twice and four times that
  std::size_t emphasis_chars = 10'000;   // likewise for the reply of emphasis runs
  std::vector<std::string> phases{"open", "sidebar", "scroll", "deltas", "markdown", "reply"};
  bool verbose = false;  // the marks and the program's log of every start-up run

  bool wants(const std::string& phase) const;
};

// One row per figure, in the order first added, under the section it was added in.
class FigureTable {
 public:
  // The section the rows added next belong to.
  void section(std::string title) { section_ = std::move(title); }
  // Adds the value of one run to the row `label` of the current section (made with `unit` and
  // `target` the first time). NaN is left out.
  void add(const std::string& label, double value, const std::string& unit = "ms", const std::string& target = "");
  // Prints each section and its rows: figure, median, min–max, number of runs, target.
  void print(const std::string& title) const;

 private:
  struct Row {
    std::string section, label, unit, target;
    std::vector<double> values;
  };
  std::vector<Row> rows_;
  std::string section_;
};

// A conversation of one reply that the markdown phase opens; the replies of one set double in
// size from one to the next.
struct OneReply {
  std::string id;
  std::string set;   // "mixed Markdown", "emphasis runs"
  std::string size;  // "100 KiB", "10000 characters"

  std::string label() const { return set + ", " + size; }
};

// The targets' verdicts, printed after the tables, a line each:
// `target <name>: <value> (limit <limit>) met` or `… not met`.
class TargetLines {
 public:
  // A ratio (or, with a unit, a figure) that must not exceed `limit`; with `strict`, must stay
  // below it. Left out when the value is NaN (the figures were missing).
  void add(std::string name, double value, double limit, const std::string& unit = "", bool strict = false);
  void print() const;

 private:
  struct Line {
    std::string name, unit;
    double value = 0, limit = 0;
    bool strict = false;
  };
  std::vector<Line> lines_;
};

// The program's data folder gets a copy of the prepared store before its first start.
struct PageWorld {
  const PageOptions& options;
  std::filesystem::path store_file;  // the prepared conversations.sqlite
  std::string big_id;                // the big, newest conversation
  FigureTable& table;
  std::vector<OneReply> one_reply{};  // pinned, next in the list after the big one
  TargetLines* targets = nullptr;     // the phases add their verdicts here
};

// The floor under a phase's frame gaps, measured in the page before it: the transcript moved by
// one pixel every frame (the other workloads go into the table only).
struct FrameFloor {
  double p50 = std::numeric_limits<double>::quiet_NaN();
  double p95 = std::numeric_limits<double>::quiet_NaN();
};
// Measures the floors, 2 s each, adds them to the table and returns the one-pixel one.
FrameFloor frame_floor(const testing::Session& s, FigureTable& t);

// Copies the prepared store into the program's data folder.
void install_store(const PageWorld& world, const testing::AppFixture& app);
// Starts the program and waits for the first page of the selected conversation (and the
// sidebar, when the page has one); returns the wall clock just before the start.
double start_and_wait(testing::AppFixture& app, bool hooks = false);

// The phases; each adds its rows to world.table and prints a line per run.
// Each start-up run is followed by a start of the bare web view (bench/bare_webview) on the same
// display, the floor of start → sidebar drawn.
void run_open(const PageWorld& world, testing::AppFixture& app);
// The values of "dashboard mounted → sidebar drawn", one per run.
std::vector<double> run_sidebar(const PageWorld& world, testing::AppFixture& app, PageGatewayPeer& gateway);
void run_scroll(const PageWorld& world, testing::AppFixture& app);
void run_deltas(const PageWorld& world, testing::AppFixture& app, PageGatewayPeer& gateway);
void run_markdown(const PageWorld& world, testing::AppFixture& app);
// Starts its own real gateway on the local port (with the fake model service) and program.
// False when it could not run (the reason printed).
bool run_reply(const PageWorld& world);

}  // namespace vel::bench
