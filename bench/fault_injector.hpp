#pragma once

// The faults of the fault run, one at a time. Each touches only what the run itself started:
// the gateway listening on the local port (started by the program under test), the program's
// own sockets to it, and the small file system that holds the program's data folder.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vel::bench {

enum class FaultKind {
  gateway_killed,     // SIGKILL to the gateway; the program's connect brings it back
  gateway_restarted,  // gateway_restart through the program
  connection_reset,   // a TCP reset of the program's live sockets to the gateway (ss -K)
  program_killed,     // SIGKILL to the program in a send, a streaming reply or a sync; started again
  disk_full,          // the data folder's file system full for a few seconds
};
inline constexpr FaultKind kFaultKinds[] = {FaultKind::gateway_killed, FaultKind::gateway_restarted,
                                            FaultKind::connection_reset, FaultKind::program_killed,
                                            FaultKind::disk_full};
std::string_view to_string(FaultKind k);

// The gateway process listening on 127.0.0.1:`port`, when it is one.
std::optional<pid_t> local_gateway_pid(std::uint16_t port);

// Resets every established TCP connection of process `pid` to 127.0.0.1:`port` with `ss -K`;
// the number reset, or none when ss cannot (no root, no SOCK_DESTROY in the kernel).
std::optional<std::size_t> reset_connections(pid_t pid, std::uint16_t port, const std::filesystem::path& scratch);

// A size-limited tmpfs mounted on `dir` for the run's life, when the machine allows mounts.
class SmallDisk {
 public:
  // Mounts a tmpfs of `mib` MiB on `dir` (created); mounted() tells whether it worked and
  // why_not() why not.
  SmallDisk(std::filesystem::path dir, unsigned mib, const std::filesystem::path& scratch);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  // Fills the file system to the last byte with a file of ours; empty() gives the room back.
  void fill();
  void empty();

 private:
  std::filesystem::path dir_, scratch_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace vel::bench
