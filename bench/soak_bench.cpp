// The soak benchmark: the Release program (`velmora --automation`) under Xvfb for a compressed
// day, driven through WebKitWebDriver by the app harness (testing/app_harness), signed in
// against the fake account service, with the real OpenClaw gateway on the local port
// (127.0.0.1:18789) and the fake model service behind it. What it does, over and over:
//
//   - a chat run every --every seconds in one of the sidebar's conversations (the store holds
//     --conversations, a few archived), chosen at random and opened by a click on its row
//     (scrolled to), with a reply of a length drawn between 40 and 8,000 characters (streamed
//     in chunks of 24 characters, 8 ms apart);
//   - every 7th step, first the workspace dock with a file's preview, closed again;
//   - every 10th run, a stop: the reply is held after a few chunks and the Stop button clicked;
//   - at a third and at two thirds of the run, the program restarts the gateway
//     (gateway_restart, as the Gateway page's Restart does).
//
// Each minute it samples the PSS of the program and of WebKit's web and network processes, the
// database (the file and its WAL, the pages in use, and the bytes of the message rows), and the
// program's open descriptors. At the end: the table, the slope after the baseline minute (10,
// or half of a run shorter than 20 minutes) and the peak, and the target lines.
//
// scripts/bench --soak[=MINUTES] builds this and runs it under the local port's lock; see
// bench/README.md for the figures.

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "bench_args.hpp"
#include "page_probe.hpp"
#include "store_fixture.hpp"
#include "vel/client/log.hpp"
#include "vel/conversation/schema.hpp"
#include "vel/testing/app_fixture.hpp"
#include "vel/testing/fake_model_service.hpp"
#include "vel/testing/local_gateway_port.hpp"
#include "vel/testing/real_gateway.hpp"

namespace vel::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AppFixture;
using testing::Json;
using testing::Session;

struct SoakOptions {
  int minutes = 60;
  int every = 5;  // seconds from one step's start to the next
  std::size_t conversations = 50;
  // Added to the program's environment (--program-env=NAME=VALUE): for a look inside it, e.g.
  // glibc's malloc tunables or a heap profiler's preload library. Its figures are then not ours.
  std::vector<std::pair<std::string, std::string>> program_env;
};

// --- sampling ---------------------------------------------------------------------------------

struct Sample {
  int minute = 0;
  long program_kib = 0, web_kib = 0, network_kib = 0;
  // Of it, anonymous memory: what the process itself holds, unlike the pages of shared
  // libraries, whose share moves as other processes on the machine map them or let them go.
  long program_anon_kib = 0, web_anon_kib = 0;
  std::uintmax_t db_bytes = 0, wal_bytes = 0;
  std::int64_t used_bytes = 0;     // pages in use (page_count - freelist_count) × page_size
  std::int64_t message_bytes = 0;  // the bytes of the message rows' columns
  std::int64_t messages = 0, queued = 0;  // rows of messages and of sync_queue
  std::size_t fds = 0;
  std::size_t runs = 0, stops = 0, failures = 0;

  long total_kib() const { return program_kib + web_kib + network_kib; }
};

std::size_t open_fds(pid_t pid) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(fmt::format("/proc/{}/fd", pid), ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    ++n;
  return n;
}

std::uintmax_t file_size_or_zero(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

std::int64_t query_int(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  std::int64_t v = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    v = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return v;
}

// The store as a reader sees it (the WAL's committed pages included), read-only beside the
// program.
void read_store(const fs::path& file, Sample& s) {
  s.db_bytes = file_size_or_zero(file);
  s.wal_bytes = file_size_or_zero(file.string() + "-wal");
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return;
  }
  sqlite3_busy_timeout(db, 2000);
  const auto pages = query_int(db, "PRAGMA page_count");
  const auto free_pages = query_int(db, "PRAGMA freelist_count");
  const auto page_size = query_int(db, "PRAGMA page_size");
  s.used_bytes = (pages - free_pages) * page_size;
  // Every column of a message row as stored, and 16 bytes for its two numbers.
  s.message_bytes = query_int(db,
                              "SELECT COALESCE(SUM(length(CAST(id AS BLOB)) + length(CAST(conversation_id AS BLOB))"
                              " + length(CAST(role AS BLOB)) + length(CAST(content AS BLOB))"
                              " + COALESCE(length(CAST(tool_calls_json AS BLOB)), 0)"
                              " + COALESCE(length(CAST(attachments_json AS BLOB)), 0)"
                              " + COALESCE(length(CAST(thinking AS BLOB)), 0) + 16), 0) FROM messages");
  s.messages = query_int(db, "SELECT COUNT(*) FROM messages");
  s.queued = query_int(db, "SELECT COUNT(*) FROM sync_queue");
  sqlite3_close(db);
}

