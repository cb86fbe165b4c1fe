#pragma once

// What the fault run's driver did and what the page saw, kept for the checks at the end: the
// conversations with the titles, pins and deletions asked for, every message sent, and every
// chat run with how it ended as the page saw it. Written by the driver and, for the events, by
// the program's reader thread: under one lock.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vel::bench {

struct ConversationRecord {
  std::string id;
  std::optional<std::string> title;  // the last rename
  bool pinned = false;
  bool deleted = false;
};

// A message the driver sent. `answered`: send_chat answered ok, so the user was told it was
// sent; a send that failed or whose program died before the answer may be stored at most once.
struct SentRecord {
  std::string conversation;
  std::string text;
  bool answered = false;
  std::string run_id;
};

struct RunRecord {
  std::string conversation;
  std::optional<std::string> end;  // the first terminal state the page saw
  bool error_seen = false;         // an "error" event reached the page
  bool stopped = false;            // cancel_chat was called for it
  bool orphaned = false;           // the program was killed while the run had not ended
};

inline constexpr const char* kJobName = "Fault run report";

// The scheduled job the driver created, and the runs it asked the gateway for.
struct JobRecord {
  std::string id;
  std::string conversation;  // where its runs are imported
  std::size_t runs_asked = 0;
};

struct Ledger {
  std::mutex mutex;
  std::vector<ConversationRecord> conversations;
  std::optional<JobRecord> job;
  std::vector<SentRecord> sent;
  std::map<std::string, RunRecord> runs;  // by run id

  // A chat:event payload, from the program's reader thread.
  void chat_event(const nlohmann::json& payload) {
    const std::string run = payload.value("runId", "");
    const std::string state = payload.value("state", "");
    std::lock_guard lock(mutex);
    RunRecord& r = runs[run];
    if (state == "error") r.error_seen = true;
    if (!r.end && state != "delta") r.end = state;
  }
  // The runs not ended yet (as the page saw them) that the driver started.
  std::vector<std::string> open_runs() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& [id, r] : runs)
      if (!r.end && !r.orphaned && !r.conversation.empty()) out.push_back(id);
    return out;
  }
};

}  // namespace vel::bench
