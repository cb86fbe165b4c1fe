#pragma once

// Rebuilding a conversation's gateway transcript from the stored messages.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "vel/conversation/store.hpp"
#include "vel/transcript/files.hpp"

namespace vel::transcript {

// Makes the session of `session_key` point at a transcript that holds the stored user
// messages: the current one when it does; else the newest transcript of the session's family
// (reset ones copied back into place) that holds the first missing one; else, when the current
// transcript has no user message at all, a new transcript written from `messages`. Returns the
// session id to remember, or none: also for a key that names no session folder of ours
// (session_target.hpp). Blocking file work on the calling thread; never fails.
std::optional<std::string> rehydrate_transcript(const std::filesystem::path& state_dir, std::string_view session_key,
                                                const std::vector<TranscriptMessage>& messages,
                                                std::optional<std::string_view> stored_session_id,
                                                const TranscriptSources& sources = {});

// The store side of the rebuild, for the local gateway whose state directory the caller found:
// reads the conversation's stored gateway session id and messages, runs rehydrate_transcript on
// the blocking pool and remembers the id it returns. Never fails; every failure ends it quietly.
boost::asio::awaitable<void> rehydrate_conversation(const conversation::ConversationStore& store,
                                                    const std::filesystem::path& state_dir,
                                                    std::string_view conversation_id, std::string_view session_key,
                                                    TranscriptSources sources = {});

}  // namespace vel::transcript
