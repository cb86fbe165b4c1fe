/*
 * Runs the program under WebKitWebDriver on a virtual display, with scratch folders and, if asked
 * for, a fake account service and the shared real gateway. The constructor goes as far as a
 * running driver and an optional sign-in; start() then launches the program through a numbered
 * script and opens the page's session. start() sets pid_ and wait_program_exit() puts it back to
 * -1, and the methods that signal or inspect the process check it first. The program is a
 * descendant of the driver, not a child of the test, so its end is learned from the exit file its
 * launcher writes.
 */
#include "vel/testing/app_fixture.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "app_environment.hpp"
#include "process_tree.hpp"
#include "vel/auth/keychain.hpp"
#include "vel/client/json.hpp"
#include "vel/platform/credential_store.hpp"
#include "vel/testing/child_process.hpp"
#include "vel/testing/fake_model_service.hpp"
#include "vel/testing/gateway_config.hpp"
#include "vel/testing/ports.hpp"
#include "vel/testing/real_gateway.hpp"
#include "vel/testing/shared_real_gateway.hpp"
#include "vel/testing/support.hpp"

namespace vel::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// With the real gateway, an account whose profile the test left as it is offers the models of
// the gateway's provider, where a rewrite would restart the shared gateway.
FakeAccountOptions account_options(const AppOptions& options) {
  // Any difference from a default-constructed profile counts as the test's own choice, and the
  // account is then passed on untouched.
  if (!options.real_gateway || options.account.profile != FakeAccountOptions{}.profile) return options.account;
  return account_with_test_gateway_models(options.account);
}

// One call on the page's command channel, answered through the page's own reply hook: the
// harness's ids are routed to the waiting script, every other id to the page as before.
constexpr const char* kInvokeScript = R"JS(
const [cmd, args, id] = arguments;
const done = arguments[arguments.length - 1];
let pending = window.__velHarnessPending;
if (!pending) {
  pending = window.__velHarnessPending = new Map();
  const host = window.__vel;
  const original = host.reply;
  host.reply = (callId, ok, text) => {
    const answer = pending.get(callId);
    if (!answer) return original.call(host, callId, ok, text);
    pending.delete(callId);
    answer([ok, text]);
  };
}
pending.set(id, done);
window.webkit.messageHandlers.velmora.postMessage(JSON.stringify({kind: 'invoke', id, cmd, args}));
)JS";

// True once the page has loaded and its command channel is there.
constexpr const char* kChannelReady = R"JS(
return document.readyState === 'complete' && !!window.__vel && !!window.webkit &&
       !!window.webkit.messageHandlers && !!window.webkit.messageHandlers.velmora;
)JS";

// A missing file reads as empty, and so does one with nothing after `offset`; callers can poll
// before the program has written anything.
std::string slurp_from(const fs::path& p, std::uintmax_t offset) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  in.seekg(static_cast<std::streamoff>(offset));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Keeps the end, where the latest output is: of 7000 bytes the last 6000 remain, after an ellipsis
// that marks the cut.
std::string last_bytes(const std::string& text, std::size_t max_bytes = 6000) {
  return text.size() <= max_bytes ? text : "…" + text.substr(text.size() - max_bytes);
}

// The process id separates suites running in parallel, the counter separates fixtures within one
// process: process 4242 gets velmora-app-test-4242-0, then velmora-app-test-4242-1.
std::string unique_keyring_service() {
  static std::atomic<unsigned> n{0};
  return fmt::format("velmora-app-test-{}-{}", ::getpid(), n++);
}

}  // namespace

// Works on its own copy of the account. The membership and each API key get the same list, so both
// name the models the test gateway offers.
FakeAccountOptions account_with_test_gateway_models(FakeAccountOptions account) {
  const Json models = test_gateway_model_ids();
  account.profile["membership"]["models"] = models;
  for (Json& key : account.profile["api_keys"]) key["models"] = models;
  return account;
}

// Parsing without exceptions: a text that is not JSON gives a discarded value, which the caller
// can test with is_discarded().
Json PageReply::value() const { return Json::parse(text, nullptr, false); }

