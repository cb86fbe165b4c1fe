#pragma once

// A conversation store on a real database file in a scratch folder, and a way to run its
// operations to completion from a plain test body.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db_test_support.hpp"
#include "vel/conversation/store.hpp"
#include "vel/testing/support.hpp"

namespace vel::conversation::test {

using Rows = std::vector<std::string>;

struct StoreTest : ::testing::Test {
  vel::testing::TempDir dir;
  ConversationStore store = ok(open_conversation_store(dir.path()));

  // Runs one operation on a fresh io_context and hands back its result.
  template <class T>
  static T await(boost::asio::awaitable<T> op) {
    std::optional<T> out;
    vel::testing::run_coro([&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(op)); });
    return std::move(*out);
  }

  Rows query(const std::string& sql) {
    return ok(await(store.run([sql](sqlite::Database& db) -> Result<Rows> { return rows(db, sql); })));
  }
  void exec(const std::string& batch) {
    ok(await(store.run([batch](sqlite::Database& db) { return db.exec(batch); })));
  }
  // The sync queue as "kind|payload_json" lines, oldest first.
  Rows queue() { return query("SELECT kind, payload_json FROM sync_queue ORDER BY id"); }
};

}  // namespace vel::conversation::test
