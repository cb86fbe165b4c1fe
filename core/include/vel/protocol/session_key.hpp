#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vel::protocol {

// The gateway's session key for a conversation: the trimmed conversation id with its ASCII
// letters lower-cased; when that does not already start with "agent:" and a non-blank agent id
// is given, "agent:<agent, trimmed and lower-cased>:<lowered id>". A blank id gives "".
// The conversation id itself is never changed; this is only the name the gateway uses.
std::string agent_session_key(std::string_view conversation_id, std::optional<std::string_view> agent_id);

// Whether `event_key`, a session key as the gateway writes it into its events (its canonical
// form: "agent:<agent>:<rest>", lower-cased), names the session we address as `session_key` (an
// agent_session_key, which leaves the agent out when none was given: the gateway files such a
// key under its default agent). ASCII case does not count.
bool names_session(std::string_view event_key, std::string_view session_key);

}  // namespace vel::protocol
