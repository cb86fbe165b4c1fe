#pragma once

// The sync queue as the sync worker reads and settles it. Rows are written by the store
// operations themselves (enqueue_sync_row, inside the change's own transaction).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vel/conversation/conversations.hpp"

namespace vel::conversation {

inline constexpr std::uint32_t kSyncBatchRows = 50;   // rows fetched per pass
inline constexpr std::uint32_t kSyncMaxAttempts = 8;  // a row with this many failures is given up

struct SyncQueueRow {
  std::int64_t id = 0;
  std::string kind;
  std::string payload_json;
  std::uint32_t attempts = 0;
  std::optional<std::string> last_error;

  bool operator==(const SyncQueueRow&) const = default;
};

// Up to `limit` rows with fewer than kSyncMaxAttempts failures, oldest first.
StoreOp<std::vector<SyncQueueRow>> list_pending_sync_rows(const ConversationStore& store, std::uint32_t limit);
// Deletes the row (no error when it is already gone).
VoidStoreOp mark_sync_row_done(const ConversationStore& store, std::int64_t id);
// attempts + 1 and last_error = `error`.
VoidStoreOp mark_sync_row_failed(const ConversationStore& store, std::int64_t id, std::string_view error);

}  // namespace vel::conversation
