// The idle benchmark: what the Release program (`velmora --automation`) costs while nobody uses
// it. It runs under Xvfb through the app harness (testing/app_harness), signed in against the
// fake account service, on the dashboard, with the real OpenClaw gateway on the local port
// (127.0.0.1:18789) that the program itself starts and manages: the state folder holds the
// managed runtime (links to the test peer's node and openclaw in node/bin) and an openclaw.json,
// and the program starts the gateway when it connects. Two phases, each a program and a gateway
// of its own:
//
//   without  no chat channel configured;
//   with     one Telegram account (an invalid bot token: the gateway loads the channel, which
//            never reaches Telegram), written as the Channels page writes it: the account, and
//            the channel plugin's folder of the package among the plugin load paths with its
//            entry enabled (the gateway runs without its bundled plugins while agent memory is
//            off). channels.status must list "telegram" before the window, or the run fails.
//
// Once the dashboard is shown and the program connected, --settle seconds pass (start-up, the
// sidebar's first pairing counts; a command line still running then is waited for, up to a
// minute), then for --minutes the processes are sampled every
// --interval-ms: the program and every process below it, less the gateway and its descendants
// (it is started detached and never reaped by the program, but it is left out wherever it
// sits). Measured:
//
//   CPU   the delta of utime+stime+cutime+cstime over the window of every such process alive at
//         its end (a child that exits is reaped by its parent, whose cutime/cstime then carry
//         its whole time), less the time before the window of those that were there when it
//         began and exited in it. Children that start and exit between two samples are counted
//         all the same, through their parent.
//   peak  the largest sum over a sample of the PSS of the live set (smaps_rollup).
//
// It prints both phases, the command lines the program ran in each window, then the targets:
// with the channel at most 1.2 times without, for both.
//
// scripts/bench --idle [--minutes=N] builds this and runs it in a network namespace of its own;
// see bench/README.md for the figures.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bench_args.hpp"
#include "page_probe.hpp"
#include "vel/platform/process_table.hpp"
#include "vel/testing/app_fixture.hpp"
#include "vel/testing/gateway_config.hpp"
#include "vel/testing/local_gateway_port.hpp"
#include "vel/testing/support.hpp"
#include "vel/testing/test_peer.hpp"

namespace vel::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::AppFixture;
using testing::Json;

constexpr std::uint16_t kPort = testing::kLocalGatewayPort;
// A bot token of the right shape that Telegram would refuse; in the namespace the gateway never
// reaches Telegram anyway.
constexpr std::string_view kBotToken = "123456:ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij";
// The model service openclaw.json names: nobody answers there (nothing is sent while idle).
constexpr std::string_view kModelBaseUrl = "http://127.0.0.1:9/v1";

struct IdleOptions {
  int minutes = 5;
  int settle = 45;         // seconds on the dashboard, connected, before the window
  int interval_ms = 200;   // between samples
  std::vector<std::string> phases = {"without", "with"};
};

// --- /proc ----------------------------------------------------------------------------------------

struct ProcStat {
  pid_t pid = 0, parent = 0;
  std::string name;  // comm
  long long utime = 0, stime = 0, cutime = 0, cstime = 0;  // clock ticks
  unsigned long long started = 0;                          // ticks after boot

  long long own() const { return utime + stime; }
  long long total() const { return utime + stime + cutime + cstime; }
};

std::optional<ProcStat> read_stat(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/stat", pid));
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // pid (comm) state ppid …: comm may hold spaces and parentheses, so read after the last ')'.
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcStat s;
  s.pid = pid;
  s.name = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  long long skip = 0;
  // Fields from 3: state, ppid, pgrp, session, tty_nr, tpgid, flags, minflt, cminflt, majflt,
  // cmajflt, utime (14), stime, cutime, cstime, priority, nice, num_threads, itrealvalue,
  // starttime (22).
  rest >> state >> s.parent;
  for (int i = 5; i <= 13; ++i) rest >> skip;
  rest >> s.utime >> s.stime >> s.cutime >> s.cstime;
  for (int i = 18; i <= 21; ++i) rest >> skip;
  rest >> s.started;
  if (!rest) return std::nullopt;
  return s;
}

