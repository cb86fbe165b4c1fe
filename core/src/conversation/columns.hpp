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
