#pragma once

// ConversationStore: the one shared handle to the conversation database.
//
// Every store operation has the same shape: it takes owned copies of its arguments, and runs
// one closure on the blocking pool that holds the store's lock for the whole closure (its
// transaction included), so operations never interleave. A later operation reads like this:
//
//   asio::awaitable<VoidResult> rename_conversation(ConversationStore store, std::string id,
//                                                   std::string title) {
//     co_return co_await store.transaction(
//         [id = std::move(id), title = std::move(title)](sqlite::Transaction& tx) -> VoidResult {
//           auto changed = tx.db().execute("UPDATE conversations SET title = ?1 WHERE id = ?2", title, id);
//           if (!changed) return fail(changed.error());
//           return enqueue_sync_row(tx, "upsert_conv", upsert_payload(id, title));
//         });
//   }
//
// A single statement runs without a transaction: store.run([](sqlite::Database& db) -> Result<T>
// { … }). List queries prepare through db.cached(sql); rows are read with column_int64,
// column_optional_text and the like.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "vel/async/blocking.hpp"
#include "vel/client/error.hpp"
#include "vel/conversation/sqlite.hpp"

namespace vel::conversation {

class ConversationStore {
 public:
  // Wraps an opened connection (see open_conversation_store).
  explicit ConversationStore(sqlite::Database db) : inner_(std::make_shared<Inner>(std::move(db))) {}

  // Runs `f(sqlite::Database&)` → Result<T> on the blocking pool under the store's lock and
  // resumes the caller with its result. A closure that throws gives BlockingTaskFailed.
  template <class F>
  auto run(F f) const -> boost::asio::awaitable<std::invoke_result_t<F&, sqlite::Database&>> {
    return async::spawn_blocking([inner = inner_, f = std::move(f)]() mutable {
      std::lock_guard lock(inner->mutex);
      return f(inner->db);
    });
  }

  // As run(), inside one transaction (BEGIN DEFERRED): `f(sqlite::Transaction&)` → Result<T>.
  // Committed when `f` succeeds; rolled back when it fails or the commit does.
  template <class F>
  auto transaction(F f) const -> boost::asio::awaitable<std::invoke_result_t<F&, sqlite::Transaction&>> {
    using R = std::invoke_result_t<F&, sqlite::Transaction&>;
    return run([f = std::move(f)](sqlite::Database& db) mutable -> R {
      auto tx = sqlite::Transaction::begin(db);
      if (!tx) return fail(tx.error());
      R out = f(*tx);
      if (!out) return out;
      if (auto committed = tx->commit(); !committed) return fail(committed.error());
      return out;
    });
  }

 private:
  struct Inner {
    explicit Inner(sqlite::Database d) : db(std::move(d)) {}
    std::mutex mutex;  // held by one closure at a time; the innermost lock of the program
    sqlite::Database db;
  };
  std::shared_ptr<Inner> inner_;
};

// The opening sequence (open_conversation_database) and the store around its connection.
// Called once at start-up, on the main thread; its failure ends start-up.
Result<ConversationStore> open_conversation_store(const std::filesystem::path& data_dir);

// Queues a local change for the sync worker: one sync_queue row (kind, payload, now_ms()).
// Only ever inside the transaction that makes the change, so both commit together or not at all.
VoidResult enqueue_sync_row(sqlite::Transaction& tx, std::string_view kind, std::string_view payload_json);

}  // namespace vel::conversation