// Every process of the machine. `known` is the table of the last call: a process listed there
// is not read again (its parent and start time are what the tree needs), only the new ones are.
std::map<pid_t, ProcStat> process_table(const std::map<pid_t, ProcStat>& known = {}) {
  std::map<pid_t, ProcStat> table;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    pid_t pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc() ||
        std::to_string(pid) != name)
      continue;
    if (const auto was = known.find(pid); was != known.end()) table.emplace(pid, was->second);
    else if (auto s = read_stat(pid)) table.emplace(pid, std::move(*s));
  }
  return table;
}

// `root` and every process below it in `table`, but those in `left_out` and below them.
std::vector<pid_t> subtree(const std::map<pid_t, ProcStat>& table, pid_t root, const std::set<pid_t>& left_out) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& [pid, s] : table) children.emplace(s.parent, pid);
  std::vector<pid_t> out;
  if (!table.contains(root) || left_out.contains(root)) return out;
  out.push_back(root);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto [from, to] = children.equal_range(out[i]);
    for (auto it = from; it != to; ++it)
      if (!left_out.contains(it->second)) out.push_back(it->second);
  }
  return out;
}

// Rss and Pss of a process from one read of its smaps_rollup, in KiB (0 when unreadable).
std::pair<long, long> rss_pss_kib(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/smaps_rollup", pid));
  long rss = 0, pss = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Rss:")) std::istringstream(line.substr(4)) >> rss;
    else if (line.starts_with("Pss:")) std::istringstream(line.substr(4)) >> pss;
  }
  return {rss, pss};
}

std::string command_line(pid_t pid) {
  std::ifstream in(fmt::format("/proc/{}/cmdline", pid), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && text.back() == '\0') text.pop_back();
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

double ticks_to_s(long long ticks) { return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)); }

// What a process is, for the tables: the program, WebKit's two processes, or what it ran.
enum class Kind { program, web, network, other };

Kind kind_of(pid_t program, const ProcStat& s) {
  if (s.pid == program) return Kind::program;
  // comm holds 15 characters: "WebKitWebProces", "WebKitNetworkPr".
  if (s.name.starts_with("WebKitWebProc")) return Kind::web;
  if (s.name.starts_with("WebKitNetwork")) return Kind::network;
  return Kind::other;
}

// --- the gateway ----------------------------------------------------------------------------------

// The gateway the program started, as gateway.pid records it.
std::optional<pid_t> recorded_gateway(const fs::path& state) {
  std::ifstream in(state / "gateway.pid");
  pid_t recorded = 0;
  if (in >> recorded && recorded > 0) return recorded;
  return std::nullopt;
}

// The gateway's last "http server listening (…)" line: what it loaded.
std::string listening_line(const fs::path& state) {
  std::ifstream in(state / "gateway.log");
  std::string last;
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find("http server listening (");
    if (at == std::string::npos) continue;
    const auto close = line.find(')', at);
    last = line.substr(at, close == std::string::npos ? std::string::npos : close + 1 - at);
  }
  return last;
}

// The openclaw package whose command line the managed runtime links to: the nearest folder
// above its real file with a package.json named "openclaw".
fs::path openclaw_package(const fs::path& cli) {
  const fs::path real = fs::canonical(cli);
  for (fs::path dir = real.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    const fs::path manifest = dir / "package.json";
    if (fs::exists(manifest)) {
      const Json package = Json::parse(testing::read_file(manifest), nullptr, false);
      if (package.is_object() && package.value("name", "") == "openclaw") return dir;
    }
    if (dir == dir.root_path()) break;
  }
  throw std::runtime_error("no openclaw package above " + real.string());
}

// The package's own plugin folder for `channel`: the first (by name) of dist/extensions/* whose
// openclaw.plugin.json lists it among its channels.
fs::path channel_plugin_dir(const fs::path& package, std::string_view channel) {
  std::vector<fs::path> dirs;
  for (const auto& entry : fs::directory_iterator(package / "dist" / "extensions"))
    if (entry.is_directory()) dirs.push_back(entry.path());
  std::sort(dirs.begin(), dirs.end());
  for (const fs::path& dir : dirs) {
    std::error_code ec;
    if (!fs::exists(dir / "openclaw.plugin.json", ec)) continue;
    const Json manifest = Json::parse(testing::read_file(dir / "openclaw.plugin.json"), nullptr, false);
    const Json* channels = manifest.is_object() && manifest.contains("channels") ? &manifest["channels"] : nullptr;
    if (channels && channels->is_array() && std::find(channels->begin(), channels->end(), Json(channel)) != channels->end())
      return dir;
  }
  throw std::runtime_error(fmt::format("no plugin of {} carries the {} channel", package.string(), channel));
}

