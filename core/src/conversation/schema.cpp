/*
 * Opens the conversation database and brings its tables up to the current schema. The version kept
 * in schema_version decides which numbered steps still have to run, and each step commits together
 * with its new number, so an interrupted upgrade resumes at the first step not recorded.
 * Connection settings come before the steps, and the cron tables are ensured after them on each
 * open. A database newer than this program knows is refused before any step touches it.
 */
#include "vel/conversation/schema.hpp"

#include <iterator>
#include <limits>

#include <fmt/format.h>
#include <sqlite3.h>

#include "vel/conversation/cron/schema.hpp"

namespace vel::conversation {
namespace {

// Step 1 keeps its comments: they end up in the stored schema text, where they document the
// columns for anyone reading the file with the sqlite3 shell. No IF NOT EXISTS: a step that
// finds its tables already there has been misrecorded, and must fail rather than guess.
constexpr std::string_view kStep1 = R"sql(
CREATE TABLE conversations (
    id              TEXT PRIMARY KEY,
    title           TEXT NOT NULL,
    created_at_ms   INTEGER NOT NULL,
    updated_at_ms   INTEGER NOT NULL,
    pinned          INTEGER NOT NULL DEFAULT 0,  -- 0/1 boolean
    message_count   INTEGER NOT NULL DEFAULT 0
);

-- Sidebar order: pinned first, then by recency.
CREATE INDEX idx_conversations_sort ON conversations(pinned DESC, updated_at_ms DESC);

CREATE TABLE messages (
    id               TEXT PRIMARY KEY,
    conversation_id  TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
    role             TEXT NOT NULL,   -- 'user' | 'assistant' | 'system'
    content          TEXT NOT NULL,
    tool_calls_json  TEXT,            -- nullable JSON array
    created_at_ms    INTEGER NOT NULL,
    seq              INTEGER NOT NULL -- server-side per-conversation
);

-- Message thread read path: by-conversation ordered by seq.
CREATE INDEX idx_messages_conv_seq ON messages(conversation_id, seq);

-- Sync queue: rows pending upload to the server. One row per local
-- mutation. Sync worker drains FIFO.
CREATE TABLE sync_queue (
    id             INTEGER PRIMARY KEY AUTOINCREMENT,
    kind           TEXT NOT NULL,     -- 'upsert_conv' | 'delete_conv' | 'append_msg' | ...
    payload_json   TEXT NOT NULL,
    created_at_ms  INTEGER NOT NULL,
    attempts       INTEGER NOT NULL DEFAULT 0,
    last_error     TEXT
);
CREATE INDEX idx_sync_queue_fifo ON sync_queue(id);
)sql";

// Applied in this order, so the numbers must rise. Databases in use have already recorded these
// steps and skip them: a schema change needs a new step at the end, because an edit to an old one
// would reach new databases only.
constexpr MigrationStep kSteps[] = {
    {1, kStep1},
    {2, "ALTER TABLE messages ADD COLUMN attachments_json TEXT;"},
    {3, "ALTER TABLE messages ADD COLUMN thinking TEXT;"},
    {4,
     "ALTER TABLE messages ADD COLUMN idempotency_key TEXT;\n"
     "ALTER TABLE messages ADD COLUMN gateway_entry_id TEXT;"},
    {5, "ALTER TABLE conversations ADD COLUMN archived INTEGER NOT NULL DEFAULT 0;"},
    {6, "ALTER TABLE conversations ADD COLUMN gateway_session_id TEXT;"},
};
// Adding a step without raising kSchemaVersion, or the reverse, stops the build. It compares only
// the count, not the numbers in the steps.
static_assert(std::size(kSteps) == kSchemaVersion);

// SQLite leaves foreign keys off for a connection unless it is built otherwise, and without them
// deleting a conversation would not cascade to its messages. The setting has no effect inside a
// transaction, so this must run outside one. In WAL mode, NORMAL may lose the latest commits on a
// power cut but keeps the file consistent.
constexpr std::string_view kPragmas =
    "PRAGMA foreign_keys = ON;\n"
    "PRAGMA journal_mode = WAL;\n"
    "PRAGMA synchronous = NORMAL;";

// The CHECK allows a single row, with id 1, so there can never be two versions on record.
constexpr std::string_view kCreateSchemaVersion =
    "CREATE TABLE IF NOT EXISTS schema_version (\n"
    "    id      INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "    version INTEGER NOT NULL\n"
    ");";

// Inserts the row on the first step and overwrites it on later ones.
constexpr std::string_view kRecordVersion =
    "INSERT INTO schema_version (id, version) VALUES (1, ?1) "
    "ON CONFLICT(id) DO UPDATE SET version = excluded.version";

// The step's SQL and its number share one transaction. On an early return the Transaction's
// destructor rolls both back, so the recorded version never runs ahead of the tables.
VoidResult run_step(sqlite::Database& db, const MigrationStep& step) {
  auto tx = sqlite::Transaction::begin(db);
  if (!tx) return fail(tx.error());
  if (auto r = db.exec(step.sql); !r) return r;
  if (auto r = db.execute(kRecordVersion, step.number); !r) return fail(r.error());
  return tx->commit();
}

// These tables have no step number and this runs at each open, so ensure_cron_output_schema has to
// accept tables that already exist.
VoidResult create_cron_tables(sqlite::Database& db) {
  auto tx = sqlite::Transaction::begin(db);
  if (!tx) return fail(tx.error());
  if (auto r = ensure_cron_output_schema(*tx); !r) return r;
  return tx->commit();
}

}  // namespace

std::span<const MigrationStep> migration_steps() { return kSteps; }

// Gives 0 for a database without a recorded version, which makes all steps run. A value that is
// not an integer or does not fit 32 bits also reads as 0. The schema_version table must exist, or
// preparing the query fails.
Result<std::uint32_t> read_schema_version(sqlite::Database& db) {
  auto stmt = db.prepare("SELECT version FROM schema_version WHERE id = 1");
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  if (!*row || stmt->column_type(0) != SQLITE_INTEGER) return 0u;
  const std::int64_t v = stmt->column_int64(0);
  if (v < 0 || v > std::numeric_limits<std::uint32_t>::max()) return 0u;
  return static_cast<std::uint32_t>(v);
}

Result<sqlite::Database> open_conversation_database(const std::filesystem::path& data_dir) {
  // NOMUTEX drops SQLite's own lock around the connection, so two threads must not use it at the
  // same time.
  auto db = sqlite::Database::open(data_dir / kDatabaseFileName,
                                   {.flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                             SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE});
  if (!db) return fail(db.error());
  // Set first, so that the statements below wait for a lock held by another connection instead of
  // failing at once.
  if (auto r = db->busy_timeout(kBusyTimeoutMs); !r) return fail(r.error());
  if (auto r = db->exec(kPragmas); !r) return fail(r.error());
  if (auto r = db->exec(kCreateSchemaVersion); !r) return fail(r.error());

  auto stored = read_schema_version(*db);
  if (!stored) return fail(stored.error());
  if (*stored > kSchemaVersion) {
    return fail(CoreError::storage(fmt::format(
        "DB at schema v{} but this binary only knows v{}; refusing to downgrade. Upgrade the app.", *stored,
        kSchemaVersion)));
  }
  for (const MigrationStep& step : kSteps) {
    // A database at version 4 skips steps 1 to 4 and runs 5 and 6; one at 6 runs none.
    if (step.number <= *stored) continue;
    if (auto r = run_step(*db, step); !r) return fail(r.error());
  }
  if (auto r = create_cron_tables(*db); !r) return fail(r.error());
  return db;
}

}  // namespace vel::conversation
