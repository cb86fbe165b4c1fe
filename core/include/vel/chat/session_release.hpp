#pragma once

// Before a message goes to the gateway: the conversation's run, when this program knows one still
// going or just ended, is waited for until the gateway has let go of it.
//
// The gateway takes a message for a session whose run it still holds as a follow-up of that run:
// while the run streams it tries to steer the message into it (at this version that can end the
// run in an error and lose both), otherwise it queues it; either way it answers the message's run
// at once with an empty "final" and runs its turn, if at all, later under a run id of its own
// (chat_run.cpp follows such a turn). And it holds a run a moment after its end reached us: it
// sends the final, then writes the transcript and lets go of the session. The page sends its next
// follow-up as soon as a run's end reaches it, and other callers of send_chat do not wait at all,
// so the send itself waits:
//   - for each run of the conversation still going, to its end as this program sees it; a stop
//     (the run taken as stopped) ends that wait too;
//   - then, when the newest run ended "final" within ChatTimings::release_wait, for its end at the
//     gateway: agent.wait on the run, which the gateway answers once its chat.send has written
//     the run's outcome, the last step before it lets go of the session (for a queued send's
//     turn, which ran outside chat.send, or a run of an earlier connection, which a restarted
//     gateway no longer knows, the session's own mark of an active run instead). A run
//     that ended in an error or aborted (a stop) is not waited for at the gateway: the next
//     message goes at once, and if the gateway still queues it, the chat run follows the queued
//     turn.
// Both waits are bounded (ChatTimings::run_end_wait, ::release_wait); past them the message goes
// anyway. Nothing here fails a send.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "vel/core_client/core_client.hpp"

namespace vel::chat {

// `session_key` is the conversation's (protocol::agent_session_key). Connects (ensure_ready) for
// the gateway's part; a failed connect ends the wait, and the send meets it itself.
boost::asio::awaitable<void> wait_for_session_release(CoreClient client, std::string conversation_id,
                                                      std::string session_key);

}  // namespace vel::chat
