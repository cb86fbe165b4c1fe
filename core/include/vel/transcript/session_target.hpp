#pragma once

// Which sessions folder holds a session key's transcript, and under which key its entry is in
// that folder's index: the one rule for every reader and writer of the gateway's session files.
//
// The gateway names its sessions "agent:<agentId>:<rest>". It reads the "agent:" prefix in any
// letter case, keeps the session in agents/<agentId lower-cased>/sessions, and calls an
// agent-prefixed key malformed when the agent id or the first ":"-separated part of the rest is
// empty: "agent:", "agent:a", "agent:a:", "agent::x", "agent:a::x". No agent folder can be told
// from a malformed key, so it names no session of ours and no file is read or written for it.
// A key without the prefix is the default agent's: agents/main/sessions, where the gateway
// files it as "agent:main:<key>" (and older entries under the bare key).
//
// The gateway stores the keys of its index lower-cased, while the key we hold keeps the case it
// was given: an entry is found ignoring ASCII letter case.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vel::transcript {

inline constexpr std::size_t kMaxSessionKeyBytes = 1024;

struct SessionTarget {
  std::string agent;                        // the folder: agents/<agent>/sessions
  std::vector<std::string> candidate_keys;  // the index keys the entry may be under, best first

  bool operator==(const SessionTarget&) const = default;
};

// Why a key has no target.
enum class SessionKeyFault {
  Invalid,      // blank once trimmed, or longer than kMaxSessionKeyBytes
  Malformed,    // agent-prefixed but not "agent:<agentId>:<rest>" (above)
  UnsafeAgent,  // an agent id that is not one path component (is_safe_path_segment)
};

// "invalid session key", "malformed agent session key", "unsafe agent session key".
std::string_view describe(SessionKeyFault fault);

// The target of `session_key`, trimmed of white space first. An agent-prefixed key is its own
// only candidate (as given: the index lookup ignores case); any other key has itself and then
// "agent:main:<key>".
std::expected<SessionTarget, SessionKeyFault> session_target(std::string_view session_key);

// The key of the target's entry in `index` (a session index object), candidate by candidate:
// the candidate itself when the index has it, else the first key of the index (in its sorted
// order) that equals it ignoring ASCII letter case; none when no candidate is there (or the
// index is no object).
std::optional<std::string> find_index_key(const nlohmann::json& index, const SessionTarget& target);

}  // namespace vel::transcript