// The gateway's state folder as the program finds it on a set-up machine: the managed runtime
// (the test peer's node and openclaw linked into node/bin), an openclaw.json for the local port,
// and no gateway running. With `telegram`, the account and its plugin as the Channels page
// writes them.
void write_state(const fs::path& state, const testing::TestPeer& peer, bool telegram) {
  const fs::path bin = state / "node" / "bin";
  fs::create_directories(bin);
  fs::create_directories(state / "logs");
  fs::create_symlink(peer.node_bin_dir / "node", bin / "node");
  fs::create_symlink(peer.openclaw, bin / "openclaw");
  Json config = testing::test_gateway_config({.port = kPort,
                                              .token = testing::random_token(),
                                              .model_base_url = std::string(kModelBaseUrl),
                                              .log_file = state / "logs" / "openclaw.log"});
  if (telegram) {
    config["channels"]["telegram"] = {{"enabled", true}, {"botToken", kBotToken}, {"dmPolicy", "pairing"}};
    config["plugins"]["load"]["paths"] = {channel_plugin_dir(openclaw_package(bin / "openclaw"), "telegram").string()};
    config["plugins"]["entries"]["telegram"]["enabled"] = true;
  }
  testing::write_file(state / "openclaw.json", config.dump(2) + "\n");
  fs::permissions(state / "openclaw.json", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

// --- watching the processes -------------------------------------------------------------------------

// A process of the live set, by pid and start time (a pid may be reused).
struct Tracked {
  pid_t pid = 0;
  unsigned long long started = 0;
  std::string name, command;
  Kind kind = Kind::other;
  bool at_start = false;   // in the set when the window began
  long long base = 0;      // its total ticks then (0 for one that started in the window)
  long long last = 0;      // its total ticks at its last sample
  long long last_own = 0;  // utime+stime of it alone, then
  double first_s = 0, last_s = 0;  // seconds after the program's start, first and last seen
  long peak_pss_kib = 0;
  bool alive = true;
};

struct MemorySample {
  double at_s = 0;
  long program = 0, web = 0, network = 0, other = 0;  // PSS, KiB
  std::size_t processes = 0;
  long total() const { return program + web + network + other; }
};

struct PhaseFigures {
  std::string phase;
  double window_s = 0;
  // CPU seconds over the window.
  double cpu = 0, program_own = 0, program_reaped = 0, web = 0, network = 0, others_alive = 0, exited_before = 0;
  MemorySample peak;
  long peak_rss_kib = 0;
  std::size_t samples = 0;
  double interval_p50_ms = 0, interval_max_ms = 0;
  std::vector<Tracked> started_in_window;  // processes the program (or WebKit) started in it
  std::vector<Tracked> commands_before;    // command lines run between the start and the window
};

// Watches the program's set (its tree less the gateway's) in samples: who was there and what
// they used, with PSS when `memory` is set.
class Watch {
 public:
  // Times are seconds after `origin` (the program's start).
  Watch(pid_t program, fs::path state, Clock::time_point origin)
      : program_(program), state_(std::move(state)), began_(origin) {}

  // One sample; the set it saw.
  void sample(bool memory) {
    const double at = std::chrono::duration<double>(Clock::now() - began_).count();
    // Only the processes new since the last sample are read to find the tree; its members are
    // read again, for their times and in case one was handed to another parent meanwhile.
    table_ = process_table(table_);
    const auto& table = table_;
    // The recorded gateway, and the local port's listener as the window began (looking it up
    // reads every process's descriptors: too much for each sample).
    std::set<pid_t> gateway = listener_;
    if (auto recorded = recorded_gateway(state_)) gateway.insert(*recorded);
    std::vector<pid_t> set;
    for (int pass = 0; pass < 3; ++pass) {
      set = subtree(table_, program_, gateway);
      bool moved = false;
      for (const pid_t pid : set) {
        auto fresh = read_stat(pid);
        ProcStat& kept = table_.at(pid);
        if (!fresh || fresh->started != kept.started) {
          table_.erase(pid);  // gone, or its pid taken by another: read afresh next time
          moved = true;
          continue;
        }
        moved = moved || fresh->parent != kept.parent;
        kept = std::move(*fresh);
      }
      if (!moved) break;
    }
    std::erase_if(set, [&](pid_t pid) { return !table_.contains(pid); });
    MemorySample m{.at_s = at, .processes = set.size()};
    long rss = 0;
    for (const pid_t pid : set) {
      const ProcStat& s = table.at(pid);
      Tracked& t = track(s, at);
      // A child is often first seen between its fork and its exec, and a command line may set
      // its own title later: every command line it showed is kept.
      t.name = s.name;
      t.kind = kind_of(program_, s);
      if (t.kind == Kind::other)
        if (std::string command = command_line(pid); !command.empty() && t.command.find(command) == std::string::npos)
          t.command += (t.command.empty() ? "" : " → ") + command;
      t.last = s.total();
      t.last_own = s.own();
      t.last_s = at;
      if (!memory) continue;
      const auto [process_rss, pss] = rss_pss_kib(pid);
      rss += process_rss;
      t.peak_pss_kib = std::max(t.peak_pss_kib, pss);
      switch (t.kind) {
        case Kind::program: m.program += pss; break;
        case Kind::web: m.web += pss; break;
        case Kind::network: m.network += pss; break;
        case Kind::other: m.other += pss; break;
      }
    }
    // Who is gone since the last sample.
    for (auto& [key, t] : tracked_)
      if (t.alive && t.last_s < at) {
        const auto it = table.find(key.first);
        if (it == table.end() || it->second.started != key.second) t.alive = false;
      }
    if (memory) {
      if (m.total() > peak_.total()) peak_ = m;
      peak_rss_ = std::max(peak_rss_, rss);
      if (last_at_ >= 0) intervals_ms_.push_back((at - last_at_) * 1000);
      last_at_ = at;
      ++samples_;
    }
  }

  // The window begins now: every process of the set keeps its ticks so far as its base.
  void begin_window() {
    listener_.clear();
    if (auto listener = platform::listener_pid(kPort, false)) listener_.insert(*listener);
    const auto recorded = recorded_gateway(state_);
    if (!recorded || !listener_.contains(*recorded))
      fmt::print("  gateway.pid names {}, the port's listener is {}\n", recorded ? std::to_string(*recorded) : "none",
                 listener_.empty() ? "none" : std::to_string(*listener_.begin()));
    if (recorded) {
      const auto table = process_table();
      const auto below = subtree(table, program_, {});
      const auto gw = table.find(*recorded);
      const auto parent = gw == table.end() ? table.end() : table.find(gw->second.parent);
      fmt::print("  the gateway, pid {}: parent {} ({}), {} the program\n", *recorded,
                 gw == table.end() ? 0 : gw->second.parent, parent == table.end() ? "?" : parent->second.name,
                 std::find(below.begin(), below.end(), *recorded) != below.end() ? "below" : "not below");
    }
    for (auto& [key, t] : tracked_) t.alive = false;  // what the next sample finds is alive
    sample(true);
    window_from_s_ = std::chrono::duration<double>(Clock::now() - began_).count();
    std::map<std::pair<pid_t, unsigned long long>, Tracked> in_window;
    for (auto& [key, t] : tracked_) {
      if (!t.alive) continue;
      t.at_start = true;
      t.base = t.last;
      in_window.emplace(key, t);
    }
    before_ = std::move(tracked_);
    tracked_ = std::move(in_window);
    peak_ = {};
    peak_rss_ = 0;
    samples_ = 0;
    intervals_ms_.clear();
    last_at_ = -1;
    sample(true);
  }

  // The figures of the window, after its last sample.
  PhaseFigures figures() const {
    PhaseFigures f;
    f.window_s = last_at_ - window_from_s_;
    long long ticks = 0, exited = 0;
    for (const auto& [key, t] : tracked_) {
      if (t.alive) {
        ticks += t.last - t.base;
        const double s = ticks_to_s(t.last - t.base);
        switch (t.kind) {
          case Kind::program:
            f.program_own = ticks_to_s(t.last_own - own_base(t));
            f.program_reaped = s - f.program_own;
            break;
          case Kind::web: f.web += s; break;
          case Kind::network: f.network += s; break;
          case Kind::other: f.others_alive += s; break;
        }
      } else if (t.at_start) {
        exited += t.base;  // its parent's cutime/cstime now carry it, time before the window included
      }
      if (!t.at_start) f.started_in_window.push_back(t);
    }
    f.cpu = ticks_to_s(ticks - exited);
    f.exited_before = ticks_to_s(exited);
    f.peak = peak_;
    f.peak_rss_kib = peak_rss_;
    f.samples = samples_;
    if (!intervals_ms_.empty()) {
      f.interval_p50_ms = median(intervals_ms_);
      f.interval_max_ms = *std::max_element(intervals_ms_.begin(), intervals_ms_.end());
    }
    for (const auto& [key, t] : before_)
      if (t.kind == Kind::other) f.commands_before.push_back(t);
    return f;
  }

  const std::map<std::pair<pid_t, unsigned long long>, Tracked>& tracked() const { return tracked_; }

 private:
  Tracked& track(const ProcStat& s, double at) {
    const auto key = std::make_pair(s.pid, s.started);
    auto it = tracked_.find(key);
    if (it == tracked_.end()) {
      Tracked t{.pid = s.pid, .started = s.started, .name = s.name, .kind = kind_of(program_, s), .first_s = at};
      it = tracked_.emplace(key, std::move(t)).first;
    }
    it->second.alive = true;
    return it->second;
  }

  long long own_base(const Tracked& t) const {
    const auto it = before_.find({t.pid, t.started});
    return it == before_.end() ? 0 : it->second.last_own;
  }

  pid_t program_;
  fs::path state_;
  std::set<pid_t> listener_;
  std::map<pid_t, ProcStat> table_;
  Clock::time_point began_;
  std::map<std::pair<pid_t, unsigned long long>, Tracked> tracked_, before_;
  MemorySample peak_;
  long peak_rss_ = 0;
  std::size_t samples_ = 0;
  std::vector<double> intervals_ms_;
  double last_at_ = -1, window_from_s_ = 0;
};

// --- one phase ----------------------------------------------------------------------------------------

// When `file` was last written, in seconds after `since`; none when it is not there.
std::optional<double> written_at(const fs::path& file, std::chrono::system_clock::time_point since) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  const auto at = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return std::chrono::duration<double>(at - since).count();
}

// The files the program's kept pairing reading depends on (the pairing store and openclaw.json):
// when they were last written.
std::string watched_files_text(const fs::path& state, std::chrono::system_clock::time_point since) {
  std::string out;
  for (const fs::path& file : {state / "openclaw.json", state / "credentials" / "telegram-pairing.json"}) {
    const auto at = written_at(file, since);
    out += fmt::format("{}{} {}", out.empty() ? "" : ", ", file.filename().string(),
                       at ? fmt::format("written {:.1f} s after the start", *at) : std::string("absent"));
  }
  return out;
}

// channels.status of the running gateway, through the page's own request.
Json channels_status(AppFixture& app) {
  const auto reply = app.invoke("gateway_request", {{"method", "channels.status"}, {"params", Json::object()}});
  if (!reply.ok) throw std::runtime_error("channels.status: " + reply.text);
  return reply.value();
}

std::string seconds_text(double s) { return fmt::format("{:.1f} s", s); }

PhaseFigures run_phase(const IdleOptions& o, const testing::TestPeer& peer, const std::string& phase) {
  const bool telegram = phase == "with";
  fmt::print("\n== phase {}: {}\n", phase, telegram ? "one Telegram account configured" : "no channel configured");
  for (int i = 0; i < 30 && testing::local_port_open(kPort); ++i) std::this_thread::sleep_for(1s);
  if (testing::local_port_open(kPort)) throw std::runtime_error(fmt::format("127.0.0.1:{} is taken", kPort));

  testing::TempDir state_dir;
  const fs::path state = state_dir.path() / "openclaw";
  write_state(state, peer, telegram);
  // Whatever gateway holds the local port when the phase ends goes with it, also when it fails.
  struct EndLocalGateway {
    ~EndLocalGateway() {
      if (!testing::end_local_gateway(kPort, 30s)) fmt::print(stderr, "something still listens on 127.0.0.1:{}\n", kPort);
    }
  } end_local_gateway;

  PhaseFigures figures;
  {
    // The account offers the models openclaw.json names on the same service, so that the
    // start-up refresh of the account's models leaves openclaw.json (and the gateway) as they are.
    AppFixture app({.signed_in = true,
                    .gateway_url = fmt::format("ws://127.0.0.1:{}", kPort),
                    .extra_env = {{"OPENCLAW_STATE_DIR", state.string()}, {"VEL_MODEL_BASE_URL", std::string(kModelBaseUrl)}},
                    .account = testing::account_with_test_gateway_models({.pending_polls = 0}),
                    .start_timeout = 180s});
    const auto started = Clock::now();
    const auto started_wall = std::chrono::system_clock::now();
    app.start();
    Watch watch(app.pid(), state, started);
    const auto since = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
    app.session().wait_element(testing::by_test_id("chat-view"), {.timeout = 180s});
    const double dashboard_s = since();
    watch.sample(false);
    wait_connected(app, 240s);
    const double connected_s = since();
    fmt::print("  dashboard shown {}, connected to the gateway it started {} after the start\n", seconds_text(dashboard_s),
               seconds_text(connected_s));

    if (telegram) {
      // The same folder as the program's own answer (what the Channels page writes).
      const auto plugin = app.invoke("channel_plugin", {{"channel", "telegram"}});
      const Json written = Json::parse(testing::read_file(state / "openclaw.json"))["plugins"]["load"]["paths"];
      const Json answer = plugin.ok ? plugin.value() : Json();
      if (answer.is_object() && answer.value("path", "") == written[0])
        fmt::print("  channel_plugin names the folder openclaw.json names: {}\n", written[0].get<std::string>());
      else
        fmt::print("  channel_plugin answers {}, openclaw.json names {}\n", plugin.text, written.dump());
    }

    // Start-up and the sidebar's first counts settle; the command lines they run are kept.
    const auto settle_end = Clock::now() + std::chrono::seconds(o.settle);
    while (Clock::now() < settle_end) {
      watch.sample(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(o.interval_ms));
    }

    // The gateway really runs the channel (or none).
    const Json status = channels_status(app);
    const Json order = status.value("channelOrder", Json::array());
    const std::string listening = listening_line(state);
    const std::string visibility = app.session().execute("return document.visibilityState").dump();
    const bool has_telegram = std::find(order.begin(), order.end(), Json("telegram")) != order.end();
    if (telegram != has_telegram)
      throw std::runtime_error(fmt::format("the gateway does not run what openclaw.json names: channels.status lists "
                                           "channelOrder {}; its log says {}",
                                           order.dump(), listening.empty() ? "nothing" : listening));
    fmt::print("  channels.status channelOrder {}; gateway log: {}; page {}\n", order.dump(), listening, visibility);
    // A command line still running (a count begun just now) ends first.
    const auto ran_out = Clock::now() + 60s;
    for (;;) {
      watch.sample(false);
      const auto& t = watch.tracked();
      const bool running = std::any_of(t.begin(), t.end(), [](const auto& e) {
        return e.second.alive && e.second.command.find("openclaw") != std::string::npos;
      });
      if (!running || Clock::now() >= ran_out) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(o.interval_ms));
    }
    std::this_thread::sleep_for(1s);

    fmt::print("  window of {} min from {} after the start; {}\n", o.minutes, seconds_text(since()),
               watched_files_text(state, started_wall));
    watch.begin_window();
    const auto window_end = Clock::now() + std::chrono::minutes(o.minutes);
    for (auto next = Clock::now() + std::chrono::milliseconds(o.interval_ms); next < window_end;
         next += std::chrono::milliseconds(o.interval_ms)) {
      std::this_thread::sleep_until(next);
      watch.sample(true);
    }
    std::this_thread::sleep_until(window_end);
    watch.sample(true);
    fmt::print("  window over at {}; {}\n", seconds_text(since()), watched_files_text(state, started_wall));
    if (!app.running()) throw std::runtime_error("the program was gone at the end of the window");
    figures = watch.figures();
    figures.phase = phase;
  }
  return figures;
}

