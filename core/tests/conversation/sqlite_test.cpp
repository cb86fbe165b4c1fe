/*
 * Exercises the C++ layer over SQLite: typed binds and column reads, error mapping, batches,
 * transactions and the cache of prepared statements. Each test opens its own database file and
 * starts with an empty table `t`. Several tests insert an id twice on purpose, relying on the
 * primary key to produce a predictable failure. Results are read back through the wrapper itself,
 * so a fault in stepping or column reading can show up in tests about something else.
 */
#include "vel/conversation/sqlite.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "db_test_support.hpp"
#include "vel/testing/support.hpp"

namespace vel::conversation {
namespace {

using sqlite::Database;
using sqlite::Transaction;
using test::ok;
using test::rows;
using test::value;

struct SqliteWrapper : ::testing::Test {
  vel::testing::TempDir dir;
  Database db = test::open_file(dir / "t.sqlite");
  void SetUp() override {
    ok(db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, i INTEGER, d REAL, s TEXT, o TEXT);"));
  }
};

TEST_F(SqliteWrapper, TypedBindsReadBackThroughTheRowReaders) {
  // The smallest int64 would be changed by any detour through 32 bits.
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  std::optional<std::string> none;
  std::optional<std::string> some = "x";
  // An optional without a value binds NULL; one with a value binds the value itself.
  ASSERT_EQ(ok(db.execute("INSERT INTO t VALUES (1, ?1, ?2, ?3, ?4)", kMin, 0.5, std::string("caf\u00e9"), none)), 1);
  ASSERT_EQ(ok(db.execute("INSERT INTO t VALUES (2, ?1, NULL, ?2, ?3)", true, "it's", some)), 1);
  // The length 3 is given explicitly because building the view from the bare literal would stop at
  // the NUL and keep only "a".
  ASSERT_EQ(ok(db.execute("INSERT INTO t VALUES (3, ?1, NULL, ?2, NULL)", 7u, std::string_view("a\0b", 3))), 1);

  auto stmt = ok(db.prepare("SELECT i, d, s, o FROM t ORDER BY id"));
  ASSERT_TRUE(ok(stmt.step()));
  EXPECT_EQ(stmt.column_int64(0), kMin);
  EXPECT_EQ(stmt.column_double(1), 0.5);
  EXPECT_EQ(stmt.column_text(2), "caf\u00e9");
  EXPECT_TRUE(stmt.is_null(3));
  EXPECT_EQ(stmt.column_optional_text(3), std::nullopt);
  // column_text turns NULL into an empty string, so only is_null or the optional reader can tell
  // the two apart.
  EXPECT_EQ(stmt.column_text(3), "");
  ASSERT_TRUE(ok(stmt.step()));
  EXPECT_EQ(stmt.column_optional_int64(0), 1);
  EXPECT_EQ(stmt.column_optional_int64(1), std::nullopt);
  EXPECT_EQ(stmt.column_optional_text(2), "it's");
  EXPECT_EQ(stmt.column_optional_text(3), "x");
  ASSERT_TRUE(ok(stmt.step()));
  EXPECT_EQ(stmt.column_int64(0), 7);
  EXPECT_EQ(stmt.column_text(2), std::string("a\0b", 3));  // length-exact, not cut at NUL
  EXPECT_FALSE(ok(stmt.step()));
}

TEST_F(SqliteWrapper, FailuresCarrySqlitesCodesAndMessage) {
  // This row is what makes the second case's insert of id 1 a duplicate.
  ok(db.execute("INSERT INTO t (id) VALUES (1)"));
  const struct {
    std::string sql;
    // Holds the primary code, the extended code and the message. For the duplicate id, only the
    // extended code says that it was the primary key that failed.
    DbError error;
  } cases[] = {
      {"SELECT * FROM nope", {SQLITE_ERROR, SQLITE_ERROR, "no such table: nope"}},
      {"INSERT INTO t (id) VALUES (1)",
       {SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_PRIMARYKEY, "UNIQUE constraint failed: t.id"}},
      {"SELEC 1", {SQLITE_ERROR, SQLITE_ERROR, "near \"SELEC\": syntax error"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto r = db.execute(c.sql);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CoreError::storage(c.error));
  }
}

TEST_F(SqliteWrapper, ExecRunsABatchInOrderAndStopsAtTheFirstFailure) {
  // No transaction surrounds the batch, so each statement commits by itself. Rows 1 and 2 stay,
  // the repeated 1 fails, and 3 is not reached.
  auto r = db.exec(
      "INSERT INTO t (id) VALUES (1); -- a comment between statements\n"
      "INSERT INTO t (id) VALUES (2);\n"
      "INSERT INTO t (id) VALUES (1);\n"
      "INSERT INTO t (id) VALUES (3);\n  /* trailing */ ");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "storage error: UNIQUE constraint failed: t.id");
  EXPECT_EQ(rows(db, "SELECT id FROM t ORDER BY id"), (std::vector<std::string>{"1", "2"}));
  // A batch without a single statement is a success, not an error.
  ok(db.exec("  -- only a comment\n"));
}

TEST_F(SqliteWrapper, TransactionRollsBackUnlessCommitted) {
  {
    auto tx = ok(Transaction::begin(db));
    ok(db.execute("INSERT INTO t (id) VALUES (1)"));
    EXPECT_TRUE(db.in_transaction());
  }  // scope exit without commit
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(value(db, "SELECT count(*) FROM t"), "0");

  {
    auto tx = ok(Transaction::begin(db));
    ok(db.execute("INSERT INTO t (id) VALUES (2)"));
    Transaction moved = std::move(tx);  // the moved-from one must not roll back
    ok(moved.commit());
  }
  EXPECT_EQ(value(db, "SELECT group_concat(id) FROM t"), "2");

  // A second BEGIN inside an open transaction is refused by SQLite, not silently nested.
  auto outer = ok(Transaction::begin(db));
  auto inner = Transaction::begin(db);
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error().display(), "storage error: cannot start a transaction within a transaction");
}

TEST_F(SqliteWrapper, CachedStatementsAreReusedResetAndUnbound) {
  ok(db.exec("INSERT INTO t (id, s) VALUES (1, 'a'), (2, 'b');"));
  constexpr std::string_view kList = "SELECT s FROM t WHERE id >= ?1 ORDER BY id";
  sqlite3_stmt* first = nullptr;
  {
    auto stmt = ok(db.cached(kList));
    // The raw handle is kept only to compare identity later; the cache holds on to the statement
    // after this block ends.
    first = stmt->handle();
    ok(stmt->bind(1, 1));
    ASSERT_TRUE(ok(stmt->step()));  // left mid-walk on purpose
    EXPECT_EQ(stmt->column_text(0), "a");
  }
  {
    // Had the old state survived, the step below would find a row: "b" if the walk went on, or "a"
    // if it restarted with 1 still bound.
    auto stmt = ok(db.cached(kList));
    EXPECT_EQ(stmt->handle(), first);
    auto again = ok(db.cached(kList));  // in use at the same time: a second statement
    EXPECT_NE(again->handle(), first);
    // The returned one was reset and its binding cleared: NULL matches nothing.
    EXPECT_FALSE(ok(stmt->step()));
    // SQLite refuses to bind to a statement that has been stepped and not reset, so this has to
    // come before the bind.
    stmt->reset();
    ok(stmt->bind(1, 1));
    std::vector<std::string> seen;
    ok(stmt->each([&](sqlite::Statement& s) { seen.push_back(s.column_text(0)); }));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  }
}

}  // namespace
}  // namespace vel::conversation
