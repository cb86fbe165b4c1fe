/*
 * Tests the conversation store as a place to run closures on the database, then the rules its
 * schema enforces. store.run hands a closure the database on another thread, one closure at a
 * time, and turns a thrown exception into an error result. store.transaction does the same with an
 * open transaction that is kept only if the closure succeeds. The schema tests go through raw SQL
 * and cover cascading deletes, queue ids and duplicate run keys. Each test has its own folder and
 * database, so ids and counts start from nothing.
 */
#include "vel/conversation/store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "db_test_support.hpp"
#include "vel/client/time.hpp"
#include "vel/testing/support.hpp"

namespace vel::conversation {
namespace {

namespace asio = boost::asio;
using test::ok;
using test::rows;
using test::value;
using Rows = std::vector<std::string>;

struct Store : ::testing::Test {
  vel::testing::TempDir dir;
  // Needs `dir` to be declared first: the folder must exist before the store opens in it and must
  // outlive the store.
  ConversationStore store = ok(open_conversation_store(dir.path()));

  // Runs one store operation to completion on a fresh io_context and hands back its result.
  template <class R>
  R await(std::function<asio::awaitable<R>()> op) {
    // The optional lets R be a type without a default constructor. It is filled when the operation
    // completes, which is why it is read only after run_coro returns.
    std::optional<R> out;
    vel::testing::run_coro([&]() -> asio::awaitable<void> { out.emplace(co_await op()); });
    return std::move(*out);
  }

  // The closure copies `sql` because it runs on another thread and shouldn't depend on the
  // caller's string.
  Rows query(const std::string& sql) {
    return ok(await<Result<Rows>>([&] {
      return store.run([sql](sqlite::Database& db) -> Result<Rows> { return rows(db, sql); });
    }));
  }

  void exec(const std::string& batch) {
    ok(await<VoidResult>([&] { return store.run([batch](sqlite::Database& db) { return db.exec(batch); }); }));
  }
};

TEST_F(Store, OperationRunsOffTheCallersThreadAndReturnsItsValue) {
  auto got = await<Result<std::thread::id>>([&] {
    return store.run([](sqlite::Database&) -> Result<std::thread::id> { return std::this_thread::get_id(); });
  });
  ASSERT_TRUE(got) << got.error();
  EXPECT_NE(*got, std::this_thread::get_id());
}

TEST_F(Store, ThrowingClosureIsABlockingTaskFailureAndReleasesTheLock) {
  auto got = await<VoidResult>([&] {
    return store.run([](sqlite::Database&) -> VoidResult { throw std::runtime_error("boom"); });
  });
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is<CoreError::BlockingTaskFailed>());
  // The exception's own text, "boom", is kept at the end of the message.
  EXPECT_EQ(got.error().display(), "internal error: spawn_blocking joined with error: task panicked: boom");
  // Had the failed closure kept the lock, this query would wait for it forever.
  EXPECT_EQ(query("SELECT 1"), Rows{"1"});  // the next operation gets the lock
}

TEST_F(Store, StorageFailureReachesTheCallerUnchanged) {
  auto got = await<Result<std::int64_t>>([&] {
    return store.run([](sqlite::Database& db) { return db.execute("INSERT INTO nope VALUES (1)"); });
  });
  ASSERT_FALSE(got);
  // The whole error is compared, so both SQLite codes and the message must survive the trip
  // between threads.
  EXPECT_EQ(got.error(), CoreError::storage(DbError{SQLITE_ERROR, SQLITE_ERROR, "no such table: nope"}));
}

// Each operation reads a counter, waits, and writes it back plus one, without a transaction.
// Only if every closure holds the lock from start to end does no increment get lost.
TEST_F(Store, OperationsNeverInterleave) {
  constexpr int kOps = 12;
  ASSERT_NO_THROW(exec("CREATE TABLE counter (n INTEGER); INSERT INTO counter VALUES (0);"));
  std::atomic<int> done{0};
  vel::testing::run_coro([&]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    // All twelve operations are started before any is awaited, so they compete for the lock. The
    // outer coroutine then returns at once; the count after it relies on run_coro going on until
    // the spawned operations have finished.
    for (int i = 0; i < kOps; ++i) {
      asio::co_spawn(
          ex,
          [this]() {
            return store.run([](sqlite::Database& db) -> VoidResult {
              const auto n = std::stoll(value(db, "SELECT n FROM counter"));
              // Widens the gap between reading and writing. If two closures overlapped here, both
              // would read the same n and write the same n + 1, and the final value would fall
              // short of 12.
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
              auto w = db.execute("UPDATE counter SET n = ?1", n + 1);
              if (!w) return fail(w.error());
              return {};
            });
          },
          [&done](std::exception_ptr, VoidResult r) {
            // Checks each result as well as the total, so a failed update is reported as such and
            // not just as a missing increment.
            EXPECT_TRUE(r);
            ++done;
          });
    }
    co_return;
  });
  EXPECT_EQ(done.load(), kOps);
  EXPECT_EQ(query("SELECT n FROM counter"), Rows{std::to_string(kOps)});
}