// --- the report ---------------------------------------------------------------------------------------

void print_phase(const PhaseFigures& f) {
  const double MiB = 1024.0;
  fmt::print("\n  {} the channel: window {:.1f} s, {} samples (interval p50 {:.0f} ms, max {:.0f} ms)\n",
             f.phase == "with" ? "with" : "without", f.window_s, f.samples, f.interval_p50_ms, f.interval_max_ms);
  fmt::print("    CPU {:.2f} s: program {:.2f} (its reaped children {:.2f}), web {:.2f}, network {:.2f}, others alive "
             "{:.2f}; less {:.2f} before the window of processes that exited in it\n",
             f.cpu, f.program_own, f.program_reaped, f.web, f.network, f.others_alive, f.exited_before);
  fmt::print("    peak PSS {:.1f} MiB at {:.1f} s (program {:.1f}, web {:.1f}, network {:.1f}, others {:.1f}; {} "
             "processes); peak RSS sum {:.1f} MiB\n",
             f.peak.total() / MiB, f.peak.at_s, f.peak.program / MiB, f.peak.web / MiB, f.peak.network / MiB,
             f.peak.other / MiB, f.peak.processes, f.peak_rss_kib / MiB);
  fmt::print("    command lines run before the window: {}\n", f.commands_before.size());
  for (const Tracked& t : f.commands_before)
    fmt::print("      at {:.1f} s, seen {:.1f} s, own CPU ≥ {:.2f} s: {}\n", t.first_s, t.last_s - t.first_s,
               ticks_to_s(t.last_own), t.command);
  fmt::print("    processes started in the window: {}\n", f.started_in_window.size());
  for (const Tracked& t : f.started_in_window)
    fmt::print("      at {:.1f} s, seen {:.1f} s, own CPU ≥ {:.2f} s, PSS ≤ {:.1f} MiB: {}\n", t.first_s,
               t.last_s - t.first_s, ticks_to_s(t.last_own), t.peak_pss_kib / MiB, t.command);
}