// The program and the processes of WebKit below it (the gateway the program starts is left out).
void read_memory(pid_t program, Sample& s) {
  s.program_kib = pss_kib(program);
  s.program_anon_kib = rollup_kib(program, "Pss_Anon");
  for (const pid_t p : descendants(program)) {
    const std::string name = process_name(p);
    if (name.starts_with("WebKitWebProces")) {
      s.web_kib += pss_kib(p);
      s.web_anon_kib += rollup_kib(p, "Pss_Anon");
    }
    if (name.starts_with("WebKitNetworkPr")) s.network_kib += pss_kib(p);
  }
  s.fds = open_fds(program);
}

struct Counters {
  std::atomic<std::size_t> runs{0}, stops{0}, failures{0};
};

// Takes a sample at the start and at every whole minute after it, on a thread of its own.
class Sampler {
 public:
  Sampler(pid_t program, fs::path store, const Counters& counters)
      : program_(program), store_(std::move(store)), counters_(counters) {}
  ~Sampler() { stop(); }

  void start(int minutes) {
    thread_ = std::thread([this, minutes] {
      const auto began = std::chrono::steady_clock::now();
      for (int m = 0; m <= minutes; ++m) {
        {
          std::unique_lock lock(mutex_);
          if (wake_.wait_until(lock, began + std::chrono::minutes(m), [&] { return stopping_; })) return;
        }
        take(m);
      }
    });
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  std::vector<Sample> samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
  }

 private:
  void take(int minute) {
    Sample s;
    s.minute = minute;
    read_memory(program_, s);
    read_store(store_, s);
    s.runs = counters_.runs;
    s.stops = counters_.stops;
    s.failures = counters_.failures;
    fmt::print("  minute {:>3}: PSS {:.1f} MiB (program {:.1f}, web {:.1f}, network {:.1f}; anonymous: program {:.1f}, web "
               "{:.1f}), database {} KiB + WAL {} KiB, {} descriptors, {} runs\n",
               minute, s.total_kib() / 1024.0, s.program_kib / 1024.0, s.web_kib / 1024.0, s.network_kib / 1024.0,
               s.program_anon_kib / 1024.0, s.web_anon_kib / 1024.0, s.db_bytes / 1024, s.wal_bytes / 1024, s.fds,
               s.runs);
    std::lock_guard lock(mutex_);
    samples_.push_back(s);
  }

  pid_t program_;
  fs::path store_;
  const Counters& counters_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<Sample> samples_;
  std::thread thread_;
};

// --- the scripted day ----------------------------------------------------------------------------

// The conversations the sidebar lists (the store's archived ones it does not), oldest first.
std::vector<std::string> listed_conversations(const fs::path& file) {
  std::vector<std::string> ids;
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT id FROM conversations WHERE archived = 0 ORDER BY created_at_ms", -1, &st,
                         nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ids;
}

// The marks of selections painted in the page so far.
std::size_t painted(const Session& s) { return read_marks(s).count("vel:transcript-painted"); }

// The sidebar draws only the rows near its visible part: scrolls it from the top, half a view
// at a time, until the row of conversation arguments[0] is drawn, then that row to the middle
// of the list; true once it is there (two frames later, the rows drawn again).
constexpr const char* kShowRow = R"JS(
const [id] = arguments;
const done = arguments[arguments.length - 1];
const list = document.querySelector('[data-testid^="sidebar-list-"]');
const row = () => document.querySelector(`[data-testid="sidebar-row"][data-id="${id}"]`);
const frames = (then) => requestAnimationFrame(() => requestAnimationFrame(then));
let top = 0;
const look = () => {
  const found = row();
  if (found) {
    found.scrollIntoView({ block: 'center' });
    return frames(() => done(row() !== null));
  }
  if (!list || top > list.scrollHeight) return done(false);
  list.scrollTop = top;
  top += Math.max(1, list.clientHeight / 2);
  frames(look);
};
look();
)JS";

