// The page benchmark: the Release program (`velmora --automation`) under Xvfb, driven through
// WebKitWebDriver by the app harness (testing/app_harness), signed in through vel-invoke against
// the fake account service, with a data folder of --conversations conversations of which the
// newest holds --big messages (every assistant message in Markdown), and six more of one reply
// each for the markdown phase. What it reads: the page's own marks (performance.mark
// "vel:sidebar-drawn", "vel:select", "vel:transcript-painted", "vel:older-painted"), marks and an
// animation-frame loop of its own put into the page through WebDriver, the chat events as they
// reach the page, the program's log, the store, and /proc for memory.
//
//   open     start → sidebar drawn, start → first page painted, select → first page painted
//            at start-up and after a click on the big conversation's row
//   sidebar  dashboard mounted → sidebar drawn, and the list's round trip (the gateway's connects
//            are held for --hold so that listeners go into the page before the dashboard mounts)
//   scroll   the transcript scrolled to its top again and again until --pages older pages are
//            in: frame gaps, time per page, the web process's PSS before and after
//   deltas   --rate deltas/s for --seconds into one run, sent by the scripted fake gateway (the
//            real one passes at most one per 150 ms): frame gaps, and each delta's way to the page
//   markdown conversations of one reply opened by a click on their rows, select → painted: mixed
//            Markdown of --markdown-kb, twice and four times that, and one line of emphasis runs
//            of --emphasis-chars, twice and four times that; the ratios of each doubling
//   reply    a --reply-kb reply from the fake model through the real gateway on the local port:
//            native and page times from send to final, frame gaps
//
// scripts/bench --page builds this and runs it; see bench/README.md for the figures.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "bench_args.hpp"
#include "page_bench.hpp"
#include "page_probe.hpp"
#include "store_fixture.hpp"
#include "vel/client/log.hpp"
#include "vel/conversation/schema.hpp"

