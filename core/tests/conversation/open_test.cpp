/*
 * Checks what opening the conversation database does to the file in a directory: the schema and
 * version it leaves, the settings of its connection, and the error it gives when the open fails.
 * The upgrade tests write a fixture into the file through a plain connection, run the open, then
 * read sqlite_master and the recorded version through a new plain connection. The file is the only
 * state passed between these stages, so the fixture connections sit in inner blocks that end
 * before the open. Fixtures for older files are built from migration_steps(), while the expected
 * version 6 and the column lists are spelled out here and must follow when a step is added.
 */
#include "vel/conversation/schema.hpp"

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>

#include "db_test_support.hpp"
#include "vel/conversation/store.hpp"
#include "vel/testing/support.hpp"

namespace vel::conversation {
namespace {

namespace asio = boost::asio;
using test::ok;
using test::rows;
using test::value;
using Rows = std::vector<std::string>;

// A database as an older build left it: the first `steps` steps applied and `version` (an SQL
// literal) recorded.
std::string schema_at(std::uint32_t steps, const std::string& version) {
  // The steps do not record a version themselves here, so the table is made by hand. An INTEGER
  // column in SQLite still keeps text that is not a number, which lets a fixture record 'abc'.
  std::string sql = "CREATE TABLE schema_version (id INTEGER PRIMARY KEY CHECK (id = 1), version INTEGER NOT NULL);\n";
  for (const MigrationStep& step : migration_steps()) {
    // The steps applied and the version recorded are independent: schema_at(6, "7") has the tables
    // of all steps up to 6 but claims to be newer.
    if (step.number <= steps) sql += std::string(step.sql) + "\n";
  }
  return sql + "INSERT INTO schema_version (id, version) VALUES (1, " + version + ");";
}

// Everything about the schema that an open could change.
Rows snapshot(sqlite::Database& db) {
  auto out = rows(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  // SQLite raises this cookie whenever the schema changes, so a table dropped and made again with
  // the same text would still show up as a difference.
  out.push_back("cookie " + value(db, "PRAGMA schema_version"));
  out.push_back("version " + value(db, "SELECT quote(version) FROM schema_version"));
  return out;
}

// Gives one row per column in table order, as name|type|not null|default|primary key:
// "pinned|INTEGER|1|0|0" is a NOT NULL column with default 0 outside the key. "notnull" is quoted
// because it is also an SQL keyword in SQLite.
Rows columns(sqlite::Database& db, const std::string& table) {
  return rows(db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "')");
}

std::filesystem::path db_file(const vel::testing::TempDir& dir) { return dir / std::string(kDatabaseFileName); }

TEST(OpenConversationDatabase, FreshDirectoryGetsTheWholeSchema) {
  vel::testing::TempDir dir;
  ASSERT_FALSE(std::filesystem::exists(db_file(dir)));
  ok(open_conversation_database(dir.path()));
  ASSERT_TRUE(std::filesystem::exists(db_file(dir)));

  auto db = test::open_file(db_file(dir));
  EXPECT_EQ(rows(db, "SELECT id, version FROM schema_version"), Rows{"1|6"});
  // The order counts: SQLite puts a column added by ALTER TABLE last, so archived and
  // gateway_session_id follow the older ones. The id shows 0 for not null because SQLite does not
  // imply NOT NULL for a TEXT primary key.
  EXPECT_EQ(columns(db, "conversations"),
            (Rows{"id|TEXT|0|NULL|1", "title|TEXT|1|NULL|0", "created_at_ms|INTEGER|1|NULL|0",
                  "updated_at_ms|INTEGER|1|NULL|0", "pinned|INTEGER|1|0|0", "message_count|INTEGER|1|0|0",
                  "archived|INTEGER|1|0|0", "gateway_session_id|TEXT|0|NULL|0"}));
  EXPECT_EQ(columns(db, "messages"),
            (Rows{"id|TEXT|0|NULL|1", "conversation_id|TEXT|1|NULL|0", "role|TEXT|1|NULL|0", "content|TEXT|1|NULL|0",
                  "tool_calls_json|TEXT|0|NULL|0", "created_at_ms|INTEGER|1|NULL|0", "seq|INTEGER|1|NULL|0",
                  "attachments_json|TEXT|0|NULL|0", "thinking|TEXT|0|NULL|0", "idempotency_key|TEXT|0|NULL|0",
                  "gateway_entry_id|TEXT|0|NULL|0"}));
  EXPECT_EQ(columns(db, "sync_queue"),
            (Rows{"id|INTEGER|0|NULL|1", "kind|TEXT|1|NULL|0", "payload_json|TEXT|1|NULL|0",
                  "created_at_ms|INTEGER|1|NULL|0", "attempts|INTEGER|1|0|0", "last_error|TEXT|0|NULL|0"}));
  EXPECT_EQ(value(db, "SELECT sql LIKE '%AUTOINCREMENT%' FROM sqlite_master WHERE name = 'sync_queue'"), "1");
  // The cascade removes a conversation's messages with it, but only on a connection that has
  // foreign_keys on, which ConnectionSettings checks.
  EXPECT_EQ(rows(db, "SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list('messages')"),
            Rows{"conversations|conversation_id|id|CASCADE"});

  const struct {
    std::string index, table;
    Rows keys;  // name|descending
  } indexes[] = {
      {"idx_conversations_sort", "conversations", {"pinned|1", "updated_at_ms|1"}},
      {"idx_messages_conv_seq", "messages", {"conversation_id|0", "seq|0"}},
      {"idx_sync_queue_fifo", "sync_queue", {"id|0"}},
  };
  for (const auto& i : indexes) {
    SCOPED_TRACE(i.index);
    EXPECT_EQ(value(db, "SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name = '" + i.index + "'"),
              i.table);
    EXPECT_EQ(rows(db, "SELECT name, desc FROM pragma_index_xinfo('" + i.index + "') WHERE key"), i.keys);
  }

  // The column comments are part of the stored schema text.
  const std::string conversations = value(db, "SELECT sql FROM sqlite_master WHERE name = 'conversations'");
  const std::string messages = value(db, "SELECT sql FROM sqlite_master WHERE name = 'messages'");
  const std::string queue = value(db, "SELECT sql FROM sqlite_master WHERE name = 'sync_queue'");
  EXPECT_NE(conversations.find("-- 0/1 boolean"), std::string::npos);
  EXPECT_NE(messages.find("-- 'user' | 'assistant' | 'system'"), std::string::npos);
  EXPECT_NE(messages.find("-- nullable JSON array"), std::string::npos);
  EXPECT_NE(messages.find("-- server-side per-conversation"), std::string::npos);
  EXPECT_NE(queue.find("-- 'upsert_conv' | 'delete_conv' | 'append_msg' | ..."), std::string::npos);

  for (const char* table : {"cron_output_jobs", "cron_output_route_versions", "cron_output_runs",
                            "cron_output_sync_state"}) {
    EXPECT_TRUE(test::has_object(db, table)) << table;
  }
}

// foreign_keys, synchronous and busy_timeout belong to a connection, not to the file, so they must
// be read inside store.run; a connection from test::open_file would show its own values.
TEST(OpenConversationDatabase, ConnectionSettings) {
  vel::testing::TempDir dir;
  auto store = ok(open_conversation_store(dir.path()));
  std::optional<Result<Rows>> got;
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    got = co_await store.run([](sqlite::Database& db) -> Result<Rows> {
      return Rows{value(db, "PRAGMA foreign_keys"), value(db, "PRAGMA journal_mode"),
                  value(db, "PRAGMA synchronous"), value(db, "PRAGMA busy_timeout")};
    });
  });
  // The optional is empty if the coroutine never got to the assignment, and the Result inside may
  // hold an error; both are ruled out before the double dereference below.
  ASSERT_TRUE(got && *got);
  // In order: foreign keys on, write-ahead log, synchronous 1 (NORMAL), and a wait of 5000 ms on a
  // locked database.
  EXPECT_EQ(**got, (Rows{"1", "wal", "1", "5000"}));
}

struct OpenCase {
  std::string name;
  std::string fixture;   // SQL run into the file before the open
  std::string error;     // display text of the failure; "" → the open succeeds
  // quote() keeps the stored type visible: text comes back as 'abc' with its quotes, a number
  // without.
  std::string version;   // quote(version) afterwards
  Rows present, absent;  // sqlite_master names afterwards
  // Stays false for the Cron case although its open fails: there the steps have already been
  // committed at version 6 when the check of the Cron table fails.
  bool untouched = false;  // sqlite_master exactly as the fixture left it
};

TEST(OpenConversationDatabase, OpeningTable) {
  // These tables do not come from the numbered steps: a file recorded at 6 without them gets them
  // on open. They are added after the steps, so a refused version or a failed step leaves them
  // absent.
  const Rows kCronTables = {"cron_output_jobs", "cron_output_route_versions", "cron_output_runs",
                            "cron_output_sync_state"};
  // A version that counts as 0 starts the steps from the first, which then meets the existing
  // conversations table. The large number is 2^32 + 6: cut to 32 bits it would read as 6 and pass
  // for a current file, so this case proves the range is checked first. The failing steps leave
  // the version at the last finished step, 4 when step 5 fails and 3 when step 4 fails.
  const OpenCase cases[] = {
      {"fresh file", "", "", "6", {"conversations", "messages", "sync_queue"}, {}},
      // Recorded at 6 with none of the step tables: any step that ran would add them or fail.
      {"already at v6 runs no step",
       "CREATE TABLE schema_version (id INTEGER PRIMARY KEY CHECK (id = 1), version INTEGER NOT NULL);"
       "INSERT INTO schema_version VALUES (1, 6);",
       "",
       "6",
       kCronTables,
       {"conversations", "messages", "sync_queue"}},
      {"v3 runs steps 4 to 6", schema_at(3, "3"), "", "6", kCronTables, {}},
      {"v7 is refused and left alone", schema_at(6, "7"),
       "storage error: DB at schema v7 but this binary only knows v6; refusing to downgrade. Upgrade the app.", "7",
       {"conversations"}, kCronTables, true},
      {"text version counts as 0", schema_at(6, "'abc'"), "storage error: table conversations already exists",
       "'abc'", {}, kCronTables, true},
      {"negative version counts as 0", schema_at(6, "-1"), "storage error: table conversations already exists", "-1",
       {}, kCronTables, true},
      {"version beyond 32 bits counts as 0", schema_at(6, "4294967302"),
       "storage error: table conversations already exists", "4294967302", {}, kCronTables, true},
      {"step 5 fails on a v4 file that has archived already",
       schema_at(4, "4") + "ALTER TABLE conversations ADD COLUMN archived INTEGER NOT NULL DEFAULT 0;",
       "storage error: duplicate column name: archived", "4", {}, kCronTables, true},
      // Step 4 has two statements: the first one's column must go again with the second's failure.
      {"step 4 fails as a whole", schema_at(3, "3") + "ALTER TABLE messages ADD COLUMN gateway_entry_id TEXT;",
       "storage error: duplicate column name: gateway_entry_id", "3", {}, kCronTables, true},
      {"cron_output_jobs without UNIQUE(job_id)",
       "CREATE TABLE cron_output_jobs (conversation_id TEXT PRIMARY KEY, job_id TEXT, task_name TEXT NOT NULL,"
       " created_at_ms INTEGER NOT NULL, retired_at_ms INTEGER);",
       "internal error: incompatible Cron schema extension table cron_output_jobs: missing unique index on job_id",
       "6",
       {"cron_output_jobs", "conversations", "messages", "sync_queue"},
       {"cron_output_route_versions", "cron_output_runs", "cron_output_sync_state", "idx_cron_output_jobs_active"}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vel::testing::TempDir dir;
    Rows before;
    {
      auto db = test::open_file(db_file(dir));
      ok(db.exec(c.fixture));
      before = rows(db, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
    }

    auto opened = open_conversation_database(dir.path());
    if (c.error.empty()) {
      // The streamed error is evaluated only when the expectation fails, so a successful result is
      // not asked for an error it does not hold.
      EXPECT_TRUE(opened) << opened.error();
    } else {
      // An ASSERT leaves the whole test, so the cases after this one do not run if an open
      // succeeds unexpectedly.
      ASSERT_FALSE(opened);
      // Both kinds are accepted because the table mixes them; the prefix of the exact text below,
      // "storage error" or "internal error", tells which one the case needs.
      EXPECT_TRUE(opened.error().is<CoreError::Storage>() || opened.error().is<CoreError::Internal>());
      EXPECT_EQ(opened.error().display(), c.error);
    }

    auto db = test::open_file(db_file(dir));
    EXPECT_EQ(value(db, "SELECT quote(version) FROM schema_version"), c.version);
    for (const auto& name : c.present) EXPECT_TRUE(test::has_object(db, name)) << name << " missing";
    for (const auto& name : c.absent) EXPECT_FALSE(test::has_object(db, name)) << name << " present";
    if (c.untouched) {
      EXPECT_EQ(rows(db, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name"), before);
    }
  }
}

TEST(OpenConversationDatabase, OlderFileKeepsItsRowsThroughTheSteps) {
  vel::testing::TempDir dir;
  {
    auto db = test::open_file(db_file(dir));
    ok(db.exec(schema_at(3, "3") +
               "INSERT INTO conversations (id, title, created_at_ms, updated_at_ms) VALUES ('c1', 'T', 1, 2);"
               "INSERT INTO messages (id, conversation_id, role, content, created_at_ms, seq, thinking)"
               " VALUES ('m1', 'c1', 'user', 'hi', 3, 1, 'hmm');"));
  }
  ok(open_conversation_database(dir.path()));
  auto db = test::open_file(db_file(dir));
  // The existing row takes the default 0 for archived. SQLite refuses to add a NOT NULL column
  // without a non-null default, so a step that adds one must supply it.
  EXPECT_EQ(rows(db, "SELECT id, archived, gateway_session_id FROM conversations"), Rows{"c1|0|NULL"});
  EXPECT_EQ(rows(db, "SELECT id, thinking, idempotency_key, gateway_entry_id FROM messages"),
            Rows{"m1|hmm|NULL|NULL"});
}

TEST(OpenConversationDatabase, NextOpenResumesAtTheFailedStep) {
  vel::testing::TempDir dir;
  {
    auto db = test::open_file(db_file(dir));
    // The column that step 5 adds is already there, so the first open stops at that step.
    ok(db.exec(schema_at(4, "4") + "ALTER TABLE conversations ADD COLUMN archived INTEGER NOT NULL DEFAULT 0;"));
  }
  ASSERT_FALSE(open_conversation_database(dir.path()));
  {
    auto db = test::open_file(db_file(dir));
    // The version must still be 4 here: if the failed step had been recorded, the next open would
    // skip it and the schema would stay incomplete.
    EXPECT_EQ(value(db, "SELECT version FROM schema_version"), "4");
    ok(db.exec("ALTER TABLE conversations DROP COLUMN archived;"));  // the obstacle goes
  }
  ok(open_conversation_database(dir.path()));
  auto db = test::open_file(db_file(dir));
  EXPECT_EQ(value(db, "SELECT version FROM schema_version"), "6");
  // Columns 0 to 5 are id to message_count, so cid 6 and up are those added by the later steps.
  // Finding each once, in this order, shows that the second open ran step 5 and then went on.
  EXPECT_EQ(value(db, "SELECT group_concat(name, ',') FROM pragma_table_info('conversations') WHERE cid >= 6"),
            "archived,gateway_session_id");
}

TEST(OpenConversationDatabase, SecondOpenChangesNothing) {
  vel::testing::TempDir dir;
  ok(open_conversation_database(dir.path()));
  Rows first;
  {
    auto db = test::open_file(db_file(dir));
    first = snapshot(db);
  }
  ok(open_conversation_database(dir.path()));
  auto db = test::open_file(db_file(dir));
  // Equal cookies show that the second open made no schema change at all, not just that it ended
  // with the same tables.
  EXPECT_EQ(snapshot(db), first);
}

TEST(OpenConversationDatabase, UnopenableFileIsAStorageError) {
  vel::testing::TempDir dir;
  // The parent directory does not exist, and SQLite creates a missing file but not a missing
  // directory. The open does not create it either.
  auto opened = open_conversation_database(dir / "missing");
  ASSERT_FALSE(opened);
  ASSERT_TRUE(opened.error().is<CoreError::Storage>());
  // The SQLite result code must survive inside the error beside the display text. The type is
  // asserted first because get is dereferenced here.
  EXPECT_EQ(opened.error().get<CoreError::Storage>()->error.code, SQLITE_CANTOPEN);
  EXPECT_EQ(opened.error().display(), "storage error: unable to open database file");
}

}  // namespace
}  // namespace vel::conversation