std::ostream& operator<<(std::ostream& os, const PageReply& r) {
  return os << (r.ok ? "ok " : "failed ") << r.text;
}

// The order matters: the folders exist before a process uses them, and the services are up before
// the environment is built, since their addresses go into it. The driver starts after that because
// the program gets its environment through the driver.
AppFixture::AppFixture(AppOptions options) : options_(std::move(options)), keyring_service_(unique_keyring_service()) {
  const AppFolders folders{.root = root(), .home = home(), .data_home = data_home(), .config_home = config_home(),
                           .cache_home = cache_home(), .runtime_dir = runtime_dir(), .data_dir = data_dir()};
  make_app_folders(folders);

  std::string gateway_url = options_.gateway_url;
  std::string state_dir;
  if (options_.real_gateway) {
    auto shared = SharedRealGateway::get({.port = kDefaultGatewayPort});
    if (!shared) throw std::runtime_error("the real gateway is needed here: " + shared.error().display());
    // Both pointers are borrowed from the shared gateway; the fixture never deletes or stops what
    // they point to.
    gateway_ = &(*shared)->gateway();
    model_ = &(*shared)->model();
    if (!gateway_->running())
      throw std::runtime_error("the shared gateway is no longer running; its last output:\n" + gateway_->output_tail());
    model_->reset();
    // An address given in the options wins over the shared gateway's own, but the state folder is
    // the shared gateway's either way.
    if (gateway_url.empty()) gateway_url = gateway_->url();
    state_dir = gateway_->state_dir().string();
    if (options_.keep_model_service) {
      // The program is handed the very base URL the gateway's configuration already holds, so that
      // its start-up refresh has no different address to write. start_settled() depends on this
      // and checks it.
      auto config = gateway_->read_config();
      if (!config) throw std::runtime_error("openclaw.json: " + config.error().display());
      const Json::json_pointer base_url("/models/providers/velmora/baseUrl");
      // contains() has to come first: indexing a non-const value by a JSON pointer would create
      // the missing steps as nulls.
      if (!config->contains(base_url) || !(*config)[base_url].is_string())
        throw std::runtime_error("no velmora baseUrl in openclaw.json: " + config->dump());
      options_.extra_env.emplace_back("VEL_MODEL_BASE_URL", (*config)[base_url].get<std::string>());
      options_.extra_env.emplace_back("VEL_LOG", "debug");
    }
  }
  // Without a gateway the program still gets a well-formed address, on a port from closed_port(),
  // instead of an empty value.
  if (gateway_url.empty()) gateway_url = fmt::format("ws://127.0.0.1:{}", closed_port());

  std::string auth_url;
  // signed_in alone is enough to start the account service, since sign_in() cannot work without
  // it.
  if (options_.account_service || options_.signed_in) {
    account_ = std::make_unique<FakeAccountService>(account_options(options_));
    auth_url = account_->base_url();
  } else {
    auth_url = fmt::format("http://127.0.0.1:{}", closed_port());
  }

  // Kept as a member because the driver and each vel-invoke run get the same list. Sharing the
  // data folder and keyring service is what lets the program find a sign-in made through
  // vel-invoke.
  env_ = app_environment(folders, {.lang = options_.lang,
                                   .keyring_service = keyring_service_,
                                   .gateway_url = gateway_url,
                                   .auth_base_url = auth_url,
                                   .gateway_state_dir = state_dir,
                                   .openclaw_on_path = options_.openclaw_on_path,
                                   .extra_env = options_.extra_env});
  start_driver();
  if (options_.signed_in) sign_in();
}

// The program is killed before the session is ended, since a live one would be asked to close its
// window and only hide it. The driver's client and process follow, and stored credentials are
// removed last, once the processes that could write them again have been ended.
AppFixture::~AppFixture() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    try {
      // A time-out throws through fail(), and an exception leaving a destructor would end the
      // whole test process, so it is caught here.
      wait_program_exit("the end of the test");
    } catch (const std::exception&) {
      // The driver's process group goes next, with whatever is left of the program.
    }
  }
  end_session();
  driver_.reset();
  driver_process_.reset();
  // What the program and vel-invoke stored under this run's service name.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    auto store = platform::credential_store();
    // Entries that were never stored are tried as well; the result of each removal is ignored.
    for (auto account : {auth::kAuthTokenAccount, auth::kSigningKeyAccount, auth::kGatewayDeviceTokenAccount})
      (void)store->remove(keyring_service_, account);
  }
}

