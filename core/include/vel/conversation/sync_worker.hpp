#pragma once

// The sync worker: one task per gateway connection that replays the sync queue to the gateway.
//
// It drains at once, then 15 s after the end of each pass (or at once when woken), 50 rows a
// pass in queue order, one request at a time. Delivered rows (and rows that need no delivery)
// are deleted; a failure the gateway answered counts against the row, which is given up after
// its eighth. A failure because the connection is gone (closed, timed out, cancelled) does not
// count: the pass stops there and the row waits for the next pass or the next connection.
// Before the queue, each pass stores the replies the gateway finished while nobody followed their
// run (missed_replies.hpp), reading each conversation's history on the worker's own backoff.
//
// The queue stores local operations (rename_conv, pin_conv, delete_conv, upsert_conv,
// append_msg); the worker sends them in the forms the gateway accepts on an ordinary
// (write-scope) connection:
//   rename_conv → sessions.patch {key, label}   (blank title → label null; cut to 512 characters)
//   pin_conv    → sessions.patch {key, pinned}
//   delete_conv → chat.abort {sessionKey} and, for each run it stopped, agent.wait {runId,
//                 timeoutMs:5000} (a run ending after the deletion would write the session
//                 again); then sessions.patch {key, archived:true}, then
//                 sessions.delete {key, archivedOnly:true, deleteTranscript:true}
//   upsert_conv, append_msg → nothing (deleted)
// A label the gateway refuses (invalid, already in use) is final: the row is finished with a
// WARN and the local title stays as the user set it.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "vel/async/notifier.hpp"
#include "vel/client/error.hpp"
#include "vel/client/gateway_call.hpp"
#include "vel/conversation/store.hpp"

namespace vel::conversation {

struct SyncWorkerOptions {
  std::chrono::milliseconds period{15'000};  // wait between the end of a pass and the next
};

// What the worker and its handle share.
struct SyncWorkerSignals {
  std::atomic<bool> stop{false};
  async::Notifier kick;  // raised by shutdown and by wake; a raise while nobody waits is kept
};

// The running worker's handle. Dropping it (or shutdown()) tells the worker to stop: at once when
// it is waiting, else right after the pass it is running. Move-only.
class SyncWorkerHandle {
 public:
  explicit SyncWorkerHandle(std::shared_ptr<SyncWorkerSignals> signals) : signals_(std::move(signals)) {}
  SyncWorkerHandle(SyncWorkerHandle&&) noexcept = default;
  SyncWorkerHandle& operator=(SyncWorkerHandle&& other) noexcept;
  SyncWorkerHandle(const SyncWorkerHandle&) = delete;
  SyncWorkerHandle& operator=(const SyncWorkerHandle&) = delete;
  ~SyncWorkerHandle() { shutdown(); }

  void shutdown();
  // Starts a pass now instead of at the end of the wait.
  void wake();

 private:
  std::shared_ptr<SyncWorkerSignals> signals_;
};

// Spawns run_sync_worker as a detached task on `ex` and returns its handle.
SyncWorkerHandle spawn_sync_worker(const boost::asio::any_io_executor& ex, ConversationStore store,
                                   GatewayCall request, SyncWorkerOptions options = {});

// The worker's body; returns when stopped.
boost::asio::awaitable<void> run_sync_worker(ConversationStore store, GatewayCall request,
                                             std::shared_ptr<SyncWorkerSignals> signals, SyncWorkerOptions options);

// One drain pass (exposed for tests).
boost::asio::awaitable<void> drain_sync_queue(ConversationStore store, GatewayCall request);

}  // namespace vel::conversation
