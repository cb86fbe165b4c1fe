#pragma once

// Starting and stopping the local gateway process. A start runs `openclaw gateway --port <port>`
// detached, with its console output in gateway.log and its process id and start time in
// gateway.pid; a stop ends the recorded process, a gateway of this account still listening on
// the port and the gateway's own user service. Only our gateway is ever killed: a process that
// is not one (a reused pid, another program or another account on the port) is logged and left
// alone. Both block briefly (files, a fork, systemctl):
// call them on the blocking pool, and under the gateway-control lock (gateway/process/lifecycle.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include "vel/client/error.hpp"
#include "vel/gateway/process/local_port.hpp"

namespace vel::gateway {

// True when the user chose where the gateway listens (gateway.bind other than "loopback");
// then the gateway is left to bind as it is told and any listener on the port counts as it.
bool gateway_bind_chosen(const std::optional<nlohmann::json>& config);

// The CLI's arguments after `openclaw`: gateway --port <port>, and --bind loopback unless the
// user chose the bind (without it the gateway may listen on every address, or only on those).
std::vector<std::string> gateway_arguments(std::uint16_t port, const std::optional<nlohmann::json>& config);

// What gateway.pid holds: "<pid> <start time>", the start time as platform::process_start_time
// reads it. A file of an older version holds the bare pid.
struct GatewayPidRecord {
  pid_t pid = 0;
  std::optional<std::uint64_t> start_time;  // none: a bare pid
  bool operator==(const GatewayPidRecord&) const = default;
};
std::string gateway_pid_record_text(const GatewayPidRecord& record);
// Strict, as platform::parse_pid_text: none for anything but one of the two forms.
std::optional<GatewayPidRecord> parse_gateway_pid_record(std::string_view text);

struct GatewaySpawn {
  std::uint16_t port = kLocalGatewayPort;
  bool agent_memory = false;  // off: every bundled plugin is switched off for this run
};

// Starts the gateway and records its pid; does not wait for the port. Its temporary files go
// to the state folder's private temp folder (private_temp_dir, its TMPDIR). What it recorded
// in gateway.pid is returned. Errors (Internal): the state folder's, the temp folder's,
// "create <log path>: <error>", "spawn gateway: <error>".
Result<GatewayPidRecord> spawn_local_gateway(const GatewaySpawn& spawn);

// True while the process a record names runs (an ended one not yet collected does not), and
// it is the same process: the start time matches, when the record has one.
bool gateway_process_alive(const GatewayPidRecord& record);

// The gateway process behind the port, when it is one of ours (port_holder.hpp): none when
// the port is free. Anything else is the error port_refusal_text gives, such as "port <port>
// is taken by another program (pid <n>, <exe>)".
Result<std::optional<pid_t>> gateway_listener(std::uint16_t port = kLocalGatewayPort);

// The start time of the recorded process when it is still our gateway on `port`: it runs, it
// started when the record says (a record without a start time takes any), and it is a gateway
// process for that port (platform::is_gateway_process). None when it is gone, when its pid now
// names a later process, or when it is some other program.
std::optional<std::uint64_t> recorded_gateway_start(const GatewayPidRecord& record, std::uint16_t port);

// Best effort; fails only when the state folder cannot be found.
VoidResult stop_local_gateway_processes(std::uint16_t port = kLocalGatewayPort);

// Stops and disables the gateway's own user service (openclaw-gateway.service), should the user
// have installed it: the program runs the local gateway itself. Nothing to do is fine.
void remove_gateway_user_service();

}  // namespace vel::gateway
