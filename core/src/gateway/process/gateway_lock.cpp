/*
 * Keeps separate programs from starting or stopping the local gateway at the same time, through an
 * exclusive flock on a file in the state folder. The file is opened on a blocking thread; the
 * coroutine then tries the lock without blocking and sleeps between tries until it succeeds or the
 * wait runs out. The result owns the descriptor, and the lock lasts as long as that owner lives.
 */
#include "vel/gateway/process/gateway_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "vel/async/blocking.hpp"
#include "vel/client/files.hpp"
#include "vel/client/log.hpp"
#include "vel/gateway/config/state_dir.hpp"

namespace vel::gateway {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

auto lock_log() { return log::get("vel_core::install::native"); }

constexpr std::chrono::milliseconds kRetryPause{100};

// Does not close its descriptor: lock_gateway_file hands fd to a GatewayFileLock, which owns it
// from then on.
struct OpenLockFile {
  fs::path path;
  int fd = -1;
};

Result<OpenLockFile> open_lock_file() {
  auto state = ensure_state_dir();
  if (!state) return fail(std::move(state.error()));
  fs::path path = *state / std::string(kGatewayLockName);
  // Without O_CLOEXEC a program started while the lock is held, the gateway itself included, would
  // inherit the descriptor and keep the file locked after this process closed its own.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(CoreError::internal("open " + path.string() + ": " + os_error_text(errno)));
  return OpenLockFile{std::move(path), fd};
}

}  // namespace

GatewayFileLock::GatewayFileLock(GatewayFileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

GatewayFileLock& GatewayFileLock::operator=(GatewayFileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

GatewayFileLock::~GatewayFileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor of the open file releases the lock
}

asio::awaitable<Result<GatewayFileLock>> lock_gateway_file(std::chrono::milliseconds wait) {
  auto open = [] { return open_lock_file(); };
  auto opened = co_await async::spawn_blocking(std::move(open));
  if (!opened) co_return fail(std::move(opened.error()));
  GatewayFileLock lock(opened->fd);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool waiting = false;
  for (;;) {
    if (::flock(lock.fd_, LOCK_EX | LOCK_NB) == 0) {
      if (waiting) lock_log()->info("gateway.lock taken after waiting path={}", opened->path.string());
      co_return std::move(lock);
    }
    // Saved first, since later calls may overwrite errno. EINTR is treated like a held lock and
    // tried again.
    const int err = errno;
    if (err != EWOULDBLOCK && err != EINTR)
      co_return fail(CoreError::internal("lock " + opened->path.string() + ": " + os_error_text(err)));
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      lock_log()->warn("gateway.lock stayed held by another program path={}", opened->path.string());
      co_return fail(CoreError::internal(fmt::format(
          "another program is starting or stopping the local gateway: {} stayed locked for {:g} s",
          opened->path.string(), std::chrono::duration<double>(wait).count())));
    }
    if (!waiting) {
      lock_log()->info("gateway.lock is held by another program, waiting path={}", opened->path.string());
      waiting = true;
    }
    // The pause is cut at the deadline: with a wait of 250 ms the tries come at about 0, 100, 200
    // and 250 ms. A wait of 0 still gets one try.
    asio::steady_timer pause(co_await asio::this_coro::executor,
                             std::min<std::chrono::steady_clock::duration>(kRetryPause, deadline - now));
    co_await pause.async_wait(asio::use_awaitable);
  }
}

}  // namespace vel::gateway