void print_target(std::string_view name, double with, double without, std::string_view unit) {
  const double ratio = without > 0 ? with / without : INFINITY;
  fmt::print("target {}: {:.3f} (limit 1.2) {}   ({:.2f} {} with the channel, {:.2f} {} without)\n", name, ratio,
             ratio <= 1.2 ? "met" : "not met", with, unit, without, unit);
}

std::optional<IdleOptions> parse_options(int argc, char** argv) {
  IdleOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    bool ok = true;
    if (auto v = flag_value(a, "--minutes=")) {
      ok = parse_number(*v, o.minutes) && o.minutes > 0;
    } else if (auto v = flag_value(a, "--settle=")) {
      ok = parse_number(*v, o.settle) && o.settle >= 0;
    } else if (auto v = flag_value(a, "--interval-ms=")) {
      ok = parse_number(*v, o.interval_ms) && o.interval_ms >= 50;
    } else if (auto v = flag_value(a, "--phases=")) {
      o.phases = split_list(*v);
      ok = !o.phases.empty() && std::all_of(o.phases.begin(), o.phases.end(),
                                            [](const std::string& p) { return p == "with" || p == "without"; });
    } else {
      ok = false;
    }
    if (!ok) {
      fmt::print(stderr, "usage: idle_bench [--minutes=N] [--settle=SECONDS] [--interval-ms=N] [--phases=without,with]\n");
      return std::nullopt;
    }
  }
  return o;
}

