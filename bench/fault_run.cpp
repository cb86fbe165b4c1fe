// The fault run: the program's core as the window runs it (vel-invoke, a real child process on
// a data folder of its own), the real OpenClaw gateway on 127.0.0.1:18789 started and managed by
// the program itself, and the fake model service with replies of varied length and speed. A
// driver keeps a few conversations busy as the page would (sends, follow-ups queued behind a
// streaming reply, stops, renames and pins that go through the sync queue, a deletion now and
// then, a scheduled job run and its runs imported) while, at moments drawn from a fixed seed,
// one fault at a time is applied (see fault_injector.hpp). After the last fault everything
// settles, the program is started once more, and the checks of fault_check.hpp run. The report
// ends with the line
//   faults <n>: lost <n>, duplicated <n>, integrity <ok|failed>, seed <n>
//
// scripts/bench --faults[=N] builds this and runs it under the local port's lock; see
// bench/README.md for the figures.

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <cmath>
#include <map>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "bench_args.hpp"
#include "fault_check.hpp"
#include "fault_injector.hpp"
#include "fault_program.hpp"
#include "vel/conversation/schema.hpp"
#include "vel/testing/fake_model_service.hpp"
#include "vel/testing/gateway_config.hpp"
#include "vel/testing/local_gateway_port.hpp"
#include "vel/testing/support.hpp"
#include "vel/testing/test_peer.hpp"

namespace vel::bench {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct FaultOptions {
  unsigned faults = 100;
  std::uint64_t seed = 20261216;
  std::size_t conversations = 4;
};

constexpr std::uint16_t kPort = testing::kLocalGatewayPort;

// --- the world the program runs in ------------------------------------------------------------

// The gateway's state folder as a user's first run leaves it (openclaw.json for the local port,
// pointing at the fake model), without a gateway running: the program starts it.
void write_gateway_state(const fs::path& state, const std::string& model_url) {
  fs::create_directories(state / "logs");
  const Json config = testing::test_gateway_config(
      {.port = kPort, .token = testing::random_token(), .model_base_url = model_url, .log_file = state / "logs" / "openclaw.log"});
  testing::write_file(state / "openclaw.json", config.dump(2) + "\n");
  fs::permissions(state / "openclaw.json", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

// The program's environment: its own home and data folder, openclaw and Node 24 on its search
// path so that it can start the gateway, the suite's session bus for its credential store.
std::vector<std::pair<std::string, std::string>> program_env(const fs::path& root, const fs::path& data,
                                                            const fs::path& state) {
  auto peer = testing::find_test_peer();
  if (!peer) throw std::runtime_error(peer.error().display());
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  fs::create_symlink(peer->openclaw, bin / "openclaw");
  fs::create_directories(root / "home");
  std::vector<std::pair<std::string, std::string>> env{
      {"PATH", fmt::format("{}:{}:/usr/bin:/bin", bin.string(), peer->node_bin_dir.string())},
      {"HOME", (root / "home").string()},
      {"XDG_DATA_HOME", (root / "home" / "data").string()},
      {"XDG_CONFIG_HOME", (root / "home" / "config").string()},
      {"XDG_CACHE_HOME", (root / "home" / "cache").string()},
      {"VEL_DATA_DIR", data.string()},
      {"VEL_GATEWAY_URL", fmt::format("ws://127.0.0.1:{}", kPort)},
      {"VEL_KEYRING_SERVICE", fmt::format("velmora-fault-run-{}", ::getpid())},
      {"VEL_LOG", "info,vel_core::conversation=debug"},
      {"LANG", "en-US"},
      {"TZ", "UTC"},
      // The settings of a test gateway, which the program hands to the gateway it starts: no
      // mDNS, no colour codes, and no self-respawn (the pid on the port is the gateway).
      {"NO_COLOR", "1"},
      {"OPENCLAW_DISABLE_BONJOUR", "1"},
      {"OPENCLAW_NO_RESPAWN", "1"},
      {"OPENCLAW_STATE_DIR", state.string()},
  };
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) env.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus);
  return env;
}

// --- the driver ---------------------------------------------------------------------------------

// A reply of about `chars` characters, unique to `n`.
std::string reply_text(std::mt19937_64& rng, std::size_t n, std::size_t chars) {
  static constexpr std::string_view kWords[] = {"gateway", "session", "the", "agent", "reads", "a", "file",
                                                "and", "writes", "its", "answer", "model", "streams", "tokens"};
  std::string out = fmt::format("Reply {}:", n);
  while (out.size() < chars) {
    out += ' ';
    out += kWords[rng() % std::size(kWords)];
  }
  return out + ".";
}

struct FaultStats {
  std::map<FaultKind, unsigned> by_kind;
  std::vector<double> recovery_s;
  unsigned not_recovered = 0;
  unsigned program_starts = 0;
};

class FaultRun {
 public:
  FaultRun(const FaultOptions& o, testing::FakeModelService& model, Program& program, Ledger& ledger, SmallDisk& disk,
           fs::path scratch)
      : o_(o), rng_(o.seed), model_(model), program_(program), ledger_(ledger), disk_(disk), scratch_(std::move(scratch)) {}

