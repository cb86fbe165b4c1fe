#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The gateway command line's safe restart (a restart that waits for running work): whether
// the installed gateway offers it, judged from its help text, and the reply it prints.
namespace vel::gateway {

// True when the help text names "--safe", "--json" and "gateway.reload.deferralTimeoutMs"
// (exact case) and, ignoring ASCII case, the word "indefinite".
bool supports_safe_restart(std::string_view help_text);

struct SafeRestartCounts {
  std::optional<std::uint64_t> queue_size;       // queueSize
  std::optional<std::uint64_t> pending_replies;  // pendingReplies
  std::optional<std::uint64_t> embedded_runs;    // embeddedRuns
  std::optional<std::uint64_t> cron_runs;        // cronRuns
  std::optional<std::uint64_t> active_tasks;     // activeTasks
  std::optional<std::uint64_t> total_active;     // totalActive
  bool operator==(const SafeRestartCounts&) const = default;
};

struct SafeRestartPreflight {
  std::optional<SafeRestartCounts> counts;
  bool operator==(const SafeRestartPreflight&) const = default;
};

struct SafeRestartResponse {
  bool ok = false;
  std::optional<std::string> result;   // the gateway's verdict, such as "deferred" or "coalesced"
  std::optional<std::string> message;
  // What went wrong, when the command line reports a failed gateway action
  // ({"action":…,"ok":false,"error":"…","hints":[…]}).
  std::optional<std::string> error;
  std::optional<SafeRestartPreflight> preflight;
  bool operator==(const SafeRestartResponse&) const = default;
};

// The reply read from the first "{" to the last "}" of the command's output (log lines may
// surround it). None when there is no such span, it is not JSON, `ok` is not a boolean, or
// a known key has the wrong type (a negative or fractional count included). Null counts as
// absent; unknown keys are ignored.
std::optional<SafeRestartResponse> parse_safe_restart_response(std::string_view output);

// The gateway's own words for a refused restart (ok false): its error, else its message,
// trimmed; none when it gave neither or the restart was not refused.
std::optional<std::string> refusal_text(const SafeRestartResponse& reply);

// How many tasks the gateway reported active: 0 without preflight counts; totalActive when
// present (even 0); else the sum of the other counts present. Kept to its low 32 bits.
std::uint32_t active_task_count(const SafeRestartResponse& reply);

}  // namespace vel::gateway