// Opens conversation `id` by a click on its row, scrolled to first; false when the sidebar has
// no such row or the selection was not painted.
bool open_conversation(const Session& s, const std::string& id) {
  if (s.execute_async(kShowRow, Json::array({id})) != Json(true)) return false;
  const auto rows = s.find_all(testing::by_test_id("sidebar-row") + "[data-id=\"" + id + "\"]");
  if (rows.empty()) return false;
  const std::size_t before = painted(s);
  rows.front().click();
  const Marks m = wait_mark_count(s, "vel:transcript-painted", before + 1, 30s);
  return m.count("vel:transcript-painted") > before;
}

void wait_stop_gone(const Session& s, std::chrono::milliseconds limit) {
  testing::wait_for(
      "the run to end in the page", [&] { return Json(s.find_all_test_id("composer-stop").size()); },
      [](const Json& n) { return n == 0; }, {.timeout = limit, .interval = 100ms});
}

// The workspace dock with the preview of its first file, then closed with Escape, also when the
// preview did not show (a dock left open would show that file again at the next such step).
void open_dock_and_preview(const Session& s) {
  const auto close = [&] {
    s.execute("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))");
    testing::wait_for(
        "the dock to close", [&] { return Json(s.find_all_test_id("workspace-dock").size()); },
        [](const Json& n) { return n == 0; }, {.timeout = 10s});
  };
  s.find_test_id("chat-workspace").click();
  try {
    s.wait_element(testing::by_test_id("workspace-file"), {.timeout = 30s}).click();
    s.wait_element(testing::by_test_id("workspace-preview"), {.timeout = 30s});
  } catch (const std::exception& e) {
    const Json shown = s.execute("const d = document.querySelector('[data-testid=\"workspace-dock\"]');"
                                 "return d ? d.innerText.slice(0, 400) : null;");
    close();
    throw std::runtime_error(fmt::format("{}; the dock showed {}", e.what(), shown.dump()));
  }
  close();
}

// A reply of about `chars` characters: sentences of varied words.
std::string reply_text(std::mt19937_64& rng, std::size_t chars) {
  static constexpr std::string_view kWords[] = {"gateway", "session", "the", "agent", "reads", "a", "file", "and",
                                                "writes", "its", "answer", "model", "streams", "tokens", "to",
                                                "workspace", "memory", "stays", "flat", "over", "day"};
  std::string out;
  std::size_t in_sentence = 0;
  while (out.size() < chars) {
    out += kWords[rng() % std::size(kWords)];
    if (++in_sentence > 6 + rng() % 10) {
      out += ". ";
      in_sentence = 0;
    } else {
      out += ' ';
    }
  }
  return out;
}

// One chat run with a reply of a length between 40 and 8,000 characters (drawn on a log scale).
void chat_run(AppFixture& app, testing::FakeModelService& model, std::mt19937_64& rng, std::size_t n,
              std::chrono::milliseconds limit = 120s) {
  const double exponent = std::uniform_real_distribution<double>(std::log(40.0), std::log(8000.0))(rng);
  const auto chars = static_cast<std::size_t>(std::exp(exponent));
  model.enqueue({.reply = reply_text(rng, chars), .chunk_chars = 24, .chunk_delay = 8ms});
  const std::size_t asked = model.chat_requests().size();
  send_from_composer(app.session(), fmt::format("Question {} of the day, about {} characters please.", n, chars));
  if (!model.wait_for_chat_requests(asked + 1, limit)) throw std::runtime_error("the model was not asked");
  const bool answered = model.wait_until(
      [](const std::vector<testing::ModelRequest>& requests) {
        return std::none_of(requests.begin(), requests.end(), [](const testing::ModelRequest& r) {
          return r.stream && r.state == testing::StreamState::streaming;
        });
      },
      180s);
  if (!answered) throw std::runtime_error("the model's reply did not end");
  wait_stop_gone(app.session(), 180s);
}

// A run stopped after its first chunks.
void stopped_run(AppFixture& app, testing::FakeModelService& model, std::mt19937_64& rng, std::size_t n) {
  model.enqueue({.reply = reply_text(rng, 4000), .chunk_chars = 24, .pause_after_chunks = 4});
  send_from_composer(app.session(), fmt::format("Question {}: a long one I will stop.", n));
  if (!model.wait_for_paused(120s)) throw std::runtime_error("the reply was not held");
  std::this_thread::sleep_for(1s);  // the gateway passes the first deltas on
  app.session().wait_element(testing::by_test_id("composer-stop"), {.timeout = 30s}).click();
  wait_stop_gone(app.session(), 60s);
  model.release_paused();
}

