#pragma once

// Small helpers for tests that look into a database file directly.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "vel/client/error.hpp"
#include "vel/conversation/sqlite.hpp"

namespace vel::conversation::test {

// The value, or an exception carrying the error's display text (gtest reports it).
template <class T>
T ok(Result<T> r) {
  if (!r) throw std::runtime_error("unexpected error: " + r.error().display());
  return std::move(*r);
}
inline void ok(VoidResult r) {
  if (!r) throw std::runtime_error("unexpected error: " + r.error().display());
}

inline sqlite::Database open_file(const std::filesystem::path& file) { return ok(sqlite::Database::open(file)); }

// Every row of `sql`, its columns joined by '|', NULL written as "NULL".
inline std::vector<std::string> rows(sqlite::Database& db, std::string_view sql) {
  auto stmt = ok(db.prepare(sql));
  std::vector<std::string> out;
  ok(stmt.each([&](sqlite::Statement& s) {
    std::string row;
    for (int c = 0; c < s.column_count(); ++c) {
      if (c > 0) row += '|';
      row += s.is_null(c) ? std::string("NULL") : s.column_text(c);
    }
    out.push_back(std::move(row));
  }));
  return out;
}

// The one value of a one-row, one-column query ("" when there is no row).
inline std::string value(sqlite::Database& db, std::string_view sql) {
  auto r = rows(db, sql);
  return r.empty() ? std::string() : r.front();
}

inline bool has_object(sqlite::Database& db, std::string_view name) {
  return value(db, "SELECT count(*) FROM sqlite_master WHERE name = '" + std::string(name) + "'") == "1";
}

}  // namespace vel::conversation::test