  // Starts the program and connects it (the program starts the gateway); the seconds it took.
  double start_program() {
    program_.start();
    ++stats_.program_starts;
    const auto began = Clock::now();
    if (!connect(180s)) throw std::runtime_error("the program did not connect to the gateway it manages");
    return std::chrono::duration<double>(Clock::now() - began).count();
  }

  void create_conversations() {
    for (std::size_t i = 0; i < o_.conversations; ++i) add_conversation();
  }

  // A yearly job (it runs only when told to), its runs imported into a conversation of its own.
  void create_job() {
    const Json input{{"name", kJobName}, {"schedule", {{"kind", "cron"}, {"expr", "0 0 1 1 *"}}}, {"message", "Report please"}};
    auto a = program_.call("create_managed_cron", {{"input", input}});
    if (!a || !a->ok) throw std::runtime_error("create_managed_cron: " + (a ? a->error : std::string("no answer")));
    std::lock_guard lock(ledger_.mutex);
    ledger_.job = JobRecord{.id = a->value["outputJob"]["jobId"], .conversation = a->value["outputJob"]["conversationId"]};
  }

  // Steps of the driver until `faults` faults have been applied, one at a time.
  void run() {
    auto next_fault = Clock::now() + pause_before_fault();
    unsigned applied = 0;
    while (applied < o_.faults) {
      if (Clock::now() >= next_fault) {
        const FaultKind kind = pick_fault();
        fmt::print("  fault {:>3}: {}\n", applied + 1, to_string(kind));
        apply(kind);
        ++applied;
        next_fault = Clock::now() + pause_before_fault();
        continue;
      }
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(100 + rng_() % 300));
    }
  }

  // Every run ended (or its program gone) and the model idle.
  void settle() {
    const auto deadline = Clock::now() + 180s;
    while (Clock::now() < deadline && !ledger_.open_runs().empty()) std::this_thread::sleep_for(200ms);
    // The model idle, and staying so: a gateway started again late in the run resumes a turn the
    // restart cut off on its own, 5 s after it is up (10-15 s after a kill), when every run of
    // ours may have ended already. The program's first pass after its last start reads that reply
    // only once it is there.
    constexpr auto kQuietFor = 20s;
    const auto quiet_deadline = Clock::now() + 120s;
    std::size_t seen = model_.requests().size();
    auto quiet_since = Clock::now();
    while (Clock::now() < quiet_deadline) {
      const auto rs = model_.requests();
      const bool streaming =
          std::any_of(rs.begin(), rs.end(), [](const auto& r) { return r.state == testing::StreamState::streaming; });
      if (streaming || rs.size() != seen) {
        seen = rs.size();
        quiet_since = Clock::now();
      } else if (Clock::now() - quiet_since >= kQuietFor) {
        break;
      }
      std::this_thread::sleep_for(250ms);
    }
    std::this_thread::sleep_for(3s);  // the gateway writes its transcripts
  }