TEST_F(Store, UncommittedTransactionRollsBack) {
  auto got = await<VoidResult>([&] {
    return store.run([](sqlite::Database& db) -> VoidResult {
      // store.run opens no transaction of its own, so the closure begins one. Its destructor rolls
      // back, and returning success doesn't change that: only a commit keeps the row.
      auto tx = sqlite::Transaction::begin(db);
      if (!tx) return fail(tx.error());
      auto w = db.execute("INSERT INTO conversations (id, title, created_at_ms, updated_at_ms) VALUES ('c', 't', 1, 1)");
      if (!w) return fail(w.error());
      return {};  // returns without commit
    });
  });
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(query("SELECT count(*) FROM conversations"), Rows{"0"});
}

// A change and its sync-queue row commit together or not at all.
TEST_F(Store, SyncRowCommitsWithItsChangeOrNotAtAll) {
  // Builds the closure for both runs. With `then_fail` it repeats the id 'c1' after the
  // conversation and its queue row have been written, so there are two earlier writes to undo.
  auto change = [](bool then_fail) {
    return [then_fail](sqlite::Transaction& tx) -> VoidResult {
      auto w = tx.db().execute(
          "INSERT INTO conversations (id, title, created_at_ms, updated_at_ms) VALUES ('c1', 'T', 1, 1)");
      if (!w) return fail(w.error());
      if (auto q = enqueue_sync_row(tx, "upsert_conv", R"({"id":"c1"})"); !q) return q;
      if (then_fail) {
        auto dup = tx.db().execute("INSERT INTO conversations (id, title, created_at_ms, updated_at_ms)"
                                   " VALUES ('c1', 'again', 1, 1)");
        if (!dup) return fail(dup.error());
      }
      return {};
    };
  };

  auto failed = await<VoidResult>([&] { return store.transaction(change(true)); });
  ASSERT_FALSE(failed);
  ASSERT_TRUE(failed.error().is<CoreError::Storage>());
  // The extended code shows that the failure came from the repeated id and not from some earlier
  // step.
  EXPECT_EQ(failed.error().get<CoreError::Storage>()->error.extended_code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(query("SELECT (SELECT count(*) FROM conversations), (SELECT count(*) FROM sync_queue)"), Rows{"0|0"});

  // Readings taken on both sides bracket the queue row's own time stamp, which can't be known
  // exactly.
  const auto before = now_ms();
  auto committed = await<VoidResult>([&] { return store.transaction(change(false)); });
  const auto after = now_ms();
  ASSERT_TRUE(committed) << committed.error();
  EXPECT_EQ(query("SELECT id, title FROM conversations"), Rows{"c1|T"});
  auto queued = query("SELECT kind, payload_json, attempts, last_error FROM sync_queue");
  // A new queue row starts with no attempts and no last error.
  EXPECT_EQ(queued, Rows{"upsert_conv|{\"id\":\"c1\"}|0|NULL"});
  const auto at = std::stoll(query("SELECT created_at_ms FROM sync_queue").at(0));
  EXPECT_GE(at, before);
  EXPECT_LE(at, after);
}

TEST_F(Store, QueueIdsAreNeverReused) {
  auto enqueue = [&](int n) {
    return await<VoidResult>([&] {
      return store.transaction([n](sqlite::Transaction& tx) -> VoidResult {
        for (int i = 0; i < n; ++i) {
          if (auto r = enqueue_sync_row(tx, "append_msg", "{}"); !r) return r;
        }
        return {};
      });
    });
  };
  ASSERT_TRUE(enqueue(2));
  // Emptying the table is the point of the test. By default SQLite would give the next row id 1
  // again; the id must go on to 3, so that an id once seen can't later mean a different change.
  ASSERT_NO_THROW(exec("DELETE FROM sync_queue"));
  ASSERT_TRUE(enqueue(1));
  EXPECT_EQ(query("SELECT id FROM sync_queue"), Rows{"3"});
}

TEST_F(Store, DeletingAConversationRemovesItsMessages) {
  // The messages are not deleted by hand, so they go only through the foreign key's cascade, which
  // also needs enforcement switched on for the connection. "m3" belongs to 'c2' and shows that the
  // cascade stops at the deleted conversation.
  ASSERT_NO_THROW(exec(
      "INSERT INTO conversations (id, title, created_at_ms, updated_at_ms) VALUES ('c1', 'a', 1, 1), ('c2', 'b', 1, 1);"
      "INSERT INTO messages (id, conversation_id, role, content, created_at_ms, seq) VALUES"
      " ('m1', 'c1', 'user', 'x', 1, 1), ('m2', 'c1', 'assistant', 'y', 2, 2), ('m3', 'c2', 'user', 'z', 3, 1);"
      "DELETE FROM conversations WHERE id = 'c1';"));
  EXPECT_EQ(query("SELECT id FROM messages ORDER BY id"), Rows{"m3"});
}

TEST_F(Store, CronJobRowCascadesToRoutesAndSyncStateButNotRuns) {
  // The cron inserts name no columns, so their values depend on the column order of the schema.
  // Jobs are inserted first because the route and sync rows refer to them.
  ASSERT_NO_THROW(exec(
      "INSERT INTO cron_output_jobs VALUES ('c1', 'job-1', 'Digest', 10, NULL), ('c2', 'job-2', 'Other', 11, NULL);"
      "INSERT INTO cron_output_route_versions VALUES"
      " ('c1', 1, 10, 'active', 'main', NULL, NULL, NULL), ('c1', 2, 20, 'pending', 'external', 'ch', 'acc', 't'),"
      " ('c2', 1, 11, 'active', 'none', NULL, NULL, NULL);"
      "INSERT INTO cron_output_sync_state VALUES ('c1', 'run-b', 30), ('c2', NULL, 31);"
      "INSERT INTO cron_output_runs VALUES ('run-a', 'job-1', 'c1', 15, 'imported', 'm1', 16),"
      " ('run-b', 'job-1', 'c1', 25, 'skipped', NULL, 26);"
      "DELETE FROM cron_output_jobs WHERE conversation_id = 'c1';"));
  EXPECT_EQ(query("SELECT conversation_id, version FROM cron_output_route_versions"), Rows{"c2|1"});
  EXPECT_EQ(query("SELECT conversation_id FROM cron_output_sync_state"), Rows{"c2"});
  // Both runs belonged to the deleted job and remain, so the record of what was already handled
  // outlives the job.
  EXPECT_EQ(query("SELECT run_key FROM cron_output_runs ORDER BY run_key"), (Rows{"run-a", "run-b"}));

  // Because the run row is still there, the same run key is refused even though its job is gone.
  auto again = await<Result<std::int64_t>>([&] {
    return store.run([](sqlite::Database& db) {
      return db.execute("INSERT INTO cron_output_runs VALUES ('run-a', 'job-1', 'c1', 15, 'skipped', NULL, 40)");
    });
  });
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), CoreError::storage(DbError{SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_PRIMARYKEY,
                                                      "UNIQUE constraint failed: cron_output_runs.run_key"}));
}

}  // namespace
}  // namespace vel::conversation
