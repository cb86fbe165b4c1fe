/*
 * Checks that opening a database accepts usable cron tables and refuses altered ones with an exact
 * message. Fixtures are cut from the real creation script and changed in one place, then stored in
 * a file before the normal open runs over it; existing tables are not replaced, so the change is
 * still there when the check reads it. Definitions SQLite would reject go to the text check
 * directly. The last test covers the transaction rule: creating and checking the tables never
 * commits, so the caller decides whether they stay.
 */
#include "vel/conversation/cron/schema.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "../db_test_support.hpp"
#include "vel/conversation/cron/tables.hpp"
#include "vel/conversation/schema.hpp"
#include "vel/testing/support.hpp"

namespace vel::conversation {
namespace {

using test::ok;
using test::rows;

// One table's CREATE statement, cut out of the creation batch, so that each fixture below is
// the real definition with one fault put in.
std::string ddl(std::string_view table) {
  // The result ends at the first semicolon and includes it, so this works only while no definition
  // contains one inside a comment or literal.
  const std::string_view all = kCronOutputSchemaSql;
  // The space and bracket after the name keep a table from matching another whose name merely
  // starts the same way.
  const auto start = all.find("CREATE TABLE IF NOT EXISTS " + std::string(table) + " (");
  const auto end = all.find(';', start);
  // If the start was not found, the search for the semicolon also begins at npos and finds
  // nothing, so one test after both searches is enough.
  if (start == std::string_view::npos || end == std::string_view::npos) throw std::logic_error("no DDL for table");
  return std::string(all.substr(start, end - start + 1));
}

// Replaces the first occurrence only. A missing text throws, because otherwise a reworded schema
// would turn a faulty fixture into a correct one without notice.
std::string with(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  if (at == std::string::npos) throw std::logic_error("fixture text not found: " + std::string(from));
  return text.replace(at, from.size(), to);
}

// Matches the names of tables and of indexes alike, including the ones SQLite creates itself for
// keys, which carry the table's name. An index such as jobs_by_job_id is not listed.
std::vector<std::string> cron_objects(sqlite::Database& db) {
  return rows(db, "SELECT type || ' ' || name FROM sqlite_master WHERE name LIKE '%cron_output%' ORDER BY name");
}

// Initialised before main in the order written, which the derived constant below needs. If a
// definition cannot be found here, the exception ends the program before any test starts.
const std::string kJobs = ddl(kCronOutputJobs);
const std::string kRoutes = ddl(kCronOutputRouteVersions);
const std::string kRuns = ddl(kCronOutputRuns);
const std::string kSync = ddl(kCronOutputSyncState);
// The base for the index cases: with the column's own UNIQUE gone, only a separately created index
// can meet the requirement.
const std::string kJobsWithoutUnique = with(kJobs, "job_id TEXT UNIQUE", "job_id TEXT");

// The whole display text is compared, so changing the wording of the error means changing it here
// as well.
std::string incompatible(std::string_view table, std::string_view reason) {
  return "internal error: incompatible Cron schema extension table " + std::string(table) + ": " + std::string(reason);
}

// For stored text that could not be produced by running a CREATE statement, such as an unclosed
// quote. It is appended to the schema entry of a table the setup has already made.
struct StoredTail {
  std::string_view table;
  std::string text;  // appended to the table's stored CREATE text; SQLite reads only up to a ';'
};

struct DdlCase {
  std::string name;
  // May name only the table under test; the open creates the others. Statements run in order, so
  // an index comes after its table.
  std::vector<std::string> setup;  // run into the fresh file before the open
  std::optional<StoredTail> tail;
  std::string expected;  // display text of the failed open; "" → the open succeeds
};

// Each entry shows either a variation that is harmless or one that breaks a guarantee. Letter case
// of types, extra columns, brackets and the order of the listed values are harmless. Of the unique
// indexes, one over (job_id, task_name) is refused since it would let a job id repeat under
// another task name, while a plain one on job_id passes under any name, even one with quotes in
// it.
TEST(CronOutputSchema, DdlFixtures) {
  const DdlCase cases[] = {
      {"fresh file", {}, {}, ""},
      {"missing column", {with(kJobs, "    task_name TEXT NOT NULL,\n", "")}, {},
       incompatible(kCronOutputJobs, "missing task_name column")},
      {"lower- and mixed-case types and an extra column pass",
       {with(with(kJobs, "conversation_id TEXT", "conversation_id text"), "retired_at_ms INTEGER",
             "retired_at_ms Integer,\n    note TEXT")},
       {},
       ""},
      {"NOT NULL missing",
       {with(kSync, "last_complete_sync_at_ms INTEGER NOT NULL", "last_complete_sync_at_ms INTEGER")}, {},
       incompatible(kCronOutputSyncState, "last_complete_sync_at_ms column has an incompatible definition")},
      {"key columns in another order",
       {with(kRoutes, "PRIMARY KEY (conversation_id, version)", "PRIMARY KEY (version, conversation_id)")}, {},
       incompatible(kCronOutputRouteVersions, "conversation_id column has an incompatible definition")},
      {"no UNIQUE on job_id", {kJobsWithoutUnique}, {}, incompatible(kCronOutputJobs, "missing unique index on job_id")},
      {"a separate unique index on job_id passes",
       {kJobsWithoutUnique, "CREATE UNIQUE INDEX jobs_by_job_id ON cron_output_jobs(job_id)"}, {}, ""},
      {"a unique index whose name holds quotes is read by its name",
       {kJobsWithoutUnique, R"(CREATE UNIQUE INDEX "it's'); x" ON cron_output_jobs(job_id))"}, {}, ""},
      {"a partial unique index does not count",
       {kJobsWithoutUnique, "CREATE UNIQUE INDEX jobs_by_job_id ON cron_output_jobs(job_id) WHERE job_id IS NOT NULL"},
       {},
       incompatible(kCronOutputJobs, "missing unique index on job_id")},
      {"a unique index over two columns does not count",
       {kJobsWithoutUnique, "CREATE UNIQUE INDEX jobs_by_job_id ON cron_output_jobs(job_id, task_name)"}, {},
       incompatible(kCronOutputJobs, "missing unique index on job_id")},
      {"index name taken on another table",
       {"CREATE TABLE other (a)", "CREATE INDEX idx_cron_output_jobs_active ON other(a)"}, {},
       incompatible(kCronOutputJobs, "missing idx_cron_output_jobs_active index")},
      {"version ascending in the routes index",
       {kRoutes,
        "CREATE INDEX idx_cron_output_routes_effective ON cron_output_route_versions"
        "(conversation_id, status, effective_at_ms DESC, version)"},
       {},
       incompatible(kCronOutputRouteVersions, "idx_cron_output_routes_effective has incompatible columns")},
      {"routes index UNIQUE",
       {kRoutes,
        "CREATE UNIQUE INDEX idx_cron_output_routes_effective ON cron_output_route_versions"
        "(conversation_id, status, effective_at_ms DESC, version DESC)"},
       {},
       incompatible(kCronOutputRouteVersions, "idx_cron_output_routes_effective must be non-unique and non-partial")},
      {"runs index partial",
       {kRuns,
        "CREATE INDEX idx_cron_output_runs_job_time ON cron_output_runs(job_id, effective_run_at_ms) "
        "WHERE disposition = 'imported'"},
       {},
       incompatible(kCronOutputRuns, "idx_cron_output_runs_job_time must be non-unique and non-partial")},
      {"ON DELETE SET NULL", {with(kRoutes, "ON DELETE CASCADE", "ON DELETE SET NULL")}, {},
       incompatible(kCronOutputRouteVersions, "missing cascading foreign key for conversation_id")},
      {"no ON DELETE clause", {with(kSync, " ON DELETE CASCADE", "")}, {},
       incompatible(kCronOutputSyncState, "missing cascading foreign key for conversation_id")},
      {"cascade in lower case passes", {with(kRoutes, "ON DELETE CASCADE", "on delete cascade")}, {}, ""},
      {"doubly parenthesised CHECK in another order passes",
       {with(kRoutes, "CHECK(status IN ('pending', 'active'))", "CHECK ((status IN ('active', 'pending')))")}, {}, ""},
      {"'Pending'", {with(kRoutes, "'pending', 'active'", "'Pending', 'active'")}, {},
       incompatible(kCronOutputRouteVersions, "status CHECK constraint has an incompatible enum domain")},
      {"mode without 'none'", {with(kRoutes, "'main', 'external', 'none'", "'main', 'external'")}, {},
       incompatible(kCronOutputRouteVersions, "mode CHECK constraint has an incompatible enum domain")},
      {"repeated literal", {with(kRoutes, "'pending', 'active'", "'pending', 'active', 'pending'")}, {},
       incompatible(kCronOutputRouteVersions, "status has a non-canonical CHECK constraint")},
      {"empty list", {with(kRuns, "'imported', 'skipped'", "")}, {},
       incompatible(kCronOutputRuns, "disposition has a non-canonical CHECK constraint")},
      {"OR instead of IN",
       {with(kRuns, "disposition IN ('imported', 'skipped')", "disposition = 'imported' OR disposition = 'skipped'")},
       {},
       incompatible(kCronOutputRuns, "disposition has a non-canonical CHECK constraint")},
      {"COLLATE NOCASE", {with(kRoutes, "status TEXT NOT NULL", "status TEXT NOT NULL COLLATE NOCASE")}, {},
       incompatible(kCronOutputRouteVersions, "status must use the default BINARY collation")},
      {"quoted \"BINARY\" and lower-case binary pass",
       {with(with(kRoutes, "status TEXT NOT NULL", "status TEXT NOT NULL COLLATE \"BINARY\""), "mode TEXT NOT NULL",
             "mode TEXT NOT NULL COLLATE binary")},
       {},
       ""},
      {"a second CHECK mentioning status",
       {with(kRoutes, "PRIMARY KEY (conversation_id, version)",
             "PRIMARY KEY (conversation_id, version),\n    CHECK (status <> mode)")},
       {},
       incompatible(kCronOutputRouteVersions, "status must have exactly one standalone enum CHECK constraint")},
      {"two COLLATE clauses",
       {with(kRoutes, "status TEXT NOT NULL", "status TEXT NOT NULL COLLATE BINARY COLLATE BINARY")}, {},
       "internal error: cannot parse cron_output_route_versions.status definition: multiple COLLATE clauses"},
      {"unterminated ' in the stored text", {kRuns}, StoredTail{kCronOutputRuns, "; 'never closed"},
       "internal error: cannot parse cron_output_runs schema: unterminated ' quote"},
      {"unterminated block comment in the stored text", {kRoutes}, StoredTail{kCronOutputRouteVersions, " /* open"},
       "internal error: cannot parse cron_output_route_versions schema: unterminated block comment"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory per case, because the setup leaves altered tables behind.
    vel::testing::TempDir dir;
    // Has to be the name the normal open looks for, or it would create a second file and never see
    // the fixture.
    const auto file = dir / std::string(kDatabaseFileName);
    std::vector<std::string> before;
    {
      // This handle lives only inside the block, so the open below works on the file and not on a
      // schema this connection has already parsed.
      auto db = test::open_file(file);
      for (const auto& statement : c.setup) ok(db.exec(statement));
      if (c.tail) {
        // SQLite refuses direct changes to sqlite_master unless this is switched on.
        ok(db.exec("PRAGMA writable_schema = ON"));
        // Appending keeps the valid definition in front, and the tail is bound as a parameter
        // because it contains quotes itself.
        ok(db.execute("UPDATE sqlite_master SET sql = sql || ?1 WHERE type = 'table' AND name = ?2", c.tail->text,
                      c.tail->table));
        ok(db.exec("PRAGMA writable_schema = OFF"));
      }
      // Taken after the setup and before the open, so it is empty for a fresh file and otherwise
      // holds just what the fixture made.
      before = cron_objects(db);
    }

    auto opened = open_conversation_database(dir.path());
    // A second connection, so the result can be inspected whether or not the open succeeded.
    auto db = test::open_file(file);
    if (c.expected.empty()) {
      // The error is read only if the expectation fails, since gtest evaluates the streamed part
      // in that case alone.
      EXPECT_TRUE(opened) << opened.error();
      const auto objects = cron_objects(db);
      // Holds for the fixtures that supplied one table too: an accepted table does not stop the
      // rest from being created.
      for (std::string_view name : {kCronOutputJobs, kCronOutputRouteVersions, kCronOutputRuns, kCronOutputSyncState}) {
        EXPECT_TRUE(test::has_object(db, name)) << name;
      }
      for (std::string_view name :
           {kCronOutputJobsActiveIndex, kCronOutputRoutesEffectiveIndex, kCronOutputRunsJobTimeIndex}) {
        EXPECT_TRUE(test::has_object(db, name)) << name;
      }
    } else {
      // ASSERT, because reading the error below makes sense only after a failed open.
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().display(), c.expected);
      // The whole cron transaction was rolled back: what this open created is gone again.
      EXPECT_EQ(cron_objects(db), before);
      // The numbered steps before it were committed on their own.
      EXPECT_EQ(test::value(db, "SELECT version FROM schema_version"), "6");
    }
  }
}

// Both parts of the check are reached without a stored table: the first two texts are close to the
// real definition, the last lacks the column altogether.
TEST(CronOutputSchema, TextsSqliteWouldNotStore) {
  // SQLite refuses these definitions itself, so they can only be met as text.
  const struct {
    std::string name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"trailing comma in the list", with(kRoutes, "'pending', 'active'", "'pending', 'active',"),
       incompatible(kCronOutputRouteVersions, "status has a non-canonical CHECK constraint")},
      {"definition list never closed", with(kRoutes, "version)\n);", "version)\n;"),
       "internal error: cannot parse cron_output_route_versions schema: unterminated table definition"},
  };
  vel::testing::TempDir dir;
  // One scratch file serves all texts, because a refused statement leaves no table behind.
  auto db = test::open_file(dir / "scratch.sqlite");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Confirms the premise of the case: if SQLite accepted the text, it would belong with the
    // stored fixtures.
    EXPECT_FALSE(db.exec(c.text));
    auto r = check_create_table_text(kCronOutputRouteVersions, c.text, route_version_enums());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), c.expected);
  }
  // A definition list that lost the column altogether (and so would fail the column check first).
  auto r = check_create_table_text(kCronOutputRuns, "CREATE TABLE cron_output_runs (run_key TEXT)", run_enums());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "internal error: cannot parse cron_output_runs.disposition definition: missing disposition column definition");
}

TEST(CronOutputSchema, CheckInsideTheCallersTransaction) {
  vel::testing::TempDir dir;
  auto db = test::open_file(dir / "t.sqlite");
  {
    // Never committed: leaving the block destroys the transaction, and that rolls back the tables
    // made in it.
    auto tx = ok(sqlite::Transaction::begin(db));
    ok(ensure_cron_output_schema(tx));
    EXPECT_TRUE(db.in_transaction());  // the caller decides: not committed here
  }
  // Proves that the creation took part in the caller's transaction, as a commit of its own would
  // have left the tables here.
  EXPECT_EQ(cron_objects(db), std::vector<std::string>{});
  // The same steps with a commit at the end. Starting again on the same connection also shows that
  // the rollback left it usable.
  auto tx = ok(sqlite::Transaction::begin(db));
  ok(ensure_cron_output_schema(tx));
  ok(tx.commit());
  EXPECT_EQ(rows(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'cron_output%' ORDER BY name"),
            (std::vector<std::string>{"cron_output_jobs", "cron_output_route_versions", "cron_output_runs",
                                      "cron_output_sync_state"}));
  ok(check_cron_output_schema(db));  // and again on the tables as they now are
}

}  // namespace
}  // namespace vel::conversation
