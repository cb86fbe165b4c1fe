/*
 * Pairs each change to the local gateway process with the matching change to the client's
 * connection. The process step goes first and its failure ends the call, so the connection is
 * touched only after a successful start, restart or stop. gateway_status stands apart and only
 * probes.
 */
#include "vel/local/start_stop.hpp"

#include "vel/async/blocking.hpp"
#include "vel/connection/manager.hpp"
#include "vel/gateway/install/uninstall.hpp"
#include "vel/gateway/process/local_port.hpp"

namespace vel::local {

namespace asio = boost::asio;

asio::awaitable<VoidResult> start_gateway(CoreClient client) {
  auto started = co_await client->local_runtime->ensure_local_gateway_running(gateway_launch(client));
  if (!started) co_return started;
  (void)co_await connection::reconnect(client);
  // Reports the start alone: the reconnect result is dropped, so a gateway that runs but could not
  // be connected to still counts as started.
  co_return started;
}

asio::awaitable<VoidResult> restart_gateway(CoreClient client) {
  auto restarted = co_await client->local_runtime->restart_local_gateway(gateway_launch(client));
  if (!restarted) co_return restarted;
  (void)co_await connection::reconnect(client);
  co_return restarted;
}

asio::awaitable<VoidResult> stop_gateway(CoreClient client) {
  auto stopped = co_await client->local_runtime->stop();
  if (!stopped) co_return stopped;
  co_await connection::teardown_connection(client);
  co_return stopped;
}

asio::awaitable<VoidResult> uninstall_gateway(CoreClient client) {
  // Stopping comes first so that the installation isn't removed under a running gateway; if it
  // fails, nothing is removed.
  auto stopped = co_await client->local_runtime->stop();
  if (!stopped) co_return stopped;
  auto remove = [] {
    gateway::remove_gateway_installation();  // (runs systemctl)
    return VoidResult();
  };
  (void)co_await async::spawn_blocking(std::move(remove), async::program_pool());
  co_await connection::teardown_connection(client);
  co_return VoidResult{};
}

asio::awaitable<GatewayStatus> gateway_status(CoreClient client) {
  GatewayStatus status;
  status.installed = co_await client->local_runtime->openclaw_installed();
  // Judged by the port, not by a process this program started.
  status.running = co_await gateway::tcp_port_open(gateway::kLocalGatewayPort);
  co_return status;
}

}  // namespace vel::local
