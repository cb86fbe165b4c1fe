/*
 * Runs a real gateway process in a scratch folder of its own for tests. start() prepares the
 * folder, token and environment once, then picks a port, writes the config and launches, and
 * returns when /readyz reports ready. The child's output goes to one file that grows across
 * launches, and failure messages quote its end. Later calls stop or restart the process, run its
 * command line tool in the same environment, or patch the config file. The destructor ends the
 * child and then removes the folder unless it is to be kept.
 */
#include "vel/testing/real_gateway.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "vel/testing/child_process.hpp"
#include "vel/testing/gateway_config.hpp"
#include "vel/testing/http_probe.hpp"

namespace vel::testing {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// A file that cannot be opened reads as an empty string, so callers cannot tell a missing file
// from an empty one.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Walks back one line break per line wanted, not counting a final one: for "a\nb\nc\n" and 2
// lines, pos goes 5, 3, 1 and the result is "b\nc\n". Text with fewer lines comes back whole.
std::string last_lines(const std::string& text, std::size_t lines) {
  std::size_t pos = text.size();
  if (pos > 0 && text[pos - 1] == '\n') --pos;
  for (std::size_t n = 0; n < lines && pos > 0; ++n) {
    auto nl = text.rfind('\n', pos - 1);
    if (nl == std::string::npos) return text;
    pos = nl;
  }
  return pos == 0 ? text : text.substr(pos + 1);
}

bool says_ready(const HttpProbeReply& reply) {
  // Parsing without exceptions turns a body that is not JSON into a discarded value, which fails
  // is_object() and counts as not ready.
  auto j = Json::parse(reply.body, nullptr, false);
  return j.is_object() && j.contains("ready") && j["ready"] == true;
}

}  // namespace

RealGateway::RealGateway(RealGatewayOptions options, TestPeer peer) : options_(std::move(options)), peer_(std::move(peer)) {}