// Makes up to three attempts, each with a fresh port and up to 30 seconds. On success driver_ and
// driver_process_ are both set; after a failure both are empty.
void AppFixture::start_driver() {
  std::string last_output;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const auto port = closed_port();
    // xvfb-run -a picks a display number that a parallel suite may take first; Xvfb then
    // fails to start and xvfb-run ends, so try again.
    driver_process_ = std::make_unique<WatchedChild>(
        ChildSpec{.program = "/usr/bin/xvfb-run",
                  .args = {"-a", "-s", "-screen 0 1920x1080x24 -nolisten tcp", "/usr/bin/WebKitWebDriver",
                           fmt::format("--port={}", port)},
                  .env = env_,
                  .cwd = home(),
                  .remove_with_parent = root()},
        root() / "driver");
    driver_ = std::make_unique<WebDriver>(fmt::format("http://127.0.0.1:{}", port));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Ends early when the process has exited, so a display clash costs one short attempt and not
    // the full 30 seconds.
    while (std::chrono::steady_clock::now() < deadline && !driver_process_->process().poll()) {
      if (driver_->ready()) return;
      std::this_thread::sleep_for(50ms);
    }
    // Copied before the reset below, which destroys the object that holds the output; the final
    // error needs the last attempt's text.
    last_output = driver_process_->output();
    driver_process_.reset();
    driver_.reset();
  }
  throw std::runtime_error("WebKitWebDriver under xvfb-run did not come up; its output:\n" + last_bytes(last_output));
}

// Takes the configuration's text before the launch and compares it once the refresh has been
// logged. The comparison is of the whole text, so a rewrite with equal settings but another layout
// fails too.
void AppFixture::start_settled() {
  if (!options_.keep_model_service) fail("start_settled(): needs AppOptions::keep_model_service");
  const std::string before = read_file(gateway().config_path());
  start();
  session().wait_element(by_test_id("chat-view"), {.timeout = 60s});
  if (!wait_log("command end name=refresh_account_models", 30s))
    fail("the account's models were not refreshed at start-up");
  if (read_file(gateway().config_path()) != before) fail("the start-up refresh rewrote openclaw.json");
}

fs::path AppFixture::program() const {
  return options_.program.empty() ? fs::path(VEL_APP_HARNESS_PROGRAM) : options_.program;
}

fs::path AppFixture::write_launcher() {
  // Each launch gets a number of its own, so the exit file of an earlier run cannot be taken for
  // the end of this one.
  ++starts_;
  return write_launch_script(root() / "harness", starts_, program(), program_log_path(root()));
}

void AppFixture::start() {
  if (pid_ > 0) fail("start(): the program already runs");
  // poll() holds a value once the driver's process has ended, in which case a new driver is
  // started before the launch.
  if (!driver_ || !driver_process_ || driver_process_->process().poll()) start_driver();
  const fs::path launcher = write_launcher();
  std::error_code ec;
  // Measured before the launch, so log() begins with this start's output. If the log holds 1200
  // bytes now, log() reads from byte 1200; before the first start there is no file and the offset
  // is 0.
  const auto size = fs::file_size(program_log_path(root()), ec);
  log_offset_ = ec ? 0 : size;
  try {
    session_.emplace(Session::start(
        *driver_, {.binary = launcher, .args = {"--automation"}, .script_timeout = options_.script_timeout}));
  } catch (const std::exception& e) {
    fail(std::string("the program did not start: ") + e.what());
  }
  try {
    const WaitOptions limit{.timeout = options_.start_timeout};
    // The driver starts the launcher, and the launcher the program, so the process is looked for
    // among all descendants. Any count other than one keeps the wait going, which leaves no doubt
    // about which process later gets the signals.
    const Json pids = wait_for(
        "the program's process below the driver",
        [&] { return Json(descendants_running(driver_process_->process().pid(), program())); },
        [](const Json& found) { return found.size() == 1; }, limit);
    // Stored before the wait for the page: if that wait fails, the destructor still knows which
    // process to kill.
    pid_ = pids[0].get<pid_t>();
    wait_for("the page's command channel", [&] { return session_->execute(kChannelReady); },
             [](const Json& ready) { return ready == true; }, limit);
  } catch (const std::exception& e) {
    fail(e.what());
  }
}

