#include "vel/connection/sync_slot.hpp"

#include <boost/asio/this_coro.hpp>

namespace vel::connection {
namespace {

namespace asio = boost::asio;

// The worker's requests go over this connection only. It holds the connection weakly: a worker
// must not keep a torn-down connection alive, and once it is gone its requests fail as a closed
// connection would (which the worker does not count against a row).
GatewayCall bound_request(const std::shared_ptr<protocol::GatewayConnection>& conn) {
  std::weak_ptr<protocol::GatewayConnection> weak = conn;
  return [weak](std::string method, nlohmann::json params) -> asio::awaitable<Result<nlohmann::json>> {
    return request_on(weak.lock(), std::move(method), std::move(params));
  };
}

}  // namespace

asio::awaitable<Result<nlohmann::json>> request_on(std::shared_ptr<protocol::GatewayConnection> conn,
                                                   std::string method, nlohmann::json params) {
  if (!conn) co_return fail(CoreError::backend_unreachable("gateway worker closed"));
  co_return co_await protocol::connection_request(std::move(conn), method, std::move(params));
}

asio::awaitable<void> start_sync_worker(CoreClient client, std::shared_ptr<protocol::GatewayConnection> conn) {
  auto slot = co_await client->sync_worker.lock();
  // Two connects may finish in either order: the one whose connection has already left the
  // connection slot must not put its worker in. The connection slot is read while the
  // worker slot is held, always in this order and never the other way round, so a worker
  // that is put in is bound to the connection the slot held at that moment; a later install
  // starts its own worker after us.
  {
    auto current = co_await client->connection.lock();
    if (current->conn != conn) co_return;
  }
  auto ex = co_await asio::this_coro::executor;
  auto fresh = conversation::spawn_sync_worker(ex, client->store, bound_request(conn));
  // The new worker is running before the old one is told to stop (by dropping its handle).
  std::optional<conversation::SyncWorkerHandle> old = std::exchange(*slot, std::move(fresh));
}

asio::awaitable<void> stop_sync_worker(CoreClient client) {
  auto slot = co_await client->sync_worker.lock();
  std::optional<conversation::SyncWorkerHandle> old = std::exchange(*slot, std::nullopt);
}

}  // namespace vel::connection
