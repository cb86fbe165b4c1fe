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
  return "agent:" + ascii_lower(agent) + ":" + lowered;
}

}  // namespace vel::protocol