// --- a failed step's minute -------------------------------------------------------------------------

// "YYYY-MM-DDTHH:MM:SS" in UTC: how both logs begin their times, so that they compare as text.
std::string utc_second(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc));
}

// The program's log lines from `from` on (each begins with its UTC time).
std::vector<std::string> program_lines_since(const std::string& log, const std::string& from) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < log.size();) {
    const auto end = std::min(log.find('\n', at), log.size());
    std::string_view line(log.data() + at, end - at);
    if (line.size() >= from.size() && line.substr(0, from.size()) >= from) out.emplace_back(line);
    at = end + 1;
  }
  return out;
}

// The gateway's log lines (JSON, the time under _meta.date) from `from` on, each as
// "<time> <level> <subsystem>: <message>".
std::vector<std::string> gateway_lines_since(const std::string& log, const std::string& from) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < log.size();) {
    const auto end = std::min(log.find('\n', at), log.size());
    const Json line = Json::parse(log.begin() + static_cast<std::ptrdiff_t>(at),
                                  log.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
    at = end + 1;
    if (!line.is_object()) continue;
    const Json meta = line.value("_meta", Json::object());
    const std::string date = meta.is_object() ? meta.value("date", "") : "";
    if (date.substr(0, from.size()) < from) continue;
    std::string subsystem = line.value("0", "");  // {"subsystem":"gateway/ws"}, as text
    if (const Json named = Json::parse(subsystem, nullptr, false); named.is_object())
      subsystem = named.value("subsystem", subsystem);
    std::string text;
    for (int i = 1; line.contains(std::to_string(i)); ++i) {
      const Json& part = line[std::to_string(i)];
      text += (text.empty() ? "" : " ") + (part.is_string() ? part.get<std::string>() : part.dump());
    }
    if (text.empty()) std::swap(text, subsystem);  // a line of one part: the message itself
    out.push_back(fmt::format("{} {} {}: {}", date, meta.is_object() ? meta.value("logLevelName", "") : "", subsystem,
                              text.substr(0, 600)));
  }
  return out;
}

// Prints the last `most` of `lines` under `title`.
void print_lines(std::string_view title, const std::vector<std::string>& lines, std::size_t most = 300) {
  fmt::print("    {} ({} lines{}):\n", title, lines.size(),
             lines.size() > most ? fmt::format(", the last {}", most) : std::string());
  for (std::size_t i = lines.size() > most ? lines.size() - most : 0; i < lines.size(); ++i)
    fmt::print("      {}\n", lines[i]);
}

// What the program and the gateway logged in the minute before a step failed.
void print_failed_minute(const AppFixture& app, const testing::RealGateway& gateway) {
  const std::string from = utc_second(std::chrono::system_clock::now() - 60s);
  print_lines("the program's log since " + from, program_lines_since(app.full_log(), from));
  print_lines("the gateway's log since " + from, gateway_lines_since(gateway.log_text(), from));
}

// --- the report ------------------------------------------------------------------------------------

// Least-squares slope of `y` over the samples from `from` on, per hour.
double slope_per_hour(const std::vector<Sample>& samples, int from, const auto& y) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const Sample& s : samples) {
    if (s.minute < from) continue;
    const double x = s.minute, v = y(s);
    n += 1, sx += x, sy += v, sxx += x * x, sxy += x * v;
  }
  const double d = n * sxx - sx * sx;
  return n >= 2 && d != 0 ? (n * sxy - sx * sy) / d * 60 : 0;
}

void print_target(std::string_view name, double value, double limit) {
  fmt::print("target {}: {:.3f} (limit {}) {}\n", name, value, limit, value <= limit ? "met" : "not met");
}

