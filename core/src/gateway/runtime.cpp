/*
 * Serialises every start, stop, restart and installation of the local gateway. Each public
 * operation takes the in-process control lock, then the lock file, and holds both until it
 * returns; the helpers ending in _locked rely on that and take neither. Blocking work goes to
 * worker pools, with the port polled between the steps. A counter of installs lets a connecting
 * client give up early instead of queueing behind a long one.
 */
#include "vel/gateway/runtime.hpp"

#include <atomic>
#include <chrono>

#include "vel/async/blocking.hpp"
#include "vel/async/timeout.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/gateway/gateway_lock.hpp"
#include "vel/gateway/local_runtime.hpp"
#include "vel/gateway/node_runtime.hpp"
#include "vel/gateway/openclaw_cli.hpp"
#include "vel/gateway/process_control.hpp"

namespace vel::gateway {

namespace asio = boost::asio;

namespace {

auto runtime_log() { return log::get("vel_core::install::native"); }

// Installs and upgrades that hold the gateway-control lock or wait for it.
std::atomic<int> installs_under_way{0};

// Counts an install from before it asks for the lock until it has released it: a connect that
// finds none under way can only come before any install in the lock's queue.
class InstallUnderWay {
 public:
  // A count and not a flag: one install can hold the lock while a second waits, and the first to
  // finish must not hide the other.
  InstallUnderWay() { installs_under_way.fetch_add(1); }
  ~InstallUnderWay() { installs_under_way.fetch_sub(1); }
  InstallUnderWay(const InstallUnderWay&) = delete;
  InstallUnderWay& operator=(const InstallUnderWay&) = delete;
};

// The gateway-control lock for a start, stop or restart. A start from the connect path does
// not queue behind an install and waits behind anything else at most o.connect_lock_wait.
asio::awaitable<Result<async::MutexGuard>> take_control(const GatewayLaunch& launch, const LocalRuntimeOptions& o) {
  // Starts that do not come from a connect wait for as long as it takes.
  if (!launch.connecting) co_return co_await gateway_control_lock().lock();
  if (local_gateway_install_running()) co_return fail(gateway_installing_error());
  auto lock = gateway_control_lock().lock();
  auto taken = co_await async::with_timeout(std::move(lock), o.connect_lock_wait);
  if (taken) co_return std::move(*taken);
  // Asked again because an install may have joined the queue during the wait; the user then reads
  // that one is under way, not just that the gateway is busy.
  if (local_gateway_install_running()) co_return fail(gateway_installing_error());
  co_return fail(CoreError::internal(std::string(kGatewayControlBusyText)));
}

// The probe found the port open. The gateway behind it, or the error that another program holds
// the port (it is never stopped).
asio::awaitable<VoidResult> listener_is_gateway(std::uint16_t port) {
  // Finding no listener passes as success: the port may have closed since the probe, or its owner
  // may not be visible.
  auto task = [port]() -> VoidResult {
    auto listener = gateway_listener(port);
    if (!listener) return fail(std::move(listener.error()));
    return {};
  };
  co_return co_await async::spawn_blocking(std::move(task));
}

asio::awaitable<VoidResult> stop_locked(std::uint16_t port) {
  auto task = [port] { return stop_local_gateway_processes(port); };  // (runs systemctl)
  co_return co_await async::spawn_blocking(std::move(task), async::program_pool());
}

// Needs both locks held. A gateway that answers is left alone; otherwise the old one is stopped,
// its port awaited and a new one started. It calls the unlocked helpers because the public
// functions would ask for the control lock again.
asio::awaitable<VoidResult> ensure_locked(GatewayLaunch launch, const LocalRuntimeOptions& o) {
  // The cheap connect comes first, so a closed port costs no HTTP wait. An answer alone is not
  // enough, as another program may speak HTTP there too.
  if (co_await tcp_port_open(o.port) && co_await http_probe(o.port, o.timings.probe_step))
    co_return co_await listener_is_gateway(o.port);
  // A closed port skips the cooldown: only a silent listener is limited in how often it is
  // replaced.
  if (co_await tcp_port_open(o.port)) {
    // Listening but silent: respawned at most once a minute.
    if (!o.cooldown->try_begin(std::chrono::steady_clock::now()))
      co_return fail(CoreError::internal(std::string(kRespawnCoolingDownText)));
    runtime_log()->warn("local gateway listens but does not answer; respawning port={}", o.port);
  }
  // Runs even when the port is closed, since a recorded gateway can be alive without listening and
  // would otherwise run beside the new one.
  if (auto stopped = co_await stop_locked(o.port); !stopped) co_return stopped;
  // A stopped gateway may take a moment to release its socket, and the new one needs the same
  // port.
  co_await wait_port_closed(o.port, o.timings);
  // Whatever still listens was not ours to stop: starting beside it would fail.
  if (co_await tcp_port_open(o.port)) {
    if (auto ours = co_await listener_is_gateway(o.port); !ours) co_return ours;
  }
  auto spawn = [port = o.port, memory = launch.agent_memory] {
    return spawn_local_gateway(GatewaySpawn{.port = port, .agent_memory = memory});
  };
  if (auto started = co_await async::spawn_blocking(std::move(spawn), async::program_pool()); !started)
    co_return started;
  // The spawn returns before the gateway listens, so the result of the whole start is whether the
  // port opens in time.
  co_return co_await wait_port_open(o.port, o.timings);
}

// The command line's output as one text: stdout, then stderr.
std::string both_streams(const platform::CommandOutput& out) { return utf8_lossy(out.out) + utf8_lossy(out.err); }

// Hands the interface's calls to the free functions with their default options. The gateway::
// prefix matters: without it the name would find the member itself.
class NativeRuntime final : public LocalGatewayRuntime {
 public:
  asio::awaitable<bool> openclaw_installed() override { co_return co_await gateway::openclaw_installed(); }
  asio::awaitable<VoidResult> restart_local_gateway(GatewayLaunch launch) override {
    co_return co_await gateway::restart_local_gateway(launch);
  }
  asio::awaitable<VoidResult> ensure_local_gateway_running(GatewayLaunch launch) override {
    co_return co_await gateway::ensure_local_gateway_running(launch);
  }
  asio::awaitable<std::string> safe_restart_help_text() override {
    std::vector<std::string> args{"gateway", "restart", "--help"};
    auto out = co_await run_openclaw(std::move(args));
    // A command that could not be run gives an empty text, not an error.
    co_return out ? both_streams(*out) : std::string();
  }
  asio::awaitable<std::optional<SafeRestartResponse>> request_safe_restart() override {
    std::vector<std::string> args{"gateway", "restart", "--safe", "--json"};
    auto out = co_await run_openclaw(std::move(args), kCliStepLimit);
    if (!out) co_return std::nullopt;
    co_return parse_safe_restart_response(both_streams(*out));
  }
};

}  // namespace

// One lock for the whole process, created at first use. It does not reach other processes, which
// is what the lock file is for.
async::AsyncMutex& gateway_control_lock() {
  static async::AsyncMutex lock;
  return lock;
}

bool local_gateway_install_running() { return installs_under_way.load() > 0; }

CoreError gateway_installing_error() { return CoreError::internal(std::string(kGatewayInstallingText)); }

// The control lock comes before the file lock here and in the other operations; reversing the
// order in one of them could leave two waiting for each other.
asio::awaitable<VoidResult> ensure_local_gateway_running(GatewayLaunch launch, LocalRuntimeOptions options) {
  auto guard = co_await take_control(launch, options);
  if (!guard) co_return fail(std::move(guard.error()));
  auto file_lock = co_await lock_gateway_file(options.file_lock_wait);
  if (!file_lock) co_return fail(std::move(file_lock.error()));
  co_return co_await ensure_locked(launch, options);
}

asio::awaitable<VoidResult> restart_local_gateway(GatewayLaunch launch, LocalRuntimeOptions options) {
  auto guard = co_await take_control(launch, options);
  if (!guard) co_return fail(std::move(guard.error()));
  auto file_lock = co_await lock_gateway_file(options.file_lock_wait);
  if (!file_lock) co_return fail(std::move(file_lock.error()));
  if (auto stopped = co_await stop_locked(options.port); !stopped) co_return stopped;
  co_await wait_port_closed(options.port, options.timings);
  // With the port closed by now, this goes straight to a new start, without the cooldown for
  // silent listeners.
  co_return co_await ensure_locked(launch, options);
}

// Takes the lock directly, so unlike a connect it waits for a running install to end.
asio::awaitable<VoidResult> stop_local_gateway(LocalRuntimeOptions options) {
  auto guard = co_await gateway_control_lock().lock();
  auto file_lock = co_await lock_gateway_file(options.file_lock_wait);
  if (!file_lock) co_return fail(std::move(file_lock.error()));
  co_return co_await stop_locked(options.port);
}

asio::awaitable<VoidResult> install_openclaw_unless_present(std::string version, NodeRuntimeOptions options) {
  // Declared before the guards and therefore destroyed after them: the install still counts while
  // the locks are being released.
  const InstallUnderWay install;
  auto guard = co_await gateway_control_lock().lock();
  auto file_lock = co_await lock_gateway_file(LocalRuntimeOptions{}.file_lock_wait);
  if (!file_lock) co_return fail(std::move(file_lock.error()));
  // Asked only under the locks: an install that finished while this one waited makes it a no-op.
  if (co_await gateway::openclaw_installed()) co_return VoidResult{};
  runtime_log()->info("installing the gateway's command line version={}", version);
  co_return co_await ensure_openclaw_runtime(std::move(version), options);
}

asio::awaitable<VoidResult> reinstall_local_gateway(std::string version, GatewayLaunch launch, LocalRuntimeOptions options) {
  const InstallUnderWay install;
  auto guard = co_await gateway_control_lock().lock();
  auto file_lock = co_await lock_gateway_file(options.file_lock_wait);
  if (!file_lock) co_return fail(std::move(file_lock.error()));
  // The gateway must be down before its files are replaced beneath it. If the installation then
  // fails, its error is returned before any start is tried.
  if (auto stopped = co_await stop_locked(options.port); !stopped) co_return stopped;
  co_await wait_port_closed(options.port, options.timings);
  runtime_log()->info("replacing the gateway's command line version={}", version);
  if (auto installed = co_await ensure_openclaw_runtime(std::move(version)); !installed) co_return installed;
  co_return co_await ensure_locked(launch, options);
}

std::shared_ptr<LocalGatewayRuntime> default_local_gateway_runtime() { return std::make_shared<NativeRuntime>(); }

}  // namespace vel::gateway
