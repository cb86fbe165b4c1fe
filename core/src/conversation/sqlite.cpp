/*
 * Wraps the SQLite C API in owning types that report failures as results instead of return codes.
 * A Database prepares statements, either fresh or through a cache from which a CachedStatement
 * borrows one and to which its destructor returns it. A Transaction rolls back when destroyed
 * unless its commit succeeded. Cached statements and transactions point back into the Database
 * they came from, so they must not outlive it.
 */
#include "vel/conversation/sqlite.hpp"

#include <unordered_map>

#include <sqlite3.h>

namespace vel::sqlite {

// Must run before any other call on the connection, since sqlite3_errmsg describes the latest one.
// For example, 2067 (a UNIQUE violation) has the low byte 19, the general constraint error.
// Without a connection, only the generic text for the code is available.
CoreError error_from(sqlite3* db, int rc) {
  // With extended result codes on, `rc` is already the extended code; its low byte is the primary.
  std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return CoreError::storage(DbError{rc & 0xff, rc, std::move(message)});
}

// ---------------------------------------------------------------------------------------------
// Statement

void Statement::Finalize::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

sqlite3* Statement::db() const { return sqlite3_db_handle(stmt_.get()); }

namespace {
VoidResult bind_rc(sqlite3_stmt* stmt, int rc) {
  if (rc == SQLITE_OK) return {};
  return fail(error_from(sqlite3_db_handle(stmt), rc));
}
}  // namespace

VoidResult Statement::bind(int index, std::int64_t value) {
  return bind_rc(stmt_.get(), sqlite3_bind_int64(stmt_.get(), index, value));
}

VoidResult Statement::bind(int index, double value) {
  return bind_rc(stmt_.get(), sqlite3_bind_double(stmt_.get(), index, value));
}

// SQLITE_TRANSIENT makes SQLite copy the text, so the view need not live until the step. The
// length is passed in bytes, so no terminating zero is needed. A view whose data pointer is null
// binds NULL, not an empty text.
VoidResult Statement::bind(int index, std::string_view text) {
  return bind_rc(stmt_.get(), sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(),
                                                  SQLITE_TRANSIENT, SQLITE_UTF8));
}

VoidResult Statement::bind(int index, std::nullopt_t) {
  return bind_rc(stmt_.get(), sqlite3_bind_null(stmt_.get(), index));
}

// True means a row is ready to read, false that the statement has finished. Everything else, a
// busy database included, is an error.
Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(error_from(db(), rc));
}

VoidResult Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(row.error());
    if (!*row) return {};
  }
}

// sqlite3_reset repeats the error of the last step, which step() has already reported, so its
// result is ignored. The bound values survive a reset; clear_bindings is what drops them.
void Statement::reset() { sqlite3_reset(stmt_.get()); }
void Statement::clear_bindings() { sqlite3_clear_bindings(stmt_.get()); }

bool Statement::is_null(int column) const { return column_type(column) == SQLITE_NULL; }
// Ask for the type before reading the value: once a read has converted the value, SQLite no longer
// defines the type.
int Statement::column_type(int column) const { return sqlite3_column_type(stmt_.get(), column); }
int Statement::column_count() const { return sqlite3_column_count(stmt_.get()); }

// NULL reads as 0; column_optional_int64 tells the two apart.
std::int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_.get(), column); }

std::optional<std::int64_t> Statement::column_optional_int64(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_int64(column);
}

double Statement::column_double(int column) const { return sqlite3_column_double(stmt_.get(), column); }

// The text must be fetched before its size, because fetching may convert the value and change its
// length. The copy is needed since SQLite's pointer lasts only until the next step, reset or
// conversion. NULL gives an empty string.
std::string Statement::column_text(int column) const {
  const auto* text = sqlite3_column_text(stmt_.get(), column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column)));
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_text(column);
}

// ---------------------------------------------------------------------------------------------
// Statement cache

// Idle prepared statements by their SQL text. A statement in use is out of the map, so two
// users of the same text at once simply get two statements.
class StatementCache {
 public:
  explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}

  // Extracting the node hands the statement over to the caller, so nobody else can be given it
  // meanwhile.
  std::optional<Statement> take(const std::string& sql) {
    auto node = idle_.extract(sql);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
  }

  void give_back(std::string sql, Statement stmt) {
    if (idle_.size() >= capacity_) return;  // dropped (finalized) instead
    // If two statements with the same text were in use, the first one returned stays. For the
    // second, try_emplace does nothing and the statement is finalized on return.
    idle_.try_emplace(std::move(sql), std::move(stmt));
  }

 private:
  std::size_t capacity_;
  std::unordered_map<std::string, Statement> idle_;
};