void report(const std::vector<Sample>& samples, int baseline) {
  const double MiB = 1024.0;
  fmt::print("\nper minute (PSS in MiB, and the anonymous part of the program's and the web process's; database "
             "in KiB: the file, its WAL, the pages in use, the message rows' bytes)\n");
  fmt::print("  {:>6}{:>9}{:>9}{:>9}{:>9}{:>9}{:>9}{:>10}{:>9}{:>10}{:>10}{:>9}{:>8}{:>5}{:>6}{:>6}{:>6}\n", "minute",
             "sum", "program", "web", "network", "p.anon", "w.anon", "db", "wal", "in use", "messages", "rows", "queue",
             "fds", "runs", "stops", "fails");
  for (const Sample& s : samples)
    fmt::print("  {:>6}{:>9.1f}{:>9.1f}{:>9.1f}{:>9.1f}{:>9.1f}{:>9.1f}{:>10}{:>9}{:>10}{:>10}{:>9}{:>8}{:>5}{:>6}{:>6}"
               "{:>6}\n",
               s.minute, s.total_kib() / MiB, s.program_kib / MiB, s.web_kib / MiB, s.network_kib / MiB,
               s.program_anon_kib / MiB, s.web_anon_kib / MiB, s.db_bytes / 1024, s.wal_bytes / 1024,
               s.used_bytes / 1024, s.message_bytes / 1024, s.messages, s.queued, s.fds, s.runs, s.stops, s.failures);
  const auto at = std::find_if(samples.begin(), samples.end(), [&](const Sample& s) { return s.minute == baseline; });
  if (at == samples.end() || samples.back().minute <= baseline) {
    fmt::print("\nno samples after minute {}: no slope and no targets\n", baseline);
    return;
  }
  const Sample& base = *at;
  const Sample& end = samples.back();
  fmt::print("\nafter minute {} (MiB per hour, least squares): sum {:+.1f}, program {:+.1f}, web {:+.1f}, network "
             "{:+.1f}; descriptors {:+.1f} per hour\n",
             baseline, slope_per_hour(samples, baseline, [](const Sample& s) { return s.total_kib() / 1024.0; }),
             slope_per_hour(samples, baseline, [](const Sample& s) { return s.program_kib / 1024.0; }),
             slope_per_hour(samples, baseline, [](const Sample& s) { return s.web_kib / 1024.0; }),
             slope_per_hour(samples, baseline, [](const Sample& s) { return s.network_kib / 1024.0; }),
             slope_per_hour(samples, baseline, [](const Sample& s) { return static_cast<double>(s.fds); }));
  fmt::print("of it anonymous (MiB per hour): program {:+.1f}, web {:+.1f}\n",
             slope_per_hour(samples, baseline, [](const Sample& s) { return s.program_anon_kib / 1024.0; }),
             slope_per_hour(samples, baseline, [](const Sample& s) { return s.web_anon_kib / 1024.0; }));
  const auto peak = std::max_element(samples.begin(), samples.end(),
                                     [](const Sample& a, const Sample& b) { return a.total_kib() < b.total_kib(); });
  fmt::print("peak: {:.1f} MiB summed at minute {} (program {:.1f}, web {:.1f}, network {:.1f}); at the end {:.1f} MiB\n",
             peak->total_kib() / MiB, peak->minute, peak->program_kib / MiB, peak->web_kib / MiB,
             peak->network_kib / MiB, end.total_kib() / MiB);
  const std::size_t most_fds =
      std::max_element(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.fds < b.fds; })->fds;
  const double rows = static_cast<double>(end.message_bytes - base.message_bytes);
  const double grown = static_cast<double>(end.used_bytes - base.used_bytes);
  fmt::print("database after minute {}: {} messages written ({:.1f} KiB of rows), pages in use {:+.1f} KiB, file {:+.1f} "
             "KiB, WAL {:+.1f} KiB; most descriptors {}\n\n",
             baseline, end.messages - base.messages, rows / 1024, grown / 1024,
             (static_cast<double>(end.db_bytes) - static_cast<double>(base.db_bytes)) / 1024,
             (static_cast<double>(end.wal_bytes) - static_cast<double>(base.wal_bytes)) / 1024, most_fds);
  // A program that was gone at the last sample has no memory or descriptors to compare.
  if (end.program_kib > 0) {
    print_target("soak-pss", static_cast<double>(end.total_kib()) / static_cast<double>(base.total_kib()), 1.1);
    print_target("soak-fds", static_cast<double>(end.fds) / static_cast<double>(base.fds), 1.05);
  } else {
    fmt::print("target soak-pss: unmeasured (the program was not running at the end)\n");
    fmt::print("target soak-fds: unmeasured (the program was not running at the end)\n");
  }
  print_target("soak-db", rows > 0 ? std::max(grown, 0.0) / rows : grown > 0 ? INFINITY : 0.0, 3.0);
}

