/*
 * Starts, finds and stops the gateway's process. A start empties the log, launches the command
 * line detached and records its pid in gateway.pid; a stop follows that record first and then
 * whatever listens on the port, since either may be missing or out of date. A process is killed
 * only after is_gateway_process has accepted it. The functions block on files and child processes,
 * so coroutines must run them on a worker thread.
 */
#include "vel/gateway/process_control.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "vel/client/files.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/gateway/openclaw_cli.hpp"
#include "vel/gateway/openclaw_config.hpp"
#include "vel/gateway/state_dir.hpp"
#include "vel/platform/command_runner.hpp"
#include "vel/platform/process_table.hpp"

namespace vel::gateway {
namespace {

auto control_log() { return log::get("vel_core::install::native"); }

constexpr std::string_view kGatewayServiceUnit = "openclaw-gateway.service";

std::string exe_text(pid_t pid) {
  auto exe = platform::process_exe(pid);
  return exe ? exe->string() : std::string("?");
}

// The pid gateway.pid records, read strictly; none for a missing, unreadable or odd file.
std::optional<pid_t> recorded_pid(const std::filesystem::path& pid_file) {
  // With the error code passed in, a failed lookup reads as "no file" instead of throwing. Asking
  // for a regular file also keeps the open from hanging on a pipe.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(pid_file, ec)) return std::nullopt;
  std::ifstream in(pid_file, std::ios::binary);
  // A pid needs few digits, so at most 64 bytes are read, however large the file is.
  std::string text(64, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return platform::parse_pid_text(text);
}

}  // namespace

// True only when the configuration sets gateway.bind to something other than "loopback". A missing
// or null value counts as not chosen, while a value of another type, such as a number, counts as
// chosen.
bool gateway_bind_chosen(const std::optional<nlohmann::json>& config) {
  if (!config || !config->is_object()) return false;
  const auto gateway = config->find("gateway");
  if (gateway == config->end() || !gateway->is_object()) return false;
  const auto bind = gateway->find("bind");
  if (bind == gateway->end() || bind->is_null()) return false;
  return !(bind->is_string() && bind->get<std::string>() == "loopback");
}

// For port 8080 and no chosen bind this gives: gateway --port 8080 --bind loopback. With a chosen
// bind the last two are left out, so the command line does not contradict the configuration.
std::vector<std::string> gateway_arguments(std::uint16_t port, const std::optional<nlohmann::json>& config) {
  std::vector<std::string> args{"gateway", "--port", std::to_string(port)};
  if (!gateway_bind_chosen(config)) {
    args.emplace_back("--bind");
    args.emplace_back("loopback");
  }
  return args;
}

// Success means that the process was started, not that it listens yet; the caller has to wait for
// the port.
VoidResult spawn_local_gateway(const GatewaySpawn& spawn) {
  auto log_path = gateway_log_path();
  if (!log_path) return fail(std::move(log_path.error()));
  (void)create_private_dirs(log_path->parent_path());  // a failure shows at the open
  // The mode given here counts only when the file is created, hence the fchmod after it. O_CLOEXEC
  // keeps the descriptor out of unrelated programs started meanwhile.
  const int fd = ::open(log_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(CoreError::internal("create " + log_path->string() + ": " + os_error_text(errno)));
  (void)::fchmod(fd, 0600);  // also a log an older start left readable

  platform::ProgramCall call = openclaw_tool_call("openclaw", gateway_arguments(spawn.port, load_openclaw_config()));
  call.env = {{"OPENCLAW_NO_RESPAWN", "1"}, {"NO_COLOR", "1"}};
  call.env.emplace_back("OPENCLAW_DISABLE_BUNDLED_PLUGINS",
                        spawn.agent_memory ? std::nullopt : std::optional<std::string>("1"));
  if (auto state = openclaw_state_dir()) call.cwd = *state;
  auto pid = platform::start_detached(call, fd);
  ::close(fd);
  if (!pid) return fail(CoreError::internal("spawn gateway: " + pid.error().text));
  control_log()->info("local gateway started pid={} port={} agent_memory={}", *pid, spawn.port, spawn.agent_memory);

  auto pid_path = gateway_pid_path();
  if (!pid_path) return fail(std::move(pid_path.error()));
  // A failed write is only logged: the gateway already runs, and a later stop can still find it by
  // its port.
  if (auto written = write_file_atomic(*pid_path, std::to_string(*pid)); !written)
    control_log()->warn("gateway.pid not written error={}", written.error().display());
  return {};
}

// Three outcomes: no value when no listener is found, the pid when it is a gateway, and an error
// naming the program otherwise.
Result<std::optional<pid_t>> gateway_listener(std::uint16_t port) {
  const auto pid = platform::listener_pid(port, gateway_bind_chosen(load_openclaw_config()));
  if (!pid || platform::is_gateway_process(*pid)) return pid;
  return fail(CoreError::internal("port " + std::to_string(port) + " is taken by another program (pid " +
                                  std::to_string(*pid) + ", " + exe_text(*pid) + ")"));
}

// Foreign processes are left running and the result is still success, so a caller that needs the
// port free must check it again afterwards.
VoidResult stop_local_gateway_processes(std::uint16_t port) {
  auto pid_path = gateway_pid_path();
  if (!pid_path) return fail(std::move(pid_path.error()));

  const std::optional<pid_t> recorded = recorded_pid(*pid_path);
  // The system may have given a recorded pid to another program since, so a running process alone
  // proves nothing.
  if (recorded && platform::process_running(*recorded)) {
    if (platform::is_gateway_process(*recorded)) {
      platform::kill_process_tree(*recorded);
    } else {
      control_log()->warn("stale gateway.pid points at a foreign process; not killing pid={} image={}", *recorded,
                          exe_text(*recorded));
    }
  }

  const auto listener = platform::listener_pid(port, gateway_bind_chosen(load_openclaw_config()));
  // Catches a gateway that gateway.pid does not name. The comparison skips the process already
  // dealt with above; with no recorded pid, any listener passes it.
  if (listener && listener != recorded) {
    if (platform::is_gateway_process(*listener)) {
      platform::kill_process_tree(*listener);
    } else {
      control_log()->warn("a foreign process listens on the gateway's port; not killing pid={} image={} port={}",
                          *listener, exe_text(*listener), port);
    }
  }

  // Removed even when a foreign process was spared, as the record is stale either way; a file
  // already gone is no error.
  std::error_code ec;
  std::filesystem::remove(*pid_path, ec);

  // The gateway's own user service, should the user have installed it; no user bus, no unit or
  // no systemctl are all fine.
  (void)platform::run_program(platform::ProgramCall{.argv = {"systemctl", "--user", "stop", std::string(kGatewayServiceUnit)},
                                                    .time_limit = std::chrono::seconds(10)});
  return {};
}

// Disabling also keeps the unit from coming back at the next login, which a plain stop does not.
// The outcome is ignored, as the unit may not exist.
void remove_gateway_user_service() {
  (void)platform::run_program(
      platform::ProgramCall{.argv = {"systemctl", "--user", "disable", "--now", std::string(kGatewayServiceUnit)},
                            .time_limit = std::chrono::seconds(10)});
}

}  // namespace vel::gateway