  const FaultStats& stats() const { return stats_; }
  std::size_t sends_failed() const { return sends_failed_; }

 private:
  std::chrono::milliseconds pause_before_fault() { return std::chrono::milliseconds(2000 + rng_() % 4000); }

  FaultKind pick_fault() {
    for (;;) {
      const FaultKind k = kFaultKinds[rng_() % std::size(kFaultKinds)];
      if (k != FaultKind::disk_full || disk_.mounted()) return k;
    }
  }

  bool connect(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (!program_.running()) return false;
      auto a = program_.call("connect_gateway", Json::object(), limit);
      if (a && a->ok && a->value.value("kind", "") == "connected") return true;
      std::this_thread::sleep_for(500ms);
    }
    return false;
  }

  // After a fault: connected again, the time it took from `began` kept.
  void recover(Clock::time_point began) {
    if (!program_.running()) {
      program_.kill();  // reaped
      program_.start();
      ++stats_.program_starts;
    }
    if (connect(180s)) {
      stats_.recovery_s.push_back(std::chrono::duration<double>(Clock::now() - began).count());
    } else {
      ++stats_.not_recovered;
      fmt::print("    not connected again within 180 s\n");
    }
  }

  void apply(FaultKind kind) {
    ++stats_.by_kind[kind];
    const auto began = Clock::now();
    switch (kind) {
      case FaultKind::gateway_killed:
        if (auto pid = local_gateway_pid(kPort)) ::kill(*pid, SIGKILL);
        else fmt::print("    no gateway on the port to kill\n");
        break;
      case FaultKind::gateway_restarted:
        if (auto a = program_.call("gateway_restart", Json::object(), 180s); !a || !a->ok)
          fmt::print("    gateway_restart: {}\n", a ? a->error : "no answer");
        break;
      case FaultKind::connection_reset: {
        auto n = reset_connections(program_.pid(), kPort, scratch_);
        if (!n) fmt::print("    ss -K could not reset the connection\n");
        break;
      }
      case FaultKind::program_killed:
        kill_program_during_work();
        break;
      case FaultKind::disk_full:
        disk_.fill();
        // The program meets the full disk: a send (its user message), a rename (a queue row).
        send();
        rename();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000 + rng_() % 2000));
        disk_.empty();
        break;
    }
    recover(began);
  }

  // SIGKILL to the program at a chosen kind of moment: in a send, while a reply streams (and is
  // stored), or right after a rename or pin (a sync).
  void kill_program_during_work() {
    const pid_t pid = program_.pid();
    const unsigned moment = rng_() % 3;
    const auto delay = std::chrono::milliseconds(rng_() % (moment == 0 ? 60 : 400));
    std::thread killer([pid, delay] {
      std::this_thread::sleep_for(delay);
      ::kill(pid, SIGKILL);
    });
    if (moment == 0) {
      send();
    } else if (moment == 1) {
      if (ledger_.open_runs().empty()) send();
      std::this_thread::sleep_for(500ms);
    } else {
      rng_() % 2 ? rename() : pin();
    }
    killer.join();
    while (program_.running()) std::this_thread::sleep_for(10ms);
    {
      std::lock_guard lock(ledger_.mutex);
      for (auto& [id, r] : ledger_.runs)
        if (!r.end) r.orphaned = true;
    }
    program_.kill();  // reaped
    follow_ups_.clear();  // the page's queues went with it
  }

  ConversationRecord* pick_conversation() {
    std::lock_guard lock(ledger_.mutex);
    std::vector<ConversationRecord*> live;
    for (auto& c : ledger_.conversations)
      if (!c.deleted) live.push_back(&c);
    return live.empty() ? nullptr : live[rng_() % live.size()];
  }

  void add_conversation() {
    auto a = program_.call("create_conversation", Json::object());
    if (!a || !a->ok) return;
    std::lock_guard lock(ledger_.mutex);
    ledger_.conversations.push_back({.id = a->value["id"].get<std::string>()});
  }

  bool busy(const std::string& conversation) {
    std::lock_guard lock(ledger_.mutex);
    return std::any_of(ledger_.runs.begin(), ledger_.runs.end(), [&](const auto& r) {
      return r.second.conversation == conversation && !r.second.end && !r.second.orphaned;
    });
  }

  // A message for a random conversation. As the page does: sent at once when the conversation
  // has no run going, else queued behind its run as a follow-up.
  void send() {
    const auto* c = pick_conversation();
    if (!c) return;
    const std::string conversation = c->id;
    if (busy(conversation)) {
      follow_ups_[conversation].push_back(fmt::format("Message {} (a follow-up), please answer.", ++messages_));
      return;
    }
    send_now(conversation, fmt::format("Message {}, please answer.", ++messages_));
  }

  // The next follow-up of each conversation whose run has ended.
  void send_follow_ups() {
    for (auto& [conversation, queue] : follow_ups_) {
      if (queue.empty() || busy(conversation)) continue;
      const std::string text = std::move(queue.front());
      queue.pop_front();
      send_now(conversation, text);
    }
  }

  // The model's next reply: 40 to 4,000 characters (a log scale), streamed at 2 to 40 ms a chunk.
  void add_model_reply() {
    const double e = std::uniform_real_distribution<double>(std::log(40.0), std::log(4000.0))(rng_);
    model_.enqueue({.reply = reply_text(rng_, ++replies_, static_cast<std::size_t>(std::exp(e))),
                    .chunk_chars = 16 + rng_() % 32,
                    .chunk_delay = std::chrono::milliseconds(2 + rng_() % 38)});
  }

  void send_now(const std::string& conversation, const std::string& text) {
    add_model_reply();
    std::size_t at = 0;
    {
      std::lock_guard lock(ledger_.mutex);
      at = ledger_.sent.size();
      ledger_.sent.push_back({.conversation = conversation, .text = text});
    }
    auto a = program_.call("send_chat", {{"conversationId", conversation}, {"message", text}});
    std::lock_guard lock(ledger_.mutex);
    SentRecord& s = ledger_.sent[at];
    if (a && a->ok) {
      s.answered = true;
      s.run_id = a->value.value("run_id", "");
      ledger_.runs[s.run_id].conversation = conversation;
    } else {
      ++sends_failed_;
    }
  }

  void stop() {
    const auto open = ledger_.open_runs();
    if (open.empty()) return;
    const std::string run = open[rng_() % open.size()];
    {
      std::lock_guard lock(ledger_.mutex);
      ledger_.runs[run].stopped = true;
    }
    (void)program_.call("cancel_chat", {{"runId", run}});
  }

  void rename() {
    auto* c = pick_conversation();
    if (!c) return;
    const std::string id = c->id;
    const std::string title = fmt::format("Topic {} of {}", ++titles_, id.substr(0, 8));
    auto a = program_.call("rename_conversation", {{"id", id}, {"title", title}});
    if (a && a->ok) {
      std::lock_guard lock(ledger_.mutex);
      c->title = title;
    }
  }

  void pin() {
    auto* c = pick_conversation();
    if (!c) return;
    const bool pinned = !c->pinned;
    auto a = program_.call("pin_conversation", {{"id", c->id}, {"pinned", pinned}});
    if (a && a->ok) {
      std::lock_guard lock(ledger_.mutex);
      c->pinned = pinned;
    }
  }

  void remove() {
    auto* c = pick_conversation();
    if (!c) return;
    auto a = program_.call("delete_conversation", {{"id", c->id}});
    if (a && a->ok) {
      std::lock_guard lock(ledger_.mutex);
      c->deleted = true;
    }
    add_conversation();
  }

  // A run of the scheduled job, or (as the page does when it shows the job) its runs imported.
  void job_step() {
    std::string id;
    {
      std::lock_guard lock(ledger_.mutex);
      if (ledger_.job) id = ledger_.job->id;
    }
    if (id.empty()) return;
    if (rng_() % 2) {
      (void)program_.call("sync_cron_outputs");
      return;
    }
    add_model_reply();
    auto a = program_.call("gateway_request", {{"method", "cron.run"}, {"params", {{"id", id}}}});
    if (a && a->ok && a->value.value("enqueued", false)) {
      std::lock_guard lock(ledger_.mutex);
      ++ledger_.job->runs_asked;
    }
  }

  void step() {
    const unsigned roll = rng_() % 100;
    send_follow_ups();
    if (roll < 55) send();
    else if (roll < 60) job_step();
    else if (roll < 68) stop();
    else if (roll < 78) rename();
    else if (roll < 88) pin();
    else if (roll < 90) remove();
  }

  const FaultOptions& o_;
  std::mt19937_64 rng_;
  testing::FakeModelService& model_;
  Program& program_;
  Ledger& ledger_;
  SmallDisk& disk_;
  fs::path scratch_;
  FaultStats stats_;
  std::map<std::string, std::deque<std::string>> follow_ups_;  // the page's queues, by conversation
  std::size_t replies_ = 0, messages_ = 0, titles_ = 0, sends_failed_ = 0;
};

