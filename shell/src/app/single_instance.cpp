/*
 * Lets one process hold a folder and later launches reach it. claim_instance tries a file lock:
 * the winner binds the socket and gets an InstanceLock, whose Listener answers hand-overs on its
 * own thread, while a loser goes through hand_over and tries again when no answer comes. The lock
 * decides who owns the socket path, so the path is removed or bound only while the lock is held.
 * Tear-down therefore ends the listener and removes the socket before it gives up the lock.
 */
#include "single_instance.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "vel/client/files.hpp"
#include "vel/client/log.hpp"

namespace velmora {
namespace {

// Each side compares only the word, 4 bytes of the greeting and 2 of the answer, so the line end
// is sent but not checked.
constexpr char kHello[] = "show\n";
constexpr char kAck[] = "ok\n";

vel::CoreError os_error(const std::string& what) {
  return vel::CoreError::internal(what + ": " + std::strerror(errno));
}

bool fill_address(sockaddr_un& addr, const std::filesystem::path& path) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  // The copy includes the closing NUL: with Linux's 108-byte sun_path, 107 bytes of path fit and
  // 108 are refused.
  if (p.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return true;
}

// Connects to the running instance and asks it to show its window; true once it answered.
bool hand_over(const std::filesystem::path& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr;
  bool ok = fill_address(addr, socket_path) &&
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::write(fd, kHello, sizeof kHello - 1) == static_cast<ssize_t>(sizeof kHello - 1);
  if (ok) {
    pollfd p{fd, POLLIN, 0};
    char buf[8] = {};
    // The 5 s wait outlasts the 2 s the listener grants a silent client, so one such client ahead
    // of us does not use it up.
    ok = ::poll(&p, 1, 5000) == 1 && ::read(fd, buf, sizeof buf) > 0 && std::strncmp(buf, kAck, 2) == 0;
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::filesystem::path instance_dir() {
  // A variable that is set but empty counts as unset. The uid in the fallback keeps users apart in
  // the shared temporary folder.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    return std::filesystem::path(runtime) / "velmora";
  return std::filesystem::temp_directory_path() / ("velmora-" + std::to_string(::getuid()));
}

// Accepts hand-overs on its own thread until the lock is dropped.
struct InstanceLock::Listener {
  Listener(int fd, std::filesystem::path path, std::function<void()> cb)
      : listen_fd(fd), socket_path(std::move(path)), on_second_launch(std::move(cb)) {
    if (::pipe2(stop_pipe, O_CLOEXEC) != 0) stop_pipe[0] = stop_pipe[1] = -1;
    thread = std::thread([this] { serve(); });
  }
  ~Listener() {
    // The byte wakes serve() from its poll without a timeout. The join comes before the
    // descriptors are closed, so the thread cannot poll a number that is closed or reused.
    if (stop_pipe[1] >= 0) (void)::write(stop_pipe[1], "x", 1);
    if (thread.joinable()) thread.join();
    ::close(listen_fd);
    std::error_code ec;
    std::filesystem::remove(socket_path, ec);
    for (int fd : stop_pipe)
      if (fd >= 0) ::close(fd);
  }

  void serve() {
    for (;;) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
      if (::poll(fds, stop_pipe[0] >= 0 ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Stop is checked before accept: a launch still queued at shutdown gets no answer and goes
      // on to its next attempt.
      if (fds[1].revents) return;
      int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      pollfd p{client, POLLIN, 0};
      char buf[16] = {};
      // Clients are served one at a time, so a silent one is dropped after 2 s. The answer follows
      // the callback, which means a slow callback delays the launch that waits for it.
      if (::poll(&p, 1, 2000) == 1 && ::read(client, buf, sizeof buf - 1) > 0 && std::strncmp(buf, kHello, 4) == 0) {
        // Its arguments and working folder play no part: a second launch only shows our window.
        on_second_launch();
        (void)::write(client, kAck, sizeof kAck - 1);
      }
      ::close(client);
    }
  }

  int listen_fd;
  std::filesystem::path socket_path;
  std::function<void()> on_second_launch;
  int stop_pipe[2] = {-1, -1};
  std::thread thread;
};

InstanceLock::InstanceLock(int lock_fd, int listen_fd, std::filesystem::path socket_path,
                           std::function<void()> on_second_launch)
    : listener_(std::make_unique<Listener>(listen_fd, std::move(socket_path), std::move(on_second_launch))),
      lock_fd_(lock_fd) {}

InstanceLock::~InstanceLock() {
  // The socket file must go while the lock is still held; otherwise a new holder could bind its
  // own socket and have it removed here.
  listener_.reset();
  ::close(lock_fd_);
}

vel::Result<std::variant<std::unique_ptr<InstanceLock>, SecondLaunch>> claim_instance(
    const std::filesystem::path& dir, std::function<void()> on_second_launch) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return vel::fail(vel::CoreError::internal("create " + dir.string() + ": " + ec.message()));
  ::chmod(dir.c_str(), 0700);
  const auto lock_path = dir / "instance.lock";
  const auto socket_path = dir / "instance.sock";

  // A few rounds: the holder may be starting up (lock taken, socket not yet listening) or exiting.
  for (int attempt = 0; attempt < 50; ++attempt) {
    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) return vel::fail(os_error("open " + lock_path.string()));
    // The kernel drops a flock when its last descriptor closes, even after a crash, so the lock
    // file can stay on disk. O_CLOEXEC keeps programs we start from holding it on.
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      std::filesystem::remove(socket_path, ec);  // a dead instance's socket
      int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr;
      if (listen_fd < 0 || !fill_address(addr, socket_path) ||
          ::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd, 8) != 0) {
        // The message is built before the closes below, which may change errno.
        auto e = os_error("listen " + socket_path.string());
        if (listen_fd >= 0) ::close(listen_fd);
        ::close(lock_fd);
        return vel::fail(e);
      }
      return std::make_unique<InstanceLock>(lock_fd, listen_fd, socket_path, std::move(on_second_launch));
    }
    ::close(lock_fd);
    if (hand_over(socket_path)) return SecondLaunch{};
    // 50 rounds with 100 ms between them give a starting or exiting holder at least 5 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return vel::fail(vel::CoreError::internal("another instance holds " + lock_path.string() + " but does not answer"));
}

}  // namespace velmora
