/*
 * Lets a test drive the managed-cron operations as plain blocking calls and compare what they did
 * as text. An awaitable goes through await, its result through outcome, and each record through
 * the matching show overload. The table readers then give the stored rows in a fixed order, so a
 * test can check both the answer and its effect on the database. A test fixture at the end
 * combines these helpers with a store for each test.
 */
#pragma once

// A store on a real database file (opened the way the program opens it) and readable forms of
// the managed-cron records, so that a failing comparison prints rows rather than bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "../db_test_support.hpp"
#include "vel/conversation/cron/output_jobs.hpp"
#include "vel/conversation/cron/output_runs.hpp"
#include "vel/conversation/store.hpp"
#include "vel/testing/support.hpp"

namespace vel::conversation::test {

using Rows = std::vector<std::string>;

// Runs one operation on a fresh io_context and hands back its result.
template <class T>
T await(boost::asio::awaitable<T> op) {
  // The optional lets T lack a default constructor. It is filled inside the coroutine and read
  // after run_coro returns, so the operation must have finished by then; the reference captures
  // rely on that too.
  std::optional<T> out;
  vel::testing::run_coro([&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(op)); });
  return std::move(*out);
}

// An empty string prints as nothing and so differs from an absent value, but a stored text "NULL"
// would look the same as an absent one.
inline std::string opt(const std::optional<std::string>& v) { return v ? *v : "NULL"; }
inline std::string opt(const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : "NULL"; }

// "mode|channel|account|target"
inline std::string show(const CronOutputConfig& c) {
  // For kExternal the part after the mode is "telegram|acct|@me". Separators inside values are not
  // escaped.
  return std::string(to_string(c.mode)) + "|" + opt(c.channel) + "|" + opt(c.account_id) + "|" + opt(c.target);
}
// "conversation|job|task|created|retired|version|effective|mode|channel|account|target"
inline std::string show(const CronOutputJob& j) {
  return j.conversation_id + "|" + opt(j.job_id) + "|" + j.task_name + "|" + std::to_string(j.created_at_ms) + "|" +
         opt(j.retired_at_ms) + "|" + std::to_string(j.route_version) + "|" +
         std::to_string(j.route_effective_at_ms) + "|" + show(j.output);
}

// "version|effective|mode|channel|account|target"
inline std::string show(const CronOutputRouteVersion& v) {
  return std::to_string(v.version) + "|" + std::to_string(v.effective_at_ms) + "|" + show(v.output);
}
// "job|time"
inline std::string show(const PendingOutputRetirement& p) {
  return p.job_id + "|" + std::to_string(p.retired_at_ms);
}
// "run_key|skipped|message"
inline std::string show(const CronRunImportOutcome& o) {
  return o.run_key + "|" + (o.skipped ? "skipped" : "kept") + "|" + opt(o.message_id);
}
// A record to synchronise and its newest run key: "conversation|job|…|target newest=key"
inline std::string show(const OutputJobToSync& s) { return show(s.first) + " newest=" + opt(s.second); }

// What an operation gave, as one line: "ok", its value, or the kind of error and its text.
inline std::string outcome_of(const CoreError& e) {
  // The prefix keeps a storage failure and an internal one apart even when their texts are equal.
  if (const auto* s = e.get<CoreError::Storage>()) return "storage: " + s->error.message;
  if (const auto* i = e.get<CoreError::Internal>()) return "internal: " + i->text;
  return "other: " + e.display();
}
inline std::string outcome(const VoidResult& r) { return r ? "ok" : outcome_of(r.error()); }
inline std::string outcome(const Result<std::int64_t>& r) { return r ? std::to_string(*r) : outcome_of(r.error()); }
// A pair of "abc" and 3 prints as "abc#3".
inline std::string outcome(const Result<std::pair<std::string, std::int64_t>>& r) {
  return r ? r->first + "#" + std::to_string(r->second) : outcome_of(r.error());
}
// Two items print as "[x, y]" and an empty list as "[]", so an empty success cannot be mistaken
// for a failure. A new item type needs its own show overload.
template <class T>
std::string outcome(const Result<std::vector<T>>& r) {
  if (!r) return outcome_of(r.error());
  std::string out;
  for (const auto& item : *r) out += (out.empty() ? "" : ", ") + show(item);
  return "[" + out + "]";
}

