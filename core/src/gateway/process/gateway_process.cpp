/*
 * Starts the local gateway as a detached process, recognises it again later and stops it. A start
 * records the pid and the process's start time in gateway.pid, and a stop reads them back. Pids
 * get reused, so a process is killed only after its start time was read and is_gateway_process
 * accepted it for the port; one that fails the checks is logged and left running. The calls block
 * on files and programs, and nothing here takes a lock, so the caller has to keep starts and stops
 * from overlapping.
 */
#include "vel/gateway/process/gateway_process.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "vel/client/files.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/gateway/cli/openclaw_cli.hpp"
#include "vel/gateway/config/openclaw_config.hpp"
#include "vel/gateway/config/state_dir.hpp"
#include "vel/gateway/process/port_holder.hpp"
#include "vel/platform/process_table.hpp"
#include "vel/platform/program_runner.hpp"

namespace vel::gateway {
namespace {

auto control_log() { return log::get("vel_core::install::native"); }

constexpr std::string_view kGatewayServiceUnit = "openclaw-gateway.service";

std::string exe_text(pid_t pid) {
  auto exe = platform::process_exe(pid);
  return exe ? exe->string() : std::string("?");
}

// What gateway.pid records, read strictly; none for a missing, unreadable or odd file.
std::optional<GatewayPidRecord> recorded_pid(const std::filesystem::path& pid_file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(pid_file, ec)) return std::nullopt;
  std::ifstream in(pid_file, std::ios::binary);
  // Room to spare: a pid, a space and a 64-bit number take at most 31 characters. A failed open
  // leaves the count at 0, and the empty text parses to no record.
  std::string text(64, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return parse_gateway_pid_record(text);
}

}  // namespace

bool gateway_bind_chosen(const std::optional<nlohmann::json>& config) {
  if (!config || !config->is_object()) return false;
  const auto gateway = config->find("gateway");
  if (gateway == config->end() || !gateway->is_object()) return false;
  const auto bind = gateway->find("bind");
  if (bind == gateway->end() || bind->is_null()) return false;
  // Any other value counts as chosen, even one that is not a string.
  return !(bind->is_string() && bind->get<std::string>() == "loopback");
}

std::vector<std::string> gateway_arguments(std::uint16_t port, const std::optional<nlohmann::json>& config) {
  std::vector<std::string> args{"gateway", "--port", std::to_string(port)};
  // With port 4000 and no bind configured the result is gateway --port 4000 --bind loopback; a
  // configured bind other than loopback drops the last two and leaves the choice to the
  // configuration.
  if (!gateway_bind_chosen(config)) {
    args.emplace_back("--bind");
    args.emplace_back("loopback");
  }
  return args;
}

Result<GatewayPidRecord> spawn_local_gateway(const GatewaySpawn& spawn) {
  auto log_path = gateway_log_path();
  if (!log_path) return fail(std::move(log_path.error()));
  auto temp = private_temp_dir();
  if (!temp) return fail(std::move(temp.error()));
  (void)create_private_dirs(log_path->parent_path());  // a failure shows at the open
  // Truncated, so the log starts empty and an old failure in it is not read as the reason for a
  // new one.
  const int fd = ::open(log_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(CoreError::internal("create " + log_path->string() + ": " + os_error_text(errno)));
  (void)::fchmod(fd, 0600);  // also a log an older start left readable

  platform::ProgramCall call = openclaw_tool_call("openclaw", gateway_arguments(spawn.port, load_openclaw_config()));
  call.env = {{"OPENCLAW_NO_RESPAWN", "1"}, {"NO_COLOR", "1"}, {"TMPDIR", temp->string()}};
  call.env.emplace_back(std::string(kDisableBundledPluginsEnv),
                        spawn.agent_memory ? std::nullopt : std::optional<std::string>("1"));
  if (auto state = openclaw_state_dir()) call.cwd = *state;
  auto pid = platform::start_detached(call, fd);
  ::close(fd);
  if (!pid) return fail(CoreError::internal("spawn gateway: " + pid.error().text));
  control_log()->info("local gateway started pid={} port={} agent_memory={}", *pid, spawn.port, spawn.agent_memory);

  const GatewayPidRecord record{*pid, platform::process_start_time(*pid)};
  auto pid_path = gateway_pid_path();
  if (!pid_path) return fail(std::move(pid_path.error()));
  // Just a warning, as the gateway was already started: the caller still gets the record, and a
  // stop can find the process by its listening port.
  if (auto written = write_file_atomic(*pid_path, gateway_pid_record_text(record)); !written)
    control_log()->warn("gateway.pid not written error={}", written.error().display());
  return record;
}

bool gateway_process_alive(const GatewayPidRecord& record) {
  if (!platform::process_running(record.pid)) return false;
  // A different start time means the pid now belongs to another process. A record without one can
  // be checked by pid alone.
  return !record.start_time || platform::process_start_time(record.pid) == record.start_time;
}

Result<std::optional<pid_t>> gateway_listener(std::uint16_t port) {
  const PortState state = local_port_state(port);
  if (auto refused = port_refusal_text(port, state)) return fail(CoreError::internal(std::move(*refused)));
  return state.pid;
}

std::string gateway_pid_record_text(const GatewayPidRecord& record) {
  std::string text = std::to_string(record.pid);
  if (record.start_time) text += " " + std::to_string(*record.start_time);
  return text;
}

std::optional<GatewayPidRecord> parse_gateway_pid_record(std::string_view text) {
  constexpr std::string_view blank = " \t\r\n";
  const auto first = text.find_first_not_of(blank);
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(blank) - first + 1);
  const auto space = text.find(' ');
  const auto pid = platform::parse_pid_text(text.substr(0, space));
  if (!pid) return std::nullopt;
  if (space == std::string_view::npos) return GatewayPidRecord{*pid, std::nullopt};
  const std::string_view start = text.substr(space + 1);  // digits only: no sign, no blank
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(start.data(), start.data() + start.size(), value);
  // Trailing characters or overflow reject the whole record, pid included, rather than fall back
  // to the weaker pid-only form: "4242 987654" with a final newline parses, "4242 98x" does not.
  if (ec != std::errc() || end != start.data() + start.size()) return std::nullopt;
  return GatewayPidRecord{*pid, value};
}

std::optional<std::uint64_t> recorded_gateway_start(const GatewayPidRecord& record, std::uint16_t port) {
  // The start time read now is what gets returned, so the caller has one to kill by even when the
  // record holds none.
  const auto started = platform::process_start_time(record.pid);
  if (!started || !platform::process_running(record.pid)) return std::nullopt;
  if (record.start_time && *record.start_time != *started) return std::nullopt;
  if (!platform::is_gateway_process(record.pid, port)) return std::nullopt;
  return started;  // the kill checks it once more, so a pid reused meanwhile is spared too
}

VoidResult stop_local_gateway_processes(std::uint16_t port) {
  auto pid_path = gateway_pid_path();
  if (!pid_path) return fail(std::move(pid_path.error()));

  const std::optional<GatewayPidRecord> recorded = recorded_pid(*pid_path);
  if (recorded && platform::process_running(recorded->pid)) {
    if (const auto started = recorded_gateway_start(*recorded, port)) {
      platform::kill_process_tree(recorded->pid, *started);
    } else {
      control_log()->warn("stale gateway.pid points at a foreign process; not killing pid={} image={}", recorded->pid,
                          exe_text(recorded->pid));
    }
  }

  // The one listener_pid names; only a gateway of this account is ours to stop.
  const auto listener =
      platform::first_listener(platform::port_listeners(port), gateway_bind_chosen(load_openclaw_config()));
  // The recorded pid was dealt with above, killed or refused, so it is not judged twice. This
  // branch catches a gateway that gateway.pid does not name.
  if (listener && (!recorded || listener->pid != recorded->pid)) {
    const pid_t pid = *listener->pid;
    const auto started = platform::process_start_time(pid);
    // Both the socket and the process must belong to this account; an unknown process owner
    // compares unequal and so counts as foreign.
    const bool ours = listener->socket.uid == ::geteuid() && listener->process_uid == ::geteuid();
    if (ours && started && platform::is_gateway_process(pid, port)) {
      platform::kill_process_tree(pid, *started);
    } else {
      control_log()->warn("a foreign process listens on the gateway's port; not killing pid={} image={} port={} uid={}",
                          pid, exe_text(pid), port, listener->process_uid.value_or(listener->socket.uid));
    }
  }

  std::error_code ec;
  std::filesystem::remove(*pid_path, ec);

  // The gateway's own user service, should the user have installed it; no user bus, no unit or
  // no systemctl are all fine.
  (void)platform::run_program(platform::ProgramCall{.argv = {"systemctl", "--user", "stop", std::string(kGatewayServiceUnit)},
                                                    .time_limit = std::chrono::seconds(10)});
  // Success even when a foreign process was left listening, so a caller has to look at the port
  // again before starting a gateway on it.
  return {};
}

// Disabling keeps the unit from coming up at the next login, and --now stops it as well. The
// outcome is ignored, and the call may block for about ten seconds.
void remove_gateway_user_service() {
  (void)platform::run_program(
      platform::ProgramCall{.argv = {"systemctl", "--user", "disable", "--now", std::string(kGatewayServiceUnit)},
                            .time_limit = std::chrono::seconds(10)});
}

}  // namespace vel::gateway