namespace vel::bench {

namespace fs = std::filesystem;

bool PageOptions::wants(const std::string& phase) const {
  return std::find(phases.begin(), phases.end(), phase) != phases.end();
}

void FigureTable::add(const std::string& label, double value, const std::string& unit, const std::string& target) {
  if (std::isnan(value)) return;
  auto it = std::find_if(rows_.begin(), rows_.end(),
                         [&](const Row& r) { return r.section == section_ && r.label == label; });
  if (it == rows_.end()) {
    rows_.push_back({section_, label, unit, target, {}});
    it = rows_.end() - 1;
  }
  it->values.push_back(value);
}

void FigureTable::print(const std::string& title) const {
  fmt::print("\n{}\n", title);
  fmt::print("  {:<58}{:>12}{:>20}{:>6}  {}\n", "figure", "median", "min–max", "runs", "target");
  const std::string* section = nullptr;
  for (const Row& r : rows_) {
    if (!section || *section != r.section) {
      section = &r.section;
      fmt::print("  {}\n", r.section);
    }
    const auto [lo, hi] = std::minmax_element(r.values.begin(), r.values.end());
    const int digits =
        r.unit == "×" ? 2 : r.unit == "ms" || r.unit == "MiB" || r.unit == "KiB" || r.unit == "/s" ? 1 : 0;
    const std::string unit = r.unit.empty() ? "" : " " + r.unit;
    // The label is padded by code points, not bytes: it may hold "→".
    const auto width = static_cast<std::size_t>(
        std::count_if(r.label.begin(), r.label.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    fmt::print("    {}{}{:>12}{:>20}{:>6}  {}\n", r.label, std::string(width < 56 ? 56 - width : 1, ' '),
               fmt::format("{:.{}f}{}", median(r.values), digits, unit),
               fmt::format("{:.{}f}–{:.{}f}", *lo, digits, *hi, digits), r.values.size(), r.target);
  }
}

void TargetLines::add(std::string name, double value, double limit, const std::string& unit, bool strict) {
  if (std::isnan(value)) return;
  lines_.push_back({std::move(name), unit, value, limit, strict});
}

void TargetLines::print() const {
  if (lines_.empty()) return;
  fmt::print("\n");
  for (const Line& l : lines_) {
    const bool met = l.strict ? l.value < l.limit : l.value <= l.limit;
    const std::string unit = l.unit.empty() ? "" : " " + l.unit;
    fmt::print("target {}: {:.{}f}{} (limit {}{:g}{}) {}\n", l.name, l.value, l.unit.empty() ? 2 : 1, unit,
               l.strict ? "< " : "", l.limit, unit, met ? "met" : "not met");
  }
}

void install_store(const PageWorld& world, const testing::AppFixture& app) {
  fs::create_directories(app.data_dir());
  fs::copy_file(world.store_file, app.data_dir() / conversation::kDatabaseFileName, fs::copy_options::overwrite_existing);
}

namespace {

std::string load_average() {
  std::FILE* in = std::fopen("/proc/loadavg", "r");
  if (!in) return "unknown";
  double one = 0, five = 0, fifteen = 0;
  const int n = std::fscanf(in, "%lf %lf %lf", &one, &five, &fifteen);
  std::fclose(in);
  return n == 3 ? fmt::format("{:.2f} {:.2f} {:.2f}", one, five, fifteen) : "unknown";
}

std::optional<PageOptions> parse_options(int argc, char** argv) {
  PageOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&](std::string_view key) { return vel::bench::flag_value(a, key); };
    auto number = [](std::string_view v, auto& out) { return vel::bench::parse_number(v, out); };
    bool ok = true;
    long long n = 0;
    if (auto v = value("--runs=")) {
      ok = number(*v, o.runs);
    } else if (auto v = value("--instrumented=")) {
      ok = number(*v, o.instrumented);
    } else if (auto v = value("--repeat=")) {
      ok = number(*v, o.repeat) && o.repeat > 0;
    } else if (auto v = value("--conversations=")) {
      ok = number(*v, o.conversations) && o.conversations >= 2;
    } else if (auto v = value("--messages=")) {
      ok = number(*v, o.messages);
    } else if (auto v = value("--big=")) {
      ok = number(*v, o.big);
    } else if (auto v = value("--pages=")) {
      ok = number(*v, o.pages);
    } else if (auto v = value("--rate=")) {
      ok = number(*v, o.rate) && o.rate > 0;
    } else if (auto v = value("--seconds=")) {
      ok = number(*v, o.seconds) && o.seconds > 0;
    } else if (auto v = value("--reply-kb=")) {
      ok = number(*v, o.reply_kb) && o.reply_kb > 0;
    } else if (auto v = value("--reply-chunk=")) {
      ok = number(*v, o.reply_chunk) && o.reply_chunk > 0;
    } else if (auto v = value("--reply-chunk-ms=")) {
      ok = number(*v, n) && n >= 0;
      o.reply_chunk_delay = std::chrono::milliseconds(n);
    } else if (auto v = value("--markdown-kb=")) {
      ok = number(*v, o.markdown_kb) && o.markdown_kb > 0;
    } else if (auto v = value("--emphasis-chars=")) {
      ok = number(*v, o.emphasis_chars) && o.emphasis_chars > 0;
    } else if (auto v = value("--hold=")) {
      ok = number(*v, n) && n >= 0;
      o.hold = std::chrono::milliseconds(n);
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (auto v = value("--phases=")) {
      o.phases = vel::bench::split_list(*v);
      for (const auto& p : o.phases)
        ok = ok && (p == "open" || p == "sidebar" || p == "scroll" || p == "deltas" || p == "markdown" || p == "reply");
    } else {
      ok = false;
    }
    if (!ok) {
      fmt::print(stderr,
                 "usage: page_bench [--runs=N] [--instrumented=N] [--repeat=N] [--phases=LIST]\n"
                 "                  [--conversations=N] [--messages=N] [--big=N] [--pages=N]\n"
                 "                  [--rate=DELTAS_PER_S] [--seconds=S] [--hold=MS]\n"
                 "                  [--markdown-kb=KB] [--emphasis-chars=N]\n"
                 "                  [--reply-kb=KB] [--reply-chunk=CHARS] [--reply-chunk-ms=MS] [--verbose]\n"
                 "phases: open sidebar scroll deltas markdown reply\n");
      return std::nullopt;
    }
  }
  if (o.big > o.messages) o.messages = o.big + (o.conversations - 1);
  return o;
}

// The markdown phase's replies, without their ids: for each set, the base size, twice and four
// times that. The store holds them whichever phases run, so that every phase sees the same list.
std::vector<OneReply> one_reply_cases(const PageOptions& o, std::vector<std::string>& texts) {
  std::mt19937_64 rng(20261215);
  std::vector<OneReply> out;
  for (const std::size_t scale : {1, 2, 4}) {
    const std::size_t bytes = o.markdown_kb * 1024 * scale;
    std::string text;
    while (text.size() < bytes) text += markdown_text(rng, bytes, bytes) + "\n\n";
    text.resize(bytes);  // all ASCII
    texts.push_back(std::move(text));
    out.push_back({.set = "mixed Markdown", .size = fmt::format("{} KiB", o.markdown_kb * scale)});
  }
  for (const std::size_t scale : {1, 2, 4}) {
    const std::size_t chars = o.emphasis_chars * scale;
    texts.push_back(emphasis_runs(rng, chars));
    out.push_back({.set = "emphasis runs", .size = fmt::format("{} characters", chars)});
  }
  return out;
}

int run(const PageOptions& o) {
  fmt::print("== page benchmark (nproc {}, Release, load average {})\n", std::thread::hardware_concurrency(),
             load_average());
  testing::TempDir prepared;
  const auto began = std::chrono::steady_clock::now();
  std::vector<std::string> replies;
  std::vector<OneReply> one_reply = one_reply_cases(o, replies);
  auto ids = write_store_database(prepared.path(), {.conversations = o.conversations,
                                                    .messages = o.messages,
                                                    .big_conversation_messages = o.big,
                                                    .big_is_newest = true,
                                                    .markdown = true,
                                                    .single_replies = replies});
  if (!ids) {
    fmt::print(stderr, "building the store: {}\n", ids.error().display());
    return 1;
  }
  // The conversations of one reply come last.
  for (std::size_t i = 0; i < one_reply.size(); ++i) one_reply[i].id = (*ids)[o.conversations + i];
  fmt::print("store: {} conversations, {} messages, the newest holds {}; assistant messages in Markdown; "
             "{} more of one reply each ({:.1f} s to build)\n",
             o.conversations, o.messages, o.big, one_reply.size(),
             std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());

  FigureTable table;
  TargetLines targets;
  const PageWorld world{o, prepared.path() / conversation::kDatabaseFileName, ids->front(), table, one_reply, &targets};
  if (o.wants("open") || o.wants("sidebar") || o.wants("scroll") || o.wants("deltas") || o.wants("markdown")) {
    const auto deltas = static_cast<std::size_t>(std::lround(o.rate * o.seconds));
    PageGatewayPeer gateway(prepared.path() / "gateway", {.deltas = deltas, .per_second = o.rate});
    std::vector<double> sidebar_many;
    {
      testing::AppFixture app({.signed_in = true,
                               .gateway_url = gateway.url(),
                               .script_timeout = std::chrono::milliseconds(600'000)});
      install_store(world, app);
      start_and_wait(app);  // the first start in this data folder, and the page cache; not counted
      app.kill();
      if (o.wants("open")) run_open(world, app);
      if (o.wants("sidebar")) sidebar_many = run_sidebar(world, app, gateway);
      if (o.wants("scroll")) run_scroll(world, app);
      if (o.wants("deltas")) run_deltas(world, app, gateway);
      if (o.wants("markdown")) run_markdown(world, app);
    }
    if (o.wants("sidebar")) {
      // The same runs with a list of ten: the big conversation as it is and nine of the usual size.
      PageOptions few = o;
      few.conversations = 10;
      few.messages = o.big + 9 * ((o.messages - o.big) / std::max<std::size_t>(o.conversations - 1, 1));
      testing::TempDir small;
      auto small_ids = write_store_database(small.path(), {.conversations = few.conversations,
                                                           .messages = few.messages,
                                                           .big_conversation_messages = few.big,
                                                           .big_is_newest = true,
                                                           .markdown = true});
      if (!small_ids) {
        fmt::print(stderr, "building the store of ten: {}\n", small_ids.error().display());
        return 1;
      }
      const PageWorld ten{few, small.path() / conversation::kDatabaseFileName, small_ids->front(), table};
      testing::AppFixture app({.signed_in = true,
                               .gateway_url = gateway.url(),
                               .script_timeout = std::chrono::milliseconds(600'000)});
      install_store(ten, app);
      start_and_wait(app);  // not counted, as above
      app.kill();
      const std::vector<double> sidebar_few = run_sidebar(ten, app, gateway);
      targets.add(fmt::format("sidebar {} / {} conversations (dashboard mounted → drawn)", o.conversations,
                              few.conversations),
                  median(sidebar_many) / median(sidebar_few), 1.3);
      targets.add(fmt::format("sidebar with {} conversations (dashboard mounted → drawn)", o.conversations),
                  median(sidebar_many), 200, "ms", true);
    }
  }
  if (o.wants("reply")) run_reply(world);
  table.print(fmt::format("median of runs; load average now {}", load_average()));
  targets.print();
  return 0;
}

}  // namespace
}  // namespace vel::bench

int main(int argc, char** argv) {
  return vel::bench::bench_main(argc, argv, "page benchmark", vel::bench::parse_options, vel::bench::run);
}
