/*
 * Reads pending rows of the sync_queue table in batches and settles them one at a time by id. A
 * caller lists a batch, tries a row, then either deletes it as done or records a failure, which
 * raises the attempt count the listing filters on.
 */
#include "vel/conversation/sync_queue.hpp"

namespace vel::conversation {

StoreOp<std::vector<SyncQueueRow>> list_pending_sync_rows(const ConversationStore& store, std::uint32_t limit) {
  return store.run([limit](sqlite::Database& db) -> Result<std::vector<SyncQueueRow>> {
    // Lowest ids come first. A row with attempts 7 is still listed; one more recorded failure
    // makes it 8, and from then on it stays in the table but is no longer returned.
    auto stmt = db.cached(
        "SELECT id, kind, payload_json, attempts, last_error\n"
        "                 FROM sync_queue\n"
        "                 WHERE attempts < 8\n"
        "                 ORDER BY id ASC\n"
        "                 LIMIT ?1");
    if (!stmt) return fail(stmt.error());
    if (auto bound = (*stmt)->bind_all(static_cast<std::int64_t>(limit)); !bound) return fail(bound.error());
    std::vector<SyncQueueRow> rows;
    auto walked = (*stmt)->each([&](sqlite::Statement& row) {
      rows.push_back(SyncQueueRow{row.column_int64(0), row.column_text(1), row.column_text(2),
                                  static_cast<std::uint32_t>(row.column_int64(3)), row.column_optional_text(4)});
    });
    if (!walked) return fail(walked.error());
    return rows;
  });
}

VoidStoreOp mark_sync_row_done(const ConversationStore& store, std::int64_t id) {
  return store.run([id](sqlite::Database& db) -> VoidResult {
    auto deleted = db.execute("DELETE FROM sync_queue WHERE id = ?1", id);
    if (!deleted) return fail(deleted.error());
    return {};
  });
}

VoidStoreOp mark_sync_row_failed(const ConversationStore& store, std::int64_t id, std::string_view error) {
  // The closure owns a copy of the error text, so the view passed in need not outlive this call.
  return store.run([id, error = std::string(error)](sqlite::Database& db) -> VoidResult {
    auto updated = db.execute(
        "UPDATE sync_queue\n"
        "                 SET attempts = attempts + 1,\n"
        "                     last_error = ?2\n"
        "                 WHERE id = ?1",
        id, error);
    if (!updated) return fail(updated.error());
    return {};
  });
}

}  // namespace vel::conversation
