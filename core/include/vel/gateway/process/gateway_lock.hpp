#pragma once

// <state>/gateway.lock: the one lock that whatever starts or stops the local gateway holds while
// it does, taken with flock(2) on the file. This program takes it around each start, stop,
// restart and install of the gateway, inside gateway_control_lock() (which orders the program's
// own callers); the gateway-repair script takes it with util-linux `flock`. So the two never
// work on the gateway at the same time. A lock whose holder has ended is released with it.

#include <chrono>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "vel/client/error.hpp"

namespace vel::gateway {

inline constexpr std::string_view kGatewayLockName = "gateway.lock";

// Holds the lock until destroyed (the file stays; it is never removed, since another process
// may have it open to wait for it).
class GatewayFileLock {
 public:
  GatewayFileLock() = default;
  GatewayFileLock(GatewayFileLock&& other) noexcept;
  GatewayFileLock& operator=(GatewayFileLock&& other) noexcept;
  GatewayFileLock(const GatewayFileLock&) = delete;
  GatewayFileLock& operator=(const GatewayFileLock&) = delete;
  ~GatewayFileLock();

 private:
  friend boost::asio::awaitable<Result<GatewayFileLock>> lock_gateway_file(std::chrono::milliseconds wait);
  explicit GatewayFileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Takes the lock: the state folder made (ensure_state_dir) when it is missing, the file opened
// (created 0600), and while another process holds it, tried again every 100 ms for up to `wait`.
// Errors (Internal): the state folder's; "open <file>: <error>"; "lock <file>: <error>";
// "another program is starting or stopping the local gateway: <file> stayed locked for <n> s".
boost::asio::awaitable<Result<GatewayFileLock>> lock_gateway_file(std::chrono::milliseconds wait);

}  // namespace vel::gateway