// --- the report -----------------------------------------------------------------------------------

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size())) - 1))];
}

void report(const FaultOptions& o, const FaultStats& stats, const CheckResult& c, std::size_t sends_failed,
            std::size_t runs_errored) {
  fmt::print("\nfaults by kind\n");
  for (const FaultKind k : kFaultKinds) fmt::print("  {:<20}{:>5}\n", to_string(k), stats.by_kind.count(k) ? stats.by_kind.at(k) : 0);
  fmt::print("\n  {:<40}{:>8}\n", "messages sent (answered)", c.sent);
  fmt::print("  {:<40}{:>8}\n", "sends refused or cut off", sends_failed);
  fmt::print("  {:<40}{:>8}\n", "replies finished by the gateway", c.replies);
  fmt::print("  {:<40}{:>8}\n", "lost", c.lost);
  fmt::print("  {:<40}{:>8}\n", "duplicated", c.duplicated);
  fmt::print("  {:<40}{:>8}\n", "runs ended by error (page saw it)", runs_errored);
  fmt::print("  {:<40}{:>8}\n", "finished replies not stored, run errored", c.ended_by_error);
  fmt::print("  {:<40}{:>8}\n", "stopped replies stored", c.stopped_stored);
  fmt::print("  {:<40}{:>8}\n", "sync queue rows left", c.sync_left);
  fmt::print("  {:<40}{:>8}\n", "sessions lacking a title/pin/deletion", c.sessions_wrong);
  fmt::print("  {:<40}{:>8}\n", "scheduled job on the gateway (times)", c.jobs_named);
  fmt::print("  {:<40}{:>8}\n", "its runs finished / imported", fmt::format("{} / {}", c.job_runs, c.job_imported));
  fmt::print("  {:<40}{:>8}\n", "program starts", stats.program_starts);
  fmt::print("  {:<40}{:>8}\n", "not connected again within 180 s", stats.not_recovered);
  fmt::print("  {:<40}{:>8.1f} s\n", "recovery (fault to connected) p50", percentile(stats.recovery_s, 0.5));
  fmt::print("  {:<40}{:>8.1f} s\n", "recovery max", percentile(stats.recovery_s, 1.0));
  fmt::print("  {:<40}{:>8}\n", "connected at the end", c.connected ? "yes" : "no");
  fmt::print("  {:<40}{:>8}\n", "seed", o.seed);
  for (const std::string& f : c.findings) fmt::print("  finding: {}\n", f);
  fmt::print("\nfaults {}: lost {}, duplicated {}, integrity {}, seed {}\n", o.faults, c.lost, c.duplicated,
             c.integrity_ok ? "ok" : "failed", o.seed);
}

