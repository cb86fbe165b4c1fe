#pragma once

// Creating the managed-cron output tables and proving, at every start, that the tables found in
// the file have the layout the managed-cron code relies on. An incompatible table is fatal:
// nothing is repaired or migrated.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vel/client/error.hpp"
#include "vel/conversation/sqlite.hpp"

namespace vel::conversation {

// Runs the creation batch and then the whole check, inside the caller's transaction; the
// caller commits on success, and dropping the transaction on failure undoes the tables this
// run created. (SQLite has no nested BEGIN, so the opening owns the one transaction.)
VoidResult ensure_cron_output_schema(sqlite::Transaction& tx);

// The check alone, in this order: jobs (columns, unique index on job_id, active index), route
// versions (columns, foreign key, index), runs (columns, index), sync state (columns, foreign
// key), then the CHECK lists of status, mode and disposition. Layout mismatches are Internal
// "incompatible Cron schema extension table {table}: {reason}"; database failures Storage.
VoidResult check_cron_output_schema(sqlite::Database& db);

// Internal "incompatible Cron schema extension table {table}: {reason}".
CoreError cron_schema_error(std::string_view table, std::string_view reason);

// The pieces of the check, for callers and tests that want one of them.

struct ExpectedColumn {
  std::string_view name;
  std::string_view type;  // compared ignoring ASCII case
  int primary_key_position = 0;  // 0: not in the key, else 1-based
  bool not_null = false;
};

struct ExpectedIndexColumn {
  std::string_view name;
  bool descending = false;
};

struct ExpectedEnum {
  std::string_view column;
  std::span<const std::string_view> values;  // compared as a set of exact texts
};

struct IndexListEntry {
  std::string name;
  bool unique = false;
  bool partial = false;
};

VoidResult check_cron_table_columns(sqlite::Database& db, std::string_view table,
                                    std::span<const ExpectedColumn> expected);
Result<std::vector<IndexListEntry>> list_table_indexes(sqlite::Database& db, std::string_view table);
// Some unique, non-partial index of `table` covers exactly `columns`.
VoidResult check_cron_table_unique_index(sqlite::Database& db, std::string_view table,
                                         std::span<const std::string_view> columns);
VoidResult check_cron_table_indexes(sqlite::Database& db, std::string_view table, std::string_view index,
                                    std::span<const ExpectedIndexColumn> expected);
// A foreign key conversation_id → cron_output_jobs(conversation_id) ON DELETE CASCADE.
VoidResult check_cron_table_foreign_keys(sqlite::Database& db, std::string_view table);
// Reads the table's stored CREATE TABLE text and checks the collation and the enum CHECK of
// each listed column (check_create_table_text).
VoidResult parse_create_table_sql(sqlite::Database& db, std::string_view table,
                                  std::span<const ExpectedEnum> enums);
// The same on a given text. Parse failures are Internal "cannot parse {table} schema: …" or
// "cannot parse {table}.{column} definition: …"; mismatches go through cron_schema_error.
VoidResult check_create_table_text(std::string_view table, std::string_view create_sql,
                                   std::span<const ExpectedEnum> enums);

// The enum columns of the two tables that have them.
std::span<const ExpectedEnum> route_version_enums();
std::span<const ExpectedEnum> run_enums();

}  // namespace vel::conversation