int run(const IdleOptions& o) {
  auto peer = testing::find_test_peer();
  if (!peer) {
    fmt::print(stderr, "{}\n", peer.error().display());
    return 1;
  }
  fmt::print("== idle: {} min per phase after {} s settled on the dashboard, a sample every {} ms\n", o.minutes, o.settle,
             o.interval_ms);
  std::map<std::string, PhaseFigures> by_phase;
  for (const std::string& phase : o.phases) by_phase[phase] = run_phase(o, *peer, phase);
  fmt::print("\nper phase\n");
  for (const std::string& phase : o.phases) print_phase(by_phase[phase]);
  fmt::print("\n");
  if (!by_phase.contains("with") || !by_phase.contains("without")) {
    fmt::print("target idle-cpu: unmeasured (both phases are needed)\ntarget idle-peak: unmeasured (both phases are needed)\n");
    return 0;
  }
  const PhaseFigures& with = by_phase["with"];
  const PhaseFigures& without = by_phase["without"];
  print_target("idle-cpu", with.cpu, without.cpu, "s");
  print_target("idle-peak", with.peak.total() / 1024.0, without.peak.total() / 1024.0, "MiB");
  return 0;
}

}  // namespace
}  // namespace vel::bench

int main(int argc, char** argv) {
  return vel::bench::bench_main(argc, argv, "idle benchmark", vel::bench::parse_options, vel::bench::run);
}