void AppFixture::kill() {
  if (pid_ <= 0) fail("kill(): the program does not run");
  ::kill(pid_, SIGKILL);
  // The exit is awaited before the session is ended, so the driver no longer finds a program whose
  // window it would ask to close.
  wait_program_exit("SIGKILL");
  end_session();
}

// Folders, environment and credentials stay as they are; only the process and its session are new.
// Fails, through kill(), when no program runs.
void AppFixture::restart() {
  kill();
  start();
}

// Returns the program's own exit status. If SIGUSR2 itself ended the process instead of being
// handled, the shell would record 140 (128 + 12).
int AppFixture::quit_like_tray() {
  if (pid_ <= 0) fail("quit_like_tray(): the program does not run");
  ::kill(pid_, SIGUSR2);
  wait_program_exit("SIGUSR2");
  end_session();
  return read_exit_code(root() / "harness", starts_).value_or(-1);
}

// Polls for the current launch's exit file every 20 ms. On a time-out pid_ keeps its value, so the
// destructor can still try SIGKILL; only a seen exit clears it.
void AppFixture::wait_program_exit(const char* how) {
  const auto deadline = std::chrono::steady_clock::now() + options_.exit_timeout;
  while (!read_exit_code(root() / "harness", starts_)) {
    if (std::chrono::steady_clock::now() >= deadline)
      fail(fmt::format("the program (pid {}) did not end within {} ms after {}", pid_, options_.exit_timeout.count(),
                       how));
    std::this_thread::sleep_for(20ms);
  }
  pid_ = -1;
}

void AppFixture::end_session() {
  if (!session_) return;
  try {
    // With the program gone the driver answers with an error; with it still there, it asks it
    // to close its window, which ours only hides.
    session_->end();
  } catch (const std::exception&) {
  }
  // Dropped even when the driver answered with an error, so session() reports a stopped program
  // instead of handing out a dead session.
  session_.reset();
}

// pid_ alone is not enough: a program that ended by itself leaves it set until wait_program_exit()
// runs.
bool AppFixture::running() const { return pid_ > 0 && process_alive(pid_); }

// Reads the NUL-separated entries the kernel keeps from the program's start, so later changes made
// inside the process need not show. The "=" in the prefix keeps LANG from matching LANGUAGE. A
// variable set to nothing gives "", an absent one gives nullopt.
std::optional<std::string> AppFixture::program_env(std::string_view name) const {
  if (pid_ <= 0) fail("program_env(): the program does not run");
  std::ifstream in(fmt::format("/proc/{}/environ", pid_), std::ios::binary);
  const std::string prefix = std::string(name) + "=";
  for (std::string entry; std::getline(in, entry, '\0');)
    if (entry.starts_with(prefix)) return entry.substr(prefix.size());
  return std::nullopt;
}

Session& AppFixture::session() {
  if (!session_) fail("session(): the program does not run");
  return *session_;
}

// Sends one command over the page's channel and blocks until its reply comes or the script
// time-out makes execute_async throw. A command the program refuses is no exception here: it comes
// back with ok false.
PageReply AppFixture::invoke(std::string_view cmd, const Json& args) {
  // The id ties the reply to this call in the script's map, so each call takes a new one. It must
  // also differ from the ids the page uses itself, as a reply with a pending id is kept from the
  // page.
  const Json answer = session().execute_async(kInvokeScript, Json::array({std::string(cmd), args, next_call_id_++}));
  if (!answer.is_array() || answer.size() != 2 || !answer[0].is_boolean() || !answer[1].is_string())
    fail(fmt::format("{}: the page's channel answered {}", cmd, answer.dump()));
  return PageReply{.ok = answer[0].get<bool>(), .text = answer[1].get<std::string>()};
}

