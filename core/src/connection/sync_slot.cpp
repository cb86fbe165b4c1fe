#include "vel/connection/sync_slot.hpp"

namespace vel::connection {
namespace {

void signal_stop(std::optional<SyncWorkerSignals>& old) {
  // A stored permit: a worker that is between two waits still sees it.
  if (old && old->shutdown) old->shutdown->notify_one();
  old.reset();
}

// The sync worker's signals for a connection. The worker that drains the sync queue over
// them arrives with the conversation store's sync code; until then only the signals exist.
SyncWorkerSignals spawn_sync_worker(const CoreClient&, const std::shared_ptr<protocol::GatewayConnection>&) {
  return SyncWorkerSignals{std::make_shared<async::Notifier>(), std::make_shared<async::Notifier>()};
}

}  // namespace

boost::asio::awaitable<void> start_sync_worker(CoreClient client, std::shared_ptr<protocol::GatewayConnection> conn) {
  auto slot = co_await client->sync_worker.lock();
  std::optional<SyncWorkerSignals> old = std::exchange(*slot, spawn_sync_worker(client, conn));
  signal_stop(old);
}

boost::asio::awaitable<void> stop_sync_worker(CoreClient client) {
  auto slot = co_await client->sync_worker.lock();
  std::optional<SyncWorkerSignals> old = std::exchange(*slot, std::nullopt);
  signal_stop(old);
}

}  // namespace vel::connection