// The program's output and log of every life and the gateway's log, kept for a look at what
// the findings name: the scratch folder goes with the run.
void keep_logs(const fs::path& scratch, const fs::path& data, const fs::path& state, std::uint64_t seed) {
  const fs::path kept = fs::temp_directory_path() / fmt::format("fault-run-{}-{}", seed, ::getpid());
  fs::create_directories(kept);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(scratch, ec))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), kept / entry.path().filename(), ec);
  fs::copy_file(state / "logs" / "openclaw.log", kept / "openclaw.log", ec);
  for (const char* suffix : {"", "-wal"})
    fs::copy_file(data / (std::string(conversation::kDatabaseFileName) + suffix),
                  kept / (std::string(conversation::kDatabaseFileName) + suffix), ec);
  fmt::print("  the logs are kept in {}\n", kept.string());
}

// --- the run ----------------------------------------------------------------------------------------

std::optional<FaultOptions> parse_options(int argc, char** argv) {
  FaultOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    bool ok = true;
    if (auto v = flag_value(a, "--faults=")) ok = parse_number(*v, o.faults) && o.faults > 0;
    else if (auto v = flag_value(a, "--seed=")) ok = parse_number(*v, o.seed);
    else if (auto v = flag_value(a, "--conversations=")) ok = parse_number(*v, o.conversations) && o.conversations > 0;
    else ok = false;
    if (!ok) {
      fmt::print(stderr, "usage: fault_run [--faults=N] [--seed=N] [--conversations=N]\n");
      return std::nullopt;
    }
  }
  return o;
}