std::string AppFixture::log() const { return slurp_from(program_log_path(root()), log_offset_); }

std::string AppFixture::full_log() const { return slurp_from(program_log_path(root()), 0); }

// Looks before it checks the time, so even a limit of zero gives one look. The log of the current
// start is reread whole each time, which also finds text that was written in two pieces.
bool AppFixture::wait_log(std::string_view text, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (log().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// Runs vel-invoke once, with `script` as its standard input and the program's own environment. The
// test fails on a non-zero exit or on any line that is not JSON, so callers only have to check the
// values.
std::vector<Json> AppFixture::run_invoke(const std::string& script) {
  static std::atomic<unsigned> n{0};
  const fs::path input = root() / "harness" / fmt::format("invoke-{}.in", n++);
  write_file(input, script);
  auto run = run_command({.program = VEL_APP_HARNESS_INVOKE, .env = env_, .cwd = home(), .stdin_path = input},
                         root() / "harness", 60s);
  if (!run) fail("vel-invoke did not start: " + run.error().display());
  if (!run->ok()) fail(fmt::format("vel-invoke failed with script:\n{}\n{}", script, fmt::streamed(*run)));
  std::vector<Json> lines;
  std::istringstream out(run->out);
  for (std::string line; std::getline(out, line);) {
    Json j = Json::parse(line, nullptr, false);
    if (j.is_discarded()) fail("vel-invoke printed a line that is not JSON: " + line);
    lines.push_back(std::move(j));
  }
  return lines;
}

// Signs in without the program running: one vel-invoke run starts the device flow, and later runs
// poll it until a token is there. Returns the token object.
Json AppFixture::sign_in() {
  if (!account_) fail("sign_in(): the fixture runs without the account service (AppOptions::account_service)");
  const auto started = run_invoke("start_device_flow\n");
  const Json* session = started.size() == 1 ? json::object_member(started[0], "value") : nullptr;
  const auto code = session ? json::string_member(*session, "device_code") : std::nullopt;
  if (!code) fail("start_device_flow through vel-invoke answered " + Json(started).dump());
  // Two commands in one run, so the token is read right after the poll that may have produced it.
  // Building the argument as Json takes care of escaping: code abc gives poll_device_flow
  // {"deviceCode":"abc"}.
  const std::string script = "poll_device_flow " + Json{{"deviceCode", *code}}.dump() + "\ncurrent_auth_token\n";
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    const auto lines = run_invoke(script);
    const Json* token = lines.size() == 2 ? json::member(lines[1], "value") : nullptr;
    if (token && token->is_object()) return *token;
    const Json* outcome = lines.empty() ? nullptr : json::object_member(lines[0], "value");
    const bool pending = outcome && json::string_member(*outcome, "status") == "pending";
    // Only "pending" is worth another round; any other status, or an answer of another shape,
    // fails at once instead of using up the 60 seconds.
    if (!pending || std::chrono::steady_clock::now() >= deadline)
      fail("the sign-in through vel-invoke did not complete: " + Json(lines).dump());
    std::this_thread::sleep_for(100ms);
  }
}

FakeAccountService& AppFixture::account() {
  if (!account_) fail("account(): the fixture runs without the account service (AppOptions::account_service)");
  return *account_;
}

RealGateway& AppFixture::gateway() {
  if (!gateway_) fail("gateway(): the fixture runs without the real gateway (AppOptions::real_gateway)");
  return *gateway_;
}

FakeModelService& AppFixture::model() {
  if (!model_) fail("model(): the fixture runs without the real gateway (AppOptions::real_gateway)");
  return *model_;
}

// Always throws, and callers rely on that: session(), for one, dereferences right after its check.
// It shows the log across all starts, because the cause may lie in an earlier run, and adds the
// driver's output only while there is a driver process.
void AppFixture::fail(const std::string& what) const {
  std::string text = what + "\n--- the program's log:\n" + last_bytes(full_log());
  if (driver_process_) text += "\n--- the driver's output:\n" + last_bytes(driver_process_->output(), 3000);
  throw std::runtime_error(text);
}

}  // namespace vel::testing
