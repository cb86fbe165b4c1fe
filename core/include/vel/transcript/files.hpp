#pragma once

// The local gateway's session files as we read and write them: where they are, the lock of
// ours around them, transcript lines and the session index.
//
// Layout under the gateway's state directory:
//   agents/<agent>/sessions/sessions.json       the session index: session key → entry object
//   agents/<agent>/sessions/<sessionId>.jsonl    a transcript, one JSON object per line
//   agents/<agent>/sessions/<sessionId>.jsonl.reset.<suffix>   a transcript set aside by a reset
//
// Of an index entry we read sessionFile, sessionId and usageFamilySessionIds, and write only
// the members update_session_entry names; everything else in the file is the gateway's and is
// kept as it is. The gateway writes these files too, and only inside its own process does it
// serialise its writers: we hold one lock of ours per sessions folder (sessions_dir_mutex)
// around each read-modify-write, and replace files by rename so a reader never sees half a file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"
#include "vel/conversation/identity.hpp"

namespace vel::transcript {

// ---- Where the files are -------------------------------------------------------------------

// True for 1 to 128 bytes of ASCII letters, digits, "-", "." and "_", other than "." and "..":
// a name that stays one path component.
bool is_safe_path_segment(std::string_view text);

// <state>/agents/<agent>/sessions
std::filesystem::path agent_sessions_dir(const std::filesystem::path& state_dir, std::string_view agent_id);
// The working directory a new transcript records: <state>/workspace/main for "main",
// <state>/workspace-<agent> for any other agent.
std::filesystem::path agent_workspace_dir(const std::filesystem::path& state_dir, std::string_view agent_id);

inline constexpr std::string_view kSessionIndexName = "sessions.json";

// The one lock of this process for the files of a sessions folder (looked up by its
// canonical path, so two spellings of one folder share a lock). Never released.
std::mutex& sessions_dir_mutex(const std::filesystem::path& sessions_dir);

// ---- Transcript lines ----------------------------------------------------------------------

// "2026-03-01T09:05:07.042Z" for Unix milliseconds (UTC; years before 1970 work too).
std::string utc_timestamp(std::int64_t unix_ms);

// A line id: the first 8 hexadecimal digits of a UUID's text (lower-cased).
std::string line_id_from_uuid(std::string_view uuid);

// The idempotency key of a transcript `message` object: its own `idempotencyKey` when that is
// a string, else the `idempotencyKey` string of its `__openclaw` object, else none.
std::optional<std::string> message_idempotency_key(const nlohmann::json& message);

// Whether `stored`, an idempotency key as the gateway wrote it into a transcript, is the key
// `expected` we sent, masked or not: the conversation layer's comparison, which the readers of the
// gateway's history use too.
using conversation::same_idempotency_key;

// The text of a `message` object's `content`: a string as it is, an array's `text` strings
// joined without separator; empty for anything else.
std::string message_content_text(const nlohmann::json& message);

// One stored message as the transcript work sees it.
struct TranscriptMessage {
  std::optional<std::int64_t> created_at_ms;
  std::string role;  // "user" or "assistant"; other roles are ignored
  std::string content;
  std::optional<std::string> idempotency_key;

  bool operator==(const TranscriptMessage&) const = default;
};

// The clock and the random source of what we write; tests put fixed ones in.
struct TranscriptSources {
  std::function<std::int64_t()> now_ms;       // empty: vel::now_ms
  std::function<std::string()> new_uuid;      // empty: vel::new_uuid_v4
  std::int64_t now() const;
  std::string uuid() const;
};

// A whole new transcript: the header line, then one line per user or assistant message with
// non-blank content, in order and chained by parentId; every line ends with a line feed.
// `now_ms` stands in for missing message times.
Result<std::string> render_transcript(std::string_view session_id, const std::filesystem::path& cwd,
                              const std::vector<TranscriptMessage>& messages, std::int64_t now_ms,
                              const TranscriptSources& sources);

// ---- The session index ---------------------------------------------------------------------

// The index file as an object; a file that is missing, unreadable, not JSON or not an object
// reads as an empty object.
nlohmann::json read_session_index(const std::filesystem::path& index_path);

// Writes into `entry`: sessionId, sessionFile (the full path), updatedAt and lastInteractionAt
// (`now_ms`), usageFamilySessionIds (`family` with the session id appended when missing) and,
// when it has no `origin`, the webchat origin, chatType and lastChannel. Stores it under
// `entry_key` in `index` and writes the index file (two-space indent, keys sorted).
VoidResult update_session_entry(nlohmann::json& index, std::string_view entry_key, nlohmann::json entry,
                                std::string_view session_id, const std::filesystem::path& transcript,
                                const std::vector<std::string>& family, const std::filesystem::path& index_path,
                                std::int64_t now_ms);

// Replaces the file with `bytes`: a uniquely named temporary file beside it (mode 0600, or the
// old file's mode), written and flushed to disk, then renamed over the target in one step, so
// the live file is never missing. The parent folder must exist. Internal errors
// "write {temp}: {e}" / "rename {temp} -> {target}: {e}".
VoidResult replace_file_via_tmp(const std::filesystem::path& target, std::string_view bytes);

}  // namespace vel::transcript
