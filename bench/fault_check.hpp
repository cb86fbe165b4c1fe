#pragma once

// The checks at the end of the fault run, with everything settled and the program started once
// more: each message sent stored once, each reply the gateway finished stored once (or its run
// ended with an error the page saw), stopped replies not stored, the sync queue empty with the
// gateway's sessions carrying every title, pin and deletion, the scheduled job there once with
// each finished run imported once, the database whole, the program connected.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_ledger.hpp"
#include "fault_program.hpp"

namespace vel::bench {

struct CheckResult {
  std::size_t sent = 0;              // messages send_chat answered ok for
  std::size_t replies = 0;           // replies the gateway finished
  std::size_t lost = 0;              // sent messages or finished replies not stored
  std::size_t duplicated = 0;        // stored more than once
  std::size_t ended_by_error = 0;    // finished replies not stored whose run the page saw end in error
  std::size_t stopped_stored = 0;    // stopped runs (not final first) with a stored reply
  std::size_t sync_left = 0;         // rows left in the sync queue
  std::size_t sessions_wrong = 0;    // titles, pins or deletions the gateway's sessions lack
  std::size_t jobs_named = 0;        // jobs of the driver's job name on the gateway
  std::size_t job_runs = 0;          // its runs the gateway finished
  std::size_t job_imported = 0;      // messages in its conversation
  bool integrity_ok = false;
  bool connected = false;
  std::vector<std::string> findings;  // one line each, naming the conversation
};

CheckResult check_after_run(Ledger& ledger, Program& program, const std::filesystem::path& database,
                            const std::filesystem::path& gateway_state);

}  // namespace vel::bench
