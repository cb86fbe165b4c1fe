/*
 * Checks whether a loopback port accepts connections, and ends the gateway that listens on one.
 * Ending waits until the port has stopped answering.
 */
#include "vel/testing/local_gateway_port.hpp"

#include <thread>

#include "vel/gateway/process/local_port.hpp"
#include "vel/platform/process_table.hpp"
#include "vel/testing/support.hpp"

namespace vel::testing {

bool local_port_open(std::uint16_t port) {
  bool open = false;
  run_coro([&]() -> boost::asio::awaitable<void> { open = co_await gateway::tcp_port_open(port); });
  return open;
}

bool end_local_gateway(std::uint16_t port, std::chrono::milliseconds limit) {
  // A listener not recognised as a gateway is left running, so the call then returns false once
  // the limit passes.
  if (auto pid = platform::listener_pid(port, false); pid && platform::is_gateway_process(*pid))
    platform::kill_process_tree(*pid);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (local_port_open(port)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace vel::testing
