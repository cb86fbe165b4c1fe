#pragma once

// One running instance per user. The first launch holds a lock file and listens on a Unix
// socket beside it; a later launch finds the lock taken, tells the running instance over the
// socket to show its window, waits for its answer and ends with exit code 0.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "vel/client/error.hpp"

namespace velmora {

// The folder of the lock and the socket: $XDG_RUNTIME_DIR/velmora, else /tmp/velmora-<uid>.
std::filesystem::path instance_dir();

class InstanceLock {
 public:
  // The lock is held (and the socket listens) as long as this object lives. `on_second_launch`
  // is called on the listener's thread for every later launch that reaches us; it must hand the
  // work to the UI thread itself.
  InstanceLock(int lock_fd, int listen_fd, std::filesystem::path socket_path, std::function<void()> on_second_launch);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

 private:
  struct Listener;
  std::unique_ptr<Listener> listener_;
  int lock_fd_;
};

struct SecondLaunch {};  // another instance runs and has been told to show its window

// Takes the instance lock in `dir` (created 0700), or hands over to the instance holding it.
// A stale socket of a dead instance is replaced. Fails only when neither can be done.
vel::Result<std::variant<std::unique_ptr<InstanceLock>, SecondLaunch>> claim_instance(
    const std::filesystem::path& dir, std::function<void()> on_second_launch);

}  // namespace velmora
