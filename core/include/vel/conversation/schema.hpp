#pragma once

// The conversation database file, its numbered schema steps and the opening sequence.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "vel/client/error.hpp"
#include "vel/conversation/sqlite.hpp"

namespace vel::conversation {

inline constexpr std::string_view kDatabaseFileName = "conversations.sqlite";
// The last schema step this program knows.
inline constexpr std::uint32_t kSchemaVersion = 6;
inline constexpr int kBusyTimeoutMs = 5000;

struct MigrationStep {
  std::uint32_t number;
  std::string_view sql;  // executed as one batch
};

// Steps 1 to kSchemaVersion, in order.
std::span<const MigrationStep> migration_steps();

// The version recorded in schema_version (row id 1). No row, NULL, a value that is not an
// integer, and an integer that is negative or does not fit 32 bits all read as 0.
Result<std::uint32_t> read_schema_version(sqlite::Database& db);

// The opening sequence on `data_dir` (which exists): open `conversations.sqlite` (read-write,
// create, URI names, no SQLite mutex, extended result codes), busy timeout, pragmas
// (foreign keys on, WAL, synchronous NORMAL), schema_version, the steps above the stored
// version each in its own transaction with its number recorded in it, then the managed-cron
// tables created and checked in one more transaction.
//
// A stored version above kSchemaVersion is refused with Storage "DB at schema v{} but this
// binary only knows v{}; refusing to downgrade. Upgrade the app." and nothing else changes.
// A failed step is rolled back with the steps before it kept, so the next open resumes there.
Result<sqlite::Database> open_conversation_database(const std::filesystem::path& data_dir);

}  // namespace vel::conversation
