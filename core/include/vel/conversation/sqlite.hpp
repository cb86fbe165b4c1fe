#pragma once

// A thin SQLite wrapper in SQLiteCpp's shape, without exceptions: every call that can fail
// returns a Result whose error is Storage carrying what SQLite said.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "vel/client/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace vel::sqlite {

// The Storage error for a failed call on `db` that returned `rc`: primary and extended code,
// and the connection's error message (SQLite's own text for `rc` when there is no connection).
CoreError error_from(sqlite3* db, int rc);

// A prepared statement. Parameters are 1-based, columns 0-based, as in SQLite.
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}

  // Typed binds. Text is copied by SQLite, so temporaries are fine.
  VoidResult bind(int index, std::int64_t value);
  template <std::integral T>
  VoidResult bind(int index, T value) { return bind(index, static_cast<std::int64_t>(value)); }
  VoidResult bind(int index, double value);
  VoidResult bind(int index, std::string_view text);
  VoidResult bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  VoidResult bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  VoidResult bind(int index, std::nullopt_t);
  template <class T>
  VoidResult bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, std::nullopt);
  }
  // Binds the arguments to ?1, ?2, … in order.
  template <class... Args>
  VoidResult bind_all(const Args&... args) {
    [[maybe_unused]] int index = 0;
    VoidResult out;
    ((out = out ? bind(++index, args) : out), ...);
    return out;
  }

  // One step: true when a row is ready, false when the statement is done.
  Result<bool> step();
  // Steps to the end, ignoring any rows.
  VoidResult run();
  // Calls `f(*this)` for each row; `f` returns void or VoidResult (an error stops the walk).
  template <class F>
  VoidResult each(F&& f) {
    for (;;) {
      auto row = step();
      if (!row) return fail(row.error());
      if (!*row) return {};
      if constexpr (std::is_void_v<std::invoke_result_t<F&, Statement&>>) {
        f(*this);
      } else if (auto r = f(*this); !r) {
        return r;
      }
    }
  }
  // Back to the start with the bindings kept; clear_bindings() drops them.
  void reset();
  void clear_bindings();

  // Row readers for the current row.
  bool is_null(int column) const;
  int column_type(int column) const;  // SQLITE_INTEGER, SQLITE_TEXT, …
  std::int64_t column_int64(int column) const;
  std::optional<std::int64_t> column_optional_int64(int column) const;
  double column_double(int column) const;
  std::string column_text(int column) const;  // "" for NULL
  std::optional<std::string> column_optional_text(int column) const;
  bool column_bool(int column) const { return column_int64(column) != 0; }
  int column_count() const;

  sqlite3_stmt* handle() const { return stmt_.get(); }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* s) const;
  };
  sqlite3* db() const;

  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

class StatementCache;

// A statement borrowed from the connection's cache. It goes back, reset and with its
// bindings cleared, when this handle is destroyed; it must not outlive its Database.
class CachedStatement {
 public:
  CachedStatement(StatementCache* cache, std::string sql, Statement stmt)
      : cache_(cache), sql_(std::move(sql)), stmt_(std::move(stmt)) {}
  CachedStatement(CachedStatement&& other) noexcept = default;
  CachedStatement& operator=(CachedStatement&&) = delete;
  ~CachedStatement();

  Statement& operator*() { return stmt_; }
  Statement* operator->() { return &stmt_; }

 private:
  StatementCache* cache_;
  std::string sql_;
  Statement stmt_;
};

struct OpenOptions {
  int flags = 0;  // 0: read-write, create, extended result codes
  std::size_t statement_cache_capacity = 32;
};

// One connection. Not thread-safe: whoever shares it keeps it to one thread at a time.
class Database {
 public:
  static Result<Database> open(const std::filesystem::path& file, OpenOptions options = {});

  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  ~Database();

  VoidResult busy_timeout(int ms);
  // Runs every statement of `batch` in order; rows are ignored.
  VoidResult exec(std::string_view batch);
  Result<Statement> prepare(std::string_view sql);
  // Prepares through the connection's statement cache (for statements run again and again).
  Result<CachedStatement> cached(std::string_view sql);
  // Prepares `sql`, binds `args` to ?1, ?2, …, runs it; the number of rows changed.
  template <class... Args>
  Result<std::int64_t> execute(std::string_view sql, const Args&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return fail(stmt.error());
    if (auto r = stmt->bind_all(args...); !r) return fail(r.error());
    if (auto r = stmt->run(); !r) return fail(r.error());
    return changes();
  }

  // As execute(), with the statement from the cache (for statements run again and again).
  template <class... Args>
  Result<std::int64_t> execute_cached(std::string_view sql, const Args&... args) {
    auto stmt = cached(sql);
    if (!stmt) return fail(stmt.error());
    if (auto r = (*stmt)->bind_all(args...); !r) return fail(r.error());
    if (auto r = (*stmt)->run(); !r) return fail(r.error());
    return changes();
  }

  std::int64_t changes() const;
  std::int64_t last_insert_rowid() const;
  bool in_transaction() const;
  CoreError error(int rc) const { return error_from(db_.get(), rc); }
  sqlite3* handle() const { return db_.get(); }

 private:
  struct Close {
    void operator()(sqlite3* db) const;
  };
  Database(sqlite3* db, std::size_t cache_capacity);

  // The cache is declared after the connection so that its statements are finalized first.
  std::unique_ptr<sqlite3, Close> db_;
  std::unique_ptr<StatementCache> cache_;
};

// A transaction (BEGIN DEFERRED) that rolls back when destroyed unless commit() succeeded.
class Transaction {
 public:
  static Result<Transaction> begin(Database& db);

  Transaction(Transaction&& other) noexcept : db_(other.db_), open_(std::exchange(other.open_, false)) {}
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  // COMMIT. When it fails the transaction stays open and the destructor rolls it back.
  VoidResult commit();
  Database& db() { return *db_; }

 private:
  explicit Transaction(Database& db) : db_(&db) {}
  Database* db_;
  bool open_ = true;
};

}  // namespace vel::sqlite
