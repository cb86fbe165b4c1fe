#pragma once

// Strict column readers for the store's queries: a column of another type than
// the one asked for ends the row with Storage, so that a damaged row fails its whole query
// instead of reading as an empty text or a zero.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <sqlite3.h>

#include "vel/client/error.hpp"
#include "vel/conversation/sqlite.hpp"

namespace vel::conversation::columns {

// The eleven record columns that read_output_job_row reads, from j (cron_output_jobs) and
// r (cron_output_route_versions).
inline constexpr std::string_view kRecordColumns =
    "SELECT j.conversation_id, j.job_id, j.task_name, j.created_at_ms, j.retired_at_ms, "
    "r.version, r.effective_at_ms, r.mode, r.channel, r.account_id, r.target";

// Joins each record to its current route: the active version with the highest number. Found in
// SQL with a correlated MAX, so no query reads a record's whole history.
inline constexpr std::string_view kCurrentRouteJoin =
    " FROM cron_output_jobs j "
    "JOIN cron_output_route_versions r "
    "ON r.conversation_id = j.conversation_id AND r.status = 'active' "
    "AND r.version = (SELECT MAX(r2.version) FROM cron_output_route_versions r2 "
    "WHERE r2.conversation_id = j.conversation_id AND r2.status = 'active')";

inline const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

inline CoreError wrong_type(const sqlite::Statement& row, int column, const char* wanted) {
  const char* name = sqlite3_column_name(row.handle(), column);
  return CoreError::storage(fmt::format("Invalid column type {} at index: {}, name: {} (wanted {})",
                                        type_name(row.column_type(column)), column, name ? name : "?", wanted));
}

// A value of the right type that we still cannot accept (such as an unknown mode name).
inline CoreError conversion_error(const sqlite::Statement& row, int column, std::string_view what) {
  return CoreError::storage(
      fmt::format("Conversion error from type {} at index: {}, {}", type_name(row.column_type(column)), column, what));
}

inline Result<std::string> text(const sqlite::Statement& row, int column) {
  if (row.column_type(column) != SQLITE_TEXT) return fail(wrong_type(row, column, "Text"));
  return row.column_text(column);
}

inline Result<std::optional<std::string>> optional_text(const sqlite::Statement& row, int column) {
  if (row.is_null(column)) return std::optional<std::string>{};
  if (row.column_type(column) != SQLITE_TEXT) return fail(wrong_type(row, column, "Text"));
  return std::optional<std::string>(row.column_text(column));
}

inline Result<std::int64_t> integer(const sqlite::Statement& row, int column) {
  if (row.column_type(column) != SQLITE_INTEGER) return fail(wrong_type(row, column, "Integer"));
  return row.column_int64(column);
}

inline Result<std::optional<std::int64_t>> optional_integer(const sqlite::Statement& row, int column) {
  if (row.is_null(column)) return std::optional<std::int64_t>{};
  if (row.column_type(column) != SQLITE_INTEGER) return fail(wrong_type(row, column, "Integer"));
  return std::optional<std::int64_t>(row.column_int64(column));
}

}  // namespace vel::conversation::columns
