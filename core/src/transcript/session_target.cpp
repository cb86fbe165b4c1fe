// A session key's sessions folder and index entry (see the header for the rule).

#include "vel/transcript/session_target.hpp"

#include <fmt/format.h>

#include "vel/client/text.hpp"
#include "vel/transcript/files.hpp"

namespace vel::transcript {

namespace {

constexpr std::string_view kAgentPrefix = "agent:";

}  // namespace

std::string_view describe(SessionKeyFault fault) {
  switch (fault) {
    case SessionKeyFault::Invalid: return "invalid session key";
    case SessionKeyFault::Malformed: return "malformed agent session key";
    case SessionKeyFault::UnsafeAgent: return "unsafe agent session key";
  }
  // Reached only by a value outside the enumerators.
  return "invalid session key";
}

// "chat" belongs to agent main and may be indexed as "chat" or "agent:main:chat". "Agent:Ops:chat"
// gives agent "ops" and the single candidate "Agent:Ops:chat", its case kept.
std::expected<SessionTarget, SessionKeyFault> session_target(std::string_view session_key) {
  const std::string_view key = trim(session_key);
  if (key.empty() || key.size() > kMaxSessionKeyBytes) return std::unexpected(SessionKeyFault::Invalid);
  // substr stops at the end of a short key, so "abc" simply fails to match the prefix.
  if (ascii_lower(key.substr(0, kAgentPrefix.size())) != kAgentPrefix)
    return SessionTarget{"main", {std::string(key), fmt::format("agent:main:{}", key)}};

  // "agent:<agentId>:<first part of the rest>[:…]", both parts non-empty.
  const std::string_view rest = key.substr(kAgentPrefix.size());
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::unexpected(SessionKeyFault::Malformed);
  const std::string_view after = rest.substr(colon + 1);
  // "agent:ops:" and "agent:ops::x" are malformed; colons further on belong to the rest and are
  // not examined.
  if (after.empty() || after.front() == ':') return std::unexpected(SessionKeyFault::Malformed);
  const std::string_view agent = rest.substr(0, colon);
  if (!is_safe_path_segment(agent)) return std::unexpected(SessionKeyFault::UnsafeAgent);
  return SessionTarget{ascii_lower(agent), {std::string(key)}};
}

// Each candidate is tried exactly, then ignoring ASCII case, before the next one. The index's own
// spelling is returned, so the caller updates that entry instead of adding a second.
std::optional<std::string> find_index_key(const nlohmann::json& index, const SessionTarget& target) {
  if (!index.is_object()) return std::nullopt;
  for (const auto& candidate : target.candidate_keys) {
    if (index.contains(candidate)) return candidate;
    const std::string lowered = ascii_lower(candidate);
    for (const auto& item : index.items())
      if (ascii_lower(item.key()) == lowered) return item.key();
  }
  return std::nullopt;
}

}  // namespace vel::transcript