CachedStatement::~CachedStatement() {
  // A moved-from object holds no statement and has nothing to return.
  if (!stmt_ || cache_ == nullptr) return;
  // An unfinished statement would keep its read transaction open while idle, and old bindings
  // would carry over to the next user of the same SQL.
  stmt_.reset();
  stmt_.clear_bindings();
  cache_->give_back(std::move(sql_), std::move(stmt_));
}

// ---------------------------------------------------------------------------------------------
// Database

void Database::Close::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

// The cache lives on the heap so that its address stays the same when the Database is moved;
// cached statements keep a plain pointer to it.
Database::Database(sqlite3* db, std::size_t cache_capacity)
    : db_(db), cache_(std::make_unique<StatementCache>(cache_capacity)) {}
// The moves and the destructor are defined here because deleting the cache needs the complete
// StatementCache type.
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

Result<Database> Database::open(const std::filesystem::path& file, OpenOptions options) {
  int flags = options.flags != 0 ? options.flags : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which carries the message and must be closed.
    // The error is therefore read first. Closing a null handle does nothing.
    auto err = error_from(raw, rc);
    sqlite3_close_v2(raw);
    return fail(std::move(err));
  }
  // error_from relies on extended codes, so they are turned on whatever flags the caller chose.
  sqlite3_extended_result_codes(raw, 1);
  return Database(raw, options.statement_cache_capacity);
}

VoidResult Database::busy_timeout(int ms) {
  int rc = sqlite3_busy_timeout(db_.get(), ms);
  if (rc != SQLITE_OK) return fail(error(rc));
  return {};
}

// Runs the statements of a batch one by one, each prepare reporting through `tail` where the next
// begins. Statements before a failing one keep their effect unless the caller has opened a
// transaction.
VoidResult Database::exec(std::string_view batch) {
  const char* p = batch.data();
  const char* end = p + batch.size();
  while (p < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_.get(), p, static_cast<int>(end - p), &raw, &tail);
    if (rc != SQLITE_OK) return fail(error(rc));
    Statement stmt(raw);
    // Without progress through the text the loop would never end.
    if (tail == nullptr || tail <= p) break;
    p = tail;
    if (!stmt) continue;  // only white space or comments were left
    if (auto r = stmt.run(); !r) return r;
  }
  return {};
}

// Compiles only the first statement in `sql`; batches belong in exec().
Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(raw);
    return fail(error(rc));
  }
  return Statement(raw);
}

// The key is the exact SQL text, so a difference in spacing alone makes a separate entry.
Result<CachedStatement> Database::cached(std::string_view sql) {
  std::string key(sql);
  if (auto idle = cache_->take(key)) return CachedStatement(cache_.get(), std::move(key), std::move(*idle));
  auto stmt = prepare(sql);
  if (!stmt) return fail(stmt.error());
  return CachedStatement(cache_.get(), std::move(key), std::move(*stmt));
}

// Counts the rows of the latest INSERT, UPDATE or DELETE itself, without those removed by a
// foreign key cascade.
std::int64_t Database::changes() const { return sqlite3_changes64(db_.get()); }
std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_.get()); }
bool Database::in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

// ---------------------------------------------------------------------------------------------
// Transaction

Result<Transaction> Transaction::begin(Database& db) {
  // DEFERRED takes no lock yet, so a conflict with another writer shows up at a later statement,
  // not here.
  if (auto r = db.exec("BEGIN DEFERRED"); !r) return fail(r.error());
  return Transaction(db);
}

VoidResult Transaction::commit() {
  if (!open_) return fail(CoreError::internal("commit of a finished transaction"));
  // When COMMIT fails, open_ stays true and the destructor rolls back.
  if (auto r = db_->exec("COMMIT"); !r) return r;
  open_ = false;
  return {};
}

Transaction::~Transaction() {
  // SQLite may already have rolled back on its own (after a full disk, say); then there is
  // nothing left to undo.
  if (open_ && db_->in_transaction()) (void)db_->exec("ROLLBACK");
}

}  // namespace vel::sqlite
