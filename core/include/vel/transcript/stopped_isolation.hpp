#pragma once

// Cutting a stopped reply out of the local gateway's session transcript.
//
// A transcript is a tree: every entry names its parent, and a `leaf` entry moves the session's
// current position to its `targetId` (null: back to the root, before any entry). After the
// user stopped a reply we append one leaf that points at the user message of the stopped run,
// so the partial reply is left on a side branch and the next turn continues from the question.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "vel/client/error.hpp"

namespace vel::transcript {

struct IsolationOptions {
  // Waiting for the transcript file to appear, and for the stopped run's lines to be written.
  int resolve_attempts = 20;
  int read_attempts = 20;
  // Waiting for a later turn's question: the transcript has earlier ones, so the stopped run's
  // is still to come (a busy gateway writes it seconds late).
  int question_attempts = 100;
  // Watching, after the cut, for the stopped agent's own late record of the reply; the watch
  // ends as soon as it is there.
  int settle_attempts = 100;
  std::chrono::milliseconds retry_interval{50};
  std::function<std::string()> new_uuid;  // the leaf's id source; empty: vel::new_uuid_v4
};

// Appends the leaf that cuts the stopped run's reply off the session of `session_key`, whose
// user message was sent with `run_idempotency_key` (the gateway keeps it as "<key>:user"); does
// nothing when the transcript already ends with that leaf. Waits briefly for the gateway's own
// writes: for the transcript to appear and for the run's user line (an empty file or a
// half-written last line counts as not written yet).
//
// The first turn of a new session is different: the gateway writes no user line for it, only the
// stopped partial reply ("<key>:assistant") at the root. Then the leaf points where that partial
// reply hangs (the root: targetId null), so the next turn starts from an empty branch. When a
// first turn left nothing to cut after the wait (stopped before the gateway held any of its
// text), the transcript is watched as below for the stopped agent's own record at the root,
// which is cut off the same way when it comes; when nothing comes, or there is no transcript
// yet, nothing is written and the stop succeeds.
//
// The gateway reports the run aborted before the agent behind it has written its own record of
// the cut-off reply (an assistant message with stopReason "aborted"); written after the leaf, it
// would put the reply back on the branch. So after the cut the transcript is watched until that
// record is there (at most `settle_attempts` readings): a record that came after the leaf gets
// the leaf appended again. A new user message ends the watch: the session has moved on.
//
// Blocking (each wait a few seconds at most); run it on the blocking pool. Every failure is
// Internal "cannot isolate stopped response: …", except an index that is not JSON ("json: …").
VoidResult isolate_stopped_response(const std::filesystem::path& state_dir, std::string_view session_key,
                                    std::string_view run_idempotency_key, const IsolationOptions& options = {});

}  // namespace vel::transcript