RealGateway::~RealGateway() {
  // Comes before the folder is removed, so that the gateway is not still writing into it.
  child_.reset();  // SIGKILL to the group, reaped
  if (keep_root_) {
    fmt::print(stderr, "realgw: kept the gateway's folder {} (VEL_KEEP_GATEWAY_DIR)\n", root_.string());
  } else if (own_root_) {
    // own_root_ is set only after the folder was created, so a failed prepare() has nothing to
    // remove here. A removal error is dropped, as a destructor has no way to return it.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

Result<std::unique_ptr<RealGateway>> RealGateway::start(RealGatewayOptions options) {
  if (options.model_base_url.empty()) return fail(CoreError::internal("RealGatewayOptions::model_base_url is required"));
  TestPeer peer;
  if (options.peer) {
    peer = *options.peer;
  } else {
    auto found = find_test_peer();
    if (!found) return fail(found.error());
    peer = std::move(*found);
  }
  std::unique_ptr<RealGateway> gw(new RealGateway(std::move(options), std::move(peer)));
  if (auto r = gw->prepare(); !r) return fail(r.error());

  // A port we picked can be taken by someone else before the gateway binds it: try another.
  const bool auto_port = gw->options_.port == 0;
  // Each round has its own port and config but shares the folder, token and environment. A fixed
  // port gets one round; a picked one gets up to three, and only when the launch failed because
  // the address was in use.
  for (int attempt = 1;; ++attempt) {
    if (auto_port) {
      auto p = pick_free_loopback_port();
      if (!p) return fail(p.error());
      gw->port_ = *p;
    } else if (!loopback_port_free(gw->options_.port)) {
      return fail(CoreError::internal(fmt::format(
          "port {} on loopback is in use (another gateway? suites on a fixed port are marked LOCAL_GATEWAY_PORT)",
          gw->options_.port)));
    } else {
      gw->port_ = gw->options_.port;
    }
    TestGatewayConfigParams params{.port = gw->port_, .token = gw->token_, .model_base_url = gw->options_.model_base_url,
                                   .log_file = gw->log_path()};
    Json config = test_gateway_config(params);
    // Applied last, so the caller's values win. By the merge patch rules a null removes a key and
    // an array is replaced whole: patching the provider's models list drops both built-in models
    // unless they are repeated.
    config.merge_patch(gw->options_.config_patch);
    if (auto r = gw->write_config(config); !r) return fail(r.error());

    // The output file is appended to, so only text after this offset belongs to this attempt.
    // Otherwise an EADDRINUSE from the first round would make any failure in the second look like
    // a taken port.
    const auto printed_before = gw->output().size();
    auto r = gw->launch_and_wait();
    if (r) return gw;
    const auto out = gw->output().substr(std::min(printed_before, gw->output().size()));
    const bool port_taken = out.find("EADDRINUSE") != std::string::npos;
    if (!auto_port || !port_taken || attempt == 3) return fail(r.error());
  }
}

VoidResult RealGateway::prepare() {
  // mkdtemp overwrites the six X characters in place, which is why it needs a mutable string.
  std::string tmpl = (fs::temp_directory_path() / "vel-gw-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return fail(CoreError::internal("mkdtemp failed for the gateway's scratch folder"));
  root_ = tmpl;
  // Set as soon as the folder exists, so the destructor cleans up even if a later step here fails.
  own_root_ = true;
  const char* keep = std::getenv("VEL_KEEP_GATEWAY_DIR");
  // Any non-empty value keeps the folder, "0" included.
  keep_root_ = keep && *keep;
  home_ = root_ / "home";
  state_ = root_ / "state";
  std::error_code ec;
  fs::create_directories(home_, ec);
  if (!ec) fs::create_directories(state_ / "logs", ec);
  if (ec) return fail(CoreError::internal("cannot create the gateway's folders: " + ec.message()));
  token_ = options_.token.empty() ? random_token() : options_.token;

  // Starts from a fixed list instead of a copy of the test process's environment, which keeps a
  // developer's own settings out of it. The caller's extras are applied after these.
  env_ = {
      {"PATH", peer_.node_bin_dir.string() + ":/usr/bin:/bin"},
      {"HOME", home_.string()},
      {"OPENCLAW_STATE_DIR", state_.string()},
      {"OPENCLAW_NO_RESPAWN", "1"},
      {"OPENCLAW_DISABLE_BONJOUR", "1"},
      {"NO_COLOR", "1"},
      {"TZ", "UTC"},
  };
  for (const auto& [k, v] : options_.extra_env) set_env(env_, k, v);
  return {};
}

VoidResult RealGateway::write_config(const Json& config) {
  const auto path = config_path();
  // The text goes to a temporary file in the same folder and is renamed over the real one, so a
  // reader finds the old config or the new one, not half of it. The inner block closes the stream
  // before the rename, and the mode is narrowed first because the config holds the token.
  const auto tmp = state_ / ".openclaw.json.tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << config.dump(2) << '\n';
    if (!out) return fail(CoreError::internal("cannot write " + tmp.string()));
  }
  ::chmod(tmp.c_str(), 0600);
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) return fail(CoreError::internal("cannot write " + path.string() + ": " + ec.message()));
  return {};
}

VoidResult RealGateway::launch_and_wait() {
  {
    // Marks where each launch begins, since restarts share the file. The block closes the stream
    // before the child opens the same path.
    std::ofstream mark(output_path(), std::ios::app);
    mark << fmt::format("--- velmora test harness: starting the gateway on port {}\n", port_);
  }
  ChildSpec spec{
      .program = peer_.openclaw,
      .args = {"gateway", "--port", std::to_string(port_), "--bind", "loopback"},
      .env = env_,
      .cwd = home_,
      .stdout_path = output_path(),
      .stderr_path = output_path(),
      .remove_with_parent = keep_root_ ? fs::path() : root_,
  };
  auto child = ChildProcess::spawn(spec);
  if (!child) return fail(child.error());
  // emplace destroys the ChildProcess of an earlier launch, if there is one, before storing the
  // new one.
  child_.emplace(std::move(*child));
  return wait_ready();
}

VoidResult RealGateway::wait_ready() {
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + options_.ready_timeout;
  std::string last = "no answer yet";
  for (;;) {
    // Looked at before each probe, so a gateway that dies early is reported with its output at
    // once instead of after the full timeout.
    if (auto s = child_->poll()) {
      return fail(CoreError::internal(fmt::format("the gateway exited before it was ready ({}); its last output:\n{}",
                                                  fmt::streamed(*s), output_tail())));
    }
    auto reply = http_probe(port_, {.target = "/readyz", .timeout = std::chrono::milliseconds(2'000)});
    if (reply && says_ready(*reply)) return {};
    last = reply ? fmt::format("HTTP {} {}", reply->status, reply->body) : reply.error().display();
    // Tested after the probe, so at least one is made even with a zero timeout. The wait can
    // overrun: a probe begun just before the deadline may still take its own 2 seconds.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(options_.poll_interval);
  }
  // The child is ended before the message is built, so its exit status and last output can go into
  // the error.
  auto status = child_->kill();
  return fail(CoreError::internal(fmt::format(
      "the gateway on port {} was not ready within {} ms (last /readyz: {}; killed: {}); its last output:\n{}", port_,
      options_.ready_timeout.count(), last, fmt::streamed(status), output_tail())));
}

std::string RealGateway::url() const { return fmt::format("ws://127.0.0.1:{}", port_); }

// -1 stands for no running child. Check for it before signalling, because kill() takes -1 to mean
// every process it may signal.
pid_t RealGateway::pid() const { return child_ && !child_->ended() ? child_->pid() : -1; }

bool RealGateway::running() { return child_ && !child_->poll(); }

std::string RealGateway::output() const { return slurp(output_path()); }

std::string RealGateway::output_tail(std::size_t lines) const { return last_lines(output(), lines); }

std::string RealGateway::log_text() const { return slurp(log_path()); }

// Without a child this returns a default ExitStatus. child_ stays set afterwards, which is why
// pid() checks ended() as well.
ExitStatus RealGateway::stop() {
  if (!child_) return ExitStatus{};
  return child_->terminate(options_.stop_grace);
}

// Keeps the port, token and config file, so changes made with patch_config() are in place for the
// new process. Unlike start(), it does not try another port if this one has been taken.
VoidResult RealGateway::restart() {
  stop();
  return launch_and_wait();
}

Result<CommandResult> RealGateway::openclaw(std::vector<std::string> args, CliOptions options) const {
  // Works on a copy, so the extra variables last for this command only. Home and state folder are
  // the gateway's own, so the tool sees the same config.
  auto env = env_;
  for (const auto& [k, v] : options.extra_env) set_env(env, k, v);
  ChildSpec spec{.program = peer_.openclaw, .args = std::move(args), .env = std::move(env), .cwd = home_};
  return run_command(std::move(spec), root_ / "cli", options.timeout);
}

Result<Json> RealGateway::read_config() const {
  auto j = Json::parse(slurp(config_path()), nullptr, false);
  // A missing file ends up here too, since it reads as empty text and that does not parse.
  if (j.is_discarded()) return fail(CoreError::internal("openclaw.json is not plain JSON: " + config_path().string()));
  return j;
}

// Reads the file again instead of reusing the config from start(), so changes written to it since
// then are kept. This only writes the file and does not restart the gateway.
VoidResult RealGateway::patch_config(const Json& merge_patch) {
  auto config = read_config();
  if (!config) return fail(config.error());
  config->merge_patch(merge_patch);
  return write_config(*config);
}

}  // namespace vel::testing
