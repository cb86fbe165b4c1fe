/*
 * Builds lower-case session keys and matches an event's key against one, ignoring ASCII case and
 * outer blanks.
 */
#include "vel/protocol/session_key.hpp"

#include "vel/client/text.hpp"

namespace vel::protocol {

std::string agent_session_key(std::string_view conversation_id, std::optional<std::string_view> agent_id) {
  const std::string_view id = trim(conversation_id);
  if (id.empty()) return {};
  std::string lowered = ascii_lower(id);
  if (lowered.starts_with("agent:")) return lowered;
  const std::string_view agent = agent_id ? trim(*agent_id) : std::string_view();
  if (agent.empty()) return lowered;
  // " Main " with agent "Ops" gives "agent:ops:main"; a blank agent leaves just "main".
  return "agent:" + ascii_lower(agent) + ":" + lowered;
}

bool names_session(std::string_view event_key, std::string_view session_key) {
  constexpr std::string_view kAgentPrefix = "agent:";
  const std::string event = ascii_lower(trim(event_key));
  const std::string ours = ascii_lower(trim(session_key));
  if (ours.empty()) return false;
  if (event == ours) return true;
  // The match is one-way: our "main" accepts the event "agent:ops:main", but our "agent:ops:main"
  // refuses "main".
  if (ours.starts_with(kAgentPrefix) || !event.starts_with(kAgentPrefix)) return false;
  // Searching past the prefix finds the colon after the agent, so "agent:ops:a:b" leaves "a:b".
  const std::size_t agent_end = event.find(':', kAgentPrefix.size());
  return agent_end != std::string::npos && std::string_view(event).substr(agent_end + 1) == ours;
}

}  // namespace vel::protocol