// Three cases stay distinct: a failure, a success without a value ("none") and a value.
template <class T>
std::string outcome(const Result<std::optional<T>>& r) {
  if (!r) return outcome_of(r.error());
  return *r ? show(**r) : "none";
}

inline const CronOutputConfig kMain{};
inline const CronOutputConfig kExternal{CronOutputMode::External, "telegram", "acct", "@me"};
inline const CronOutputConfig kNone{CronOutputMode::None, {}, {}, {}};

// A store of its own in a scratch folder, opened by the program's opening sequence.
struct CronStore {
  // The folder is declared before the store because members are built in order and destroyed in
  // reverse: it exists when the database is opened and outlives the store.
  vel::testing::TempDir dir;
  ConversationStore store = ok(open_conversation_store(dir.path()));

  Rows query(const std::string& sql) {
    return ok(await(store.run([sql](sqlite::Database& db) -> Result<Rows> { return rows(db, sql); })));
  }
  void exec(const std::string& batch) {
    ok(await(store.run([batch](sqlite::Database& db) { return db.exec(batch); })));
  }
  // Reading by id makes the order of the queued entries part of the comparison.
  Rows queue() { return query("SELECT kind, payload_json FROM sync_queue ORDER BY id"); }

  std::string import(std::vector<CronRunImport> runs) {
    return outcome(await(import_cron_runs(store, std::move(runs))));
  }

  // An active record: created at `at` with route version 1 active.
  void add_job(const std::string& conversation, const std::string& job, std::int64_t at,
               const std::string& task = "Daily", const CronOutputConfig& output = kMain) {
    // The insert takes no job id; the bind that follows supplies it, finding the record by its
    // conversation. Both steps may also leave traces in other tables, so take a snapshot after
    // this call when testing a later operation.
    ok(await(insert_pending_output_job(store, conversation, task, output, at)));
    ok(await(bind_output_job(store, conversation, job)));
  }

  Rows jobs_table() {
    // The route is not among these columns; routes_table shows it, one row for each version.
    return query("SELECT conversation_id, job_id, task_name, created_at_ms, retired_at_ms FROM cron_output_jobs "
                 "ORDER BY conversation_id");
  }
  Rows routes_table() {
    return query("SELECT conversation_id, version, effective_at_ms, status, mode, channel, account_id, target "
                 "FROM cron_output_route_versions ORDER BY conversation_id, version");
  }
  Rows runs_table() {
    return query("SELECT run_key, job_id, conversation_id, effective_run_at_ms, disposition, message_id, "
                 "processed_at_ms FROM cron_output_runs ORDER BY run_key");
  }
  Rows conversations_table() {
    return query("SELECT id, title, created_at_ms, updated_at_ms, message_count FROM conversations ORDER BY id");
  }
  Rows messages_table() {
    // The id settles the order of messages that share a conversation and seq.
    return query("SELECT id, conversation_id, role, content, created_at_ms, seq FROM messages "
                 "ORDER BY conversation_id, seq, id");
  }
  Rows sync_state_table() {
    return query("SELECT conversation_id, newest_run_key, last_complete_sync_at_ms FROM cron_output_sync_state "
                 "ORDER BY conversation_id");
  }
  // Every table these operations touch, the sync queue included.
  Rows snapshot() {
    // Meant for comparing the state before and after an operation. The "--" row ahead of each
    // table marks where it begins, so equal rows in different tables cannot be confused, and seven
    // empty tables still give seven rows. Each table is read by a separate operation, not in one
    // transaction.
    Rows all;
    for (const auto& part : {jobs_table(), routes_table(), runs_table(), conversations_table(), messages_table(),
                             sync_state_table(), queue()}) {
      all.push_back("--");
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }
};

// Tests reach the store and its helpers as their own members. GoogleTest builds a new fixture for
// each test, so no rows carry over.
struct CronStoreTest : ::testing::Test, CronStore {};

}  // namespace vel::conversation::test