int run(const FaultOptions& o) {
  for (int i = 0; i < 60 && testing::local_port_open(kPort); ++i) std::this_thread::sleep_for(1s);
  if (testing::local_port_open(kPort)) {
    fmt::print(stderr, "127.0.0.1:{} is taken (another gateway runs)\n", kPort);
    return 1;
  }
  fmt::print("== faults: {} faults, {} conversations, seed {}\n", o.faults, o.conversations, o.seed);
  auto model = testing::FakeModelService::start();
  if (!model) throw std::runtime_error("the fake model service did not start: " + model.error().display());
  (*model)->set_script({.reply = "A reply past the driver's queue."});

  testing::TempDir scratch;
  const fs::path data = scratch / "data", state = scratch / "state";
  SmallDisk disk(data, 64, scratch.path());
  if (!disk.mounted()) fmt::print("  no disk-full faults: a small file system cannot be mounted here ({})\n", disk.why_not());
  write_gateway_state(state, (*model)->base_url());

  // Whatever gateway holds the local port at the end goes with the run, also when it fails.
  struct EndLocalGateway {
    ~EndLocalGateway() {
      if (!testing::end_local_gateway(kPort, 30s)) fmt::print(stderr, "something still listens on 127.0.0.1:{}\n", kPort);
    }
  } end_local_gateway;

  Ledger ledger;
  std::atomic<std::size_t> errored{0};
  Program program({.exe = VEL_INVOKE_PROGRAM, .env = program_env(scratch.path(), data, state), .scratch = scratch.path()},
                  [&](const std::string& name, const Json& payload) {
                    if (name != "chat:event") return;
                    if (payload.value("state", "") == "error") ++errored;
                    ledger.chat_event(payload);
                  });
  FaultRun driver(o, **model, program, ledger, disk, scratch.path());
  fmt::print("  first start: connected in {:.1f} s (the program started the gateway)\n", driver.start_program());
  driver.create_conversations();
  driver.create_job();
  driver.run();
  driver.settle();
  // Started once more on the same folders: what it left must be whole.
  program.stop();
  driver.start_program();
  for (int i = 0; i < 120; ++i) {
    auto pending = program.call("pending_sync_count");
    if (pending && pending->ok && pending->value == 0) break;
    std::this_thread::sleep_for(500ms);
  }
  std::this_thread::sleep_for(3s);  // the same first pass of the sync worker then looks for missed replies
  const CheckResult c = check_after_run(ledger, program, data / conversation::kDatabaseFileName, state);
  report(o, driver.stats(), c, driver.sends_failed(), errored.load());
  program.stop();
  if (!c.findings.empty()) keep_logs(scratch.path(), data, state, o.seed);
  return c.lost == 0 && c.duplicated == 0 && c.integrity_ok && c.connected ? 0 : 1;
}

}  // namespace
}  // namespace vel::bench

int main(int argc, char** argv) {
  return vel::bench::bench_main(argc, argv, "fault run", vel::bench::parse_options, vel::bench::run);
}
