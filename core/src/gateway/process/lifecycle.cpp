#include "vel/gateway/process/lifecycle.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "vel/async/blocking.hpp"
#include "vel/async/timeout.hpp"
#include "vel/client/files.hpp"
#include "vel/client/log.hpp"
#include "vel/gateway/cli/openclaw_cli.hpp"
#include "vel/gateway/config/plugin_load_paths.hpp"
#include "vel/gateway/config/state_dir.hpp"
#include "vel/gateway/install/node_install.hpp"
#include "vel/gateway/process/gateway_lock.hpp"
#include "vel/gateway/process/gateway_process.hpp"

namespace vel::gateway {

namespace asio = boost::asio;

namespace {

auto start_stop_log() { return log::get("vel_core::install::native"); }

// Installs and upgrades that hold the gateway-control lock or wait for it.
std::atomic<int> installs_under_way{0};

// Counts an install from before it asks for the lock until it has released it: a connect that
// finds none under way can only come before any install in the lock's queue.
class InstallUnderWay {
 public:
  InstallUnderWay() { installs_under_way.fetch_add(1); }
  ~InstallUnderWay() { installs_under_way.fetch_sub(1); }
  InstallUnderWay(const InstallUnderWay&) = delete;
  InstallUnderWay& operator=(const InstallUnderWay&) = delete;
};

// The gateway-control lock for a start, stop or restart. A start from the connect path does
// not queue behind an install and waits behind anything else at most o.connect_lock_wait.
asio::awaitable<Result<async::MutexGuard>> take_control(const GatewayLaunch& launch, const GatewayControlOptions& o) {
  if (!launch.connecting) co_return co_await gateway_control_lock().lock();
  if (local_gateway_install_running()) co_return fail(gateway_installing_error());
  auto lock = gateway_control_lock().lock();
  auto taken = co_await async::with_timeout(std::move(lock), o.connect_lock_wait);
  if (taken) co_return std::move(*taken);
  if (local_gateway_install_running()) co_return fail(gateway_installing_error());
  co_return fail(CoreError::internal(std::string(kGatewayControlBusyText)));
}

// The probe found the port open. The gateway behind it, or the error that another program holds
// the port (it is never stopped).
asio::awaitable<VoidResult> listener_is_gateway(std::uint16_t port) {
  auto task = [port]() -> VoidResult {
    auto listener = gateway_listener(port);
    if (!listener) return fail(std::move(listener.error()));
    return {};
  };
  co_return co_await async::spawn_blocking(std::move(task));
}

// The mark of a gateway the user stopped (gateway/process/lifecycle.hpp), beside gateway.pid.
constexpr std::string_view kOffMarkName = "gateway.off";

Result<std::filesystem::path> off_mark_path() {
  auto state = openclaw_state_dir();
  if (!state) return fail(std::move(state.error()));
  return *state / kOffMarkName;
}

VoidResult set_off_mark() {
  auto path = off_mark_path();
  if (!path) return fail(std::move(path.error()));
  return write_file_atomic(*path, "stopped by the user\n");
}

VoidResult lift_off_mark() {
  auto path = off_mark_path();
  if (!path) return fail(std::move(path.error()));
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  if (ec) return fail(CoreError::internal("remove " + path->string() + ": " + os_error_text(ec)));
  return {};
}

// Whether the mark is there; a state folder that cannot be found has none.
Result<bool> off_mark_set() {
  auto path = off_mark_path();
  std::error_code ec;
  return path && std::filesystem::exists(*path, ec);
}

// Whether a start may go ahead, under the lock: the upkeep's is refused while the user keeps
// the gateway stopped, the user's lifts that.
asio::awaitable<VoidResult> admit(const GatewayLaunch& launch) {
  if (launch.by == LaunchBy::upkeep) {
    auto off = co_await async::spawn_blocking(&off_mark_set);
    if (off.value_or(false)) {
      start_stop_log()->info("local gateway stopped by the user; not starting it");
      co_return fail(CoreError::internal(std::string(kLocalGatewayOffText)));
    }
    co_return VoidResult{};
  }
  // A mark that stays only keeps the upkeep from starting the gateway later: not worth
  // failing the user's start for.
  if (auto lifted = co_await async::spawn_blocking(&lift_off_mark); !lifted)
    start_stop_log()->warn("stop mark of the local gateway not removed error={}", lifted.error().display());
  co_return VoidResult{};
}

asio::awaitable<VoidResult> stop_locked(std::uint16_t port) {
  auto task = [port] { return stop_local_gateway_processes(port); };  // (runs systemctl)
  co_return co_await async::spawn_blocking(std::move(task), async::program_pool());
}

asio::awaitable<VoidResult> ensure_locked(GatewayLaunch launch, const GatewayControlOptions& o) {
  if (co_await tcp_port_open(o.port) && co_await http_probe(o.port, o.timings.probe_step))
    co_return co_await listener_is_gateway(o.port);
  if (co_await tcp_port_open(o.port)) {
    // Listening but silent: respawned at most once a minute.
    if (!o.cooldown->try_begin(std::chrono::steady_clock::now()))
      co_return fail(CoreError::internal(std::string(kRespawnCoolingDownText)));
    start_stop_log()->warn("local gateway listens but does not answer; respawning port={}", o.port);
  }
  if (auto stopped = co_await stop_locked(o.port); !stopped) co_return stopped;
  co_await wait_port_closed(o.port, o.timings);
  // Whatever still listens was not ours to stop: starting beside it would fail.
  if (co_await tcp_port_open(o.port)) {
    if (auto ours = co_await listener_is_gateway(o.port); !ours) co_return ours;
  }
  auto spawn = [port = o.port, memory = launch.agent_memory] {
    keep_plugin_load_paths_true();
    return spawn_local_gateway(GatewaySpawn{.port = port, .agent_memory = memory});
  };
  auto started = co_await async::spawn_blocking(std::move(spawn), async::program_pool());
  if (!started) co_return fail(std::move(started.error()));
  co_return co_await wait_port_open(o.port, o.timings, *started);
}

}  // namespace

bool local_gateway_kept_off() { return off_mark_set().value_or(false); }

async::AsyncMutex& gateway_control_lock() {
  static async::AsyncMutex lock;
  return lock;
}

bool local_gateway_install_running() { return installs_under_way.load() > 0; }

CoreError gateway_installing_error() { return CoreError::internal(std::string(kGatewayInstallingText)); }

asio::awaitable<VoidResult> ensure_local_gateway_running(GatewayLaunch launch, GatewayControlOptions options) {
  auto guard = co_await take_control(launch, options);
  if (!guard) co_return fail(std::move(guard.error()));
  auto file_lock = co_await lock_gateway_file(options.file_lock_wait);
  if (!file_lock) co_return fail(std::move(file_lock.error()));
  if (auto admitted = co_await admit(launch); !admitted) co_return admitted;
  co_return co_await ensure_locked(launch, options);
}

asio::awaitable<VoidResult> restart_local_gateway(GatewayLaunch launch, GatewayControlOptions options) {
  auto guard = co_await take_control(launch, options);
  if (!guard) co_return fail(std::move(guard.error()));
  auto file_lock = co_await lock_gateway_file(options.file_lock_wait);
  if (!file_lock) co_return fail(std::move(file_lock.error()));
  // Before anything is stopped: a gateway we could not start again stays as it is.
  if (!co_await gateway::openclaw_installed()) {
    start_stop_log()->warn("restart refused: the gateway's command line cannot be run; the gateway keeps running port={}",
                        options.port);
    co_return fail(CoreError::internal(std::string(kRestartWaitsForUserText)));
  }
  if (auto admitted = co_await admit(launch); !admitted) co_return admitted;
  if (auto stopped = co_await stop_locked(options.port); !stopped) co_return stopped;
  co_await wait_port_closed(options.port, options.timings);
  co_return co_await ensure_locked(launch, options);
}

asio::awaitable<VoidResult> stop_local_gateway(GatewayControlOptions options) {
  auto guard = co_await gateway_control_lock().lock();
  auto file_lock = co_await lock_gateway_file(options.file_lock_wait);
  if (!file_lock) co_return fail(std::move(file_lock.error()));
  // Marked first: from here on nothing of the upkeep's starts it again, even if the stop fails.
  if (auto marked = co_await async::spawn_blocking(&set_off_mark); !marked) co_return marked;
  if (auto stopped = co_await stop_locked(options.port); !stopped) co_return stopped;
  // Done once the gateway has let go of its port (a status read straight after then says stopped).
  co_await wait_port_closed(options.port, options.timings);
  co_return VoidResult{};
}

asio::awaitable<VoidResult> install_openclaw_unless_present(std::string version, NodeInstallOptions options) {
  const InstallUnderWay install;
  auto guard = co_await gateway_control_lock().lock();
  auto file_lock = co_await lock_gateway_file(GatewayControlOptions{}.file_lock_wait);
  if (!file_lock) co_return fail(std::move(file_lock.error()));
  if (co_await gateway::openclaw_installed()) co_return VoidResult{};
  start_stop_log()->info("installing the gateway's command line version={}", version);
  co_return co_await ensure_openclaw_install(std::move(version), options);
}

asio::awaitable<VoidResult> reinstall_local_gateway(std::string version, GatewayLaunch launch, GatewayControlOptions options) {
  const InstallUnderWay install;
  auto guard = co_await gateway_control_lock().lock();
  auto file_lock = co_await lock_gateway_file(options.file_lock_wait);
  if (!file_lock) co_return fail(std::move(file_lock.error()));
  if (auto admitted = co_await admit(launch); !admitted) co_return admitted;
  if (auto stopped = co_await stop_locked(options.port); !stopped) co_return stopped;
  co_await wait_port_closed(options.port, options.timings);
  start_stop_log()->info("replacing the gateway's command line version={}", version);
  if (auto installed = co_await ensure_openclaw_install(std::move(version)); !installed) co_return installed;
  co_return co_await ensure_locked(launch, options);
}

}  // namespace vel::gateway