// --- the run ----------------------------------------------------------------------------------------

std::optional<SoakOptions> parse_options(int argc, char** argv) {
  SoakOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    bool ok = true;
    if (auto v = flag_value(a, "--minutes=")) {
      ok = parse_number(*v, o.minutes) && o.minutes > 0;
    } else if (auto v = flag_value(a, "--every=")) {
      ok = parse_number(*v, o.every) && o.every > 0;
    } else if (auto v = flag_value(a, "--conversations=")) {
      ok = parse_number(*v, o.conversations) && o.conversations >= 2;
    } else if (auto v = flag_value(a, "--program-env=")) {
      const std::size_t eq = v->find('=');
      ok = eq != std::string_view::npos && eq > 0;
      if (ok) o.program_env.emplace_back(v->substr(0, eq), v->substr(eq + 1));
    } else {
      ok = false;
    }
    if (!ok) {
      fmt::print(stderr, "usage: soak_bench [--minutes=N] [--every=SECONDS] [--conversations=N] "
                         "[--program-env=NAME=VALUE]...\n");
      return std::nullopt;
    }
  }
  return o;
}

int run(const SoakOptions& o) {
  // The lock's last holder may still be letting its gateway go.
  for (int i = 0; i < 60 && port_taken(testing::kDefaultGatewayPort); ++i) std::this_thread::sleep_for(1s);
  if (port_taken(testing::kDefaultGatewayPort)) {
    fmt::print(stderr, "127.0.0.1:{} is taken (another gateway runs)\n", testing::kDefaultGatewayPort);
    return 1;
  }
  const int baseline = o.minutes >= 20 ? 10 : std::max(1, o.minutes / 2);
  fmt::print("== soak: {} minutes, a step every {} s, {} conversations; baseline minute {}\n", o.minutes, o.every,
             o.conversations, baseline);
  auto model = testing::FakeModelService::start();
  if (!model) {
    fmt::print(stderr, "the fake model service did not start: {}\n", model.error().display());
    return 1;
  }
  auto gateway =
      testing::RealGateway::start({.model_base_url = (*model)->base_url(), .port = testing::kDefaultGatewayPort});
  if (!gateway) {
    fmt::print(stderr, "the real gateway did not start: {}\n", gateway.error().display());
    return 1;
  }
  // Whatever gateway holds the local port when the run ends goes with it, also when the run fails:
  // the program's own gateway (after a restart, or started by its first-run check) outlives it.
  struct EndLocalGateway {
    ~EndLocalGateway() {
      if (!testing::end_local_gateway(testing::kDefaultGatewayPort, 30s))
        fmt::print(stderr, "something still listens on 127.0.0.1:{}\n", testing::kDefaultGatewayPort);
    }
  } end_local_gateway;
  testing::TempDir prepared;
  if (auto written = write_store_database(prepared.path(), {.conversations = o.conversations,
                                                             .messages = o.conversations * 10,
                                                             .big_conversation_messages = 10});
      !written) {
    fmt::print(stderr, "building the store: {}\n", written.error().display());
    return 1;
  }
  const std::vector<std::string> ids = listed_conversations(prepared.path() / conversation::kDatabaseFileName);
  if (ids.size() < 2) {
    fmt::print(stderr, "the store lists {} conversations; two at least are needed\n", ids.size());
    return 1;
  }
  int code = 0;
  {
    // The account offers the gateway's models on the fake model service, so that the start-up
    // refresh of the account's models leaves openclaw.json (and the gateway) as they are. The
    // gateway the program starts after a restart runs with the program's home folder, not the
    // scratch one of the first gateway: the agent's workspace is named so that it stays the same.
    std::vector<std::pair<std::string, std::string>> program_env = {
        {"OPENCLAW_STATE_DIR", (*gateway)->state_dir().string()},
        {"OPENCLAW_WORKSPACE_DIR", ((*gateway)->home_dir() / ".openclaw" / "workspace").string()},
        {"VEL_MODEL_BASE_URL", (*model)->base_url()}};
    program_env.insert(program_env.end(), o.program_env.begin(), o.program_env.end());
    AppFixture app({.signed_in = true,
                    .openclaw_on_path = true,
                    .gateway_url = (*gateway)->url(),
                    .extra_env = program_env,
                    .account = testing::account_with_test_gateway_models({.pending_polls = 0}),
                    .script_timeout = std::chrono::milliseconds(600'000)});
    fs::create_directories(app.data_dir());
    const fs::path store = app.data_dir() / conversation::kDatabaseFileName;
    // Over the store the sign-in through vel-invoke made.
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(store.string() + suffix);
    fs::copy_file(prepared.path() / conversation::kDatabaseFileName, store, fs::copy_options::overwrite_existing);
    app.start();
    const Session& s = app.session();
    s.wait_element(testing::by_test_id("chat-view"), {.timeout = 120s});
    wait_connected(app);
    // Not counted: the gateway's first run of the agent sets its workspace up.
    std::mt19937_64 rng(20261216);
    std::string current = ids.front();
    try {
      if (!open_conversation(s, current)) throw std::runtime_error("conversation " + current + " did not open");
      chat_run(app, **model, rng, 0, 600s);
    } catch (const std::exception& e) {
      const std::string log = app.log();
      fmt::print(stderr, "the first run failed: {}\nthe program's log ends:\n{}\n", e.what(),
                 log.substr(log.size() > 6000 ? log.size() - 6000 : 0));
      throw;
    }
    (*model)->clear_requests();

    Counters counters;
    Sampler sampler(app.pid(), store, counters);
    const auto began = std::chrono::steady_clock::now();
    const auto end = began + std::chrono::minutes(o.minutes);
    sampler.start(o.minutes);
    std::size_t step = 0, failed_in_a_row = 0, restarts = 0;
    while (std::chrono::steady_clock::now() < end) {
      const auto step_began = std::chrono::steady_clock::now();
      ++step;
      try {
        // The program restarts the gateway at a third and at two thirds of the run.
        if (restarts < 2 && step_began >= began + std::chrono::seconds(o.minutes * 60 * (restarts + 1) / 3)) {
          ++restarts;
          const auto restarted = app.invoke("gateway_restart");
          fmt::print("  restart {} of the gateway by the program: {}\n", restarts, restarted.ok ? "done" : restarted.text);
          wait_connected(app, 120s);
        }
        // Another conversation than the one open: a click on the open one's row changes nothing.
        std::string id = current;
        while (id == current) id = ids[rng() % ids.size()];
        if (!open_conversation(s, id)) throw std::runtime_error("conversation " + id + " did not open");
        current = id;
        if (step % 7 == 0) open_dock_and_preview(s);
        if (step % 10 == 0) {
          stopped_run(app, **model, rng, step);
          ++counters.stops;
        } else {
          chat_run(app, **model, rng, step);
        }
        ++counters.runs;
        failed_in_a_row = 0;
      } catch (const std::exception& e) {
        ++counters.failures;
        const auto at = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
        fmt::print("  step {} failed at {}:{:02}: {}\n", step, at.count() / 60, at.count() % 60, e.what());
        print_failed_minute(app, **gateway);
        // A reply left queued by a step that failed would answer the next step's question (a held
        // one would hold an ordinary run): the queue starts empty again.
        (*model)->reset();
        if (++failed_in_a_row >= 5) {
          fmt::print(stderr, "five steps failed in a row; the program's log ends:\n{}\n",
                     app.log().substr(app.log().size() > 4000 ? app.log().size() - 4000 : 0));
          code = 1;
          break;
        }
      }
      (*model)->clear_requests();
      std::this_thread::sleep_until(std::min(end, step_began + std::chrono::seconds(o.every)));
    }
    if (code == 0) std::this_thread::sleep_until(end + 2s);  // the last minute's sample
    sampler.stop();
    report(sampler.samples(), baseline);
    // The program's whole log goes with its scratch folder; a run with failed steps keeps a copy.
    if (counters.failures > 0) {
      const fs::path kept = fs::temp_directory_path() / fmt::format("soak-{}.log", ::getpid());
      if (FILE* f = std::fopen(kept.c_str(), "w")) {
        const std::string log = app.full_log();
        std::fwrite(log.data(), 1, log.size(), f);
        std::fclose(f);
        fmt::print("the program's log (steps failed): {}\n", kept.string());
      }
    }
  }
  gateway->reset();
  model->reset();
  return code;
}

}  // namespace
}  // namespace vel::bench

int main(int argc, char** argv) {
  return vel::bench::bench_main(argc, argv, "soak benchmark", vel::bench::parse_options, vel::bench::run);
}
