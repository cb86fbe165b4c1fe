#pragma once

#include <chrono>
#include <filesystem>

#include <sys/types.h>

#include "vel/client/error.hpp"

// Starting this program again. The relauncher is a detached grandchild in a session of its
// own (fork, setsid, fork): it does not die with us, waits until our process has ended (or a
// bounded time has passed), then executes the program anew, without arguments, in the user's
// environment (own_environment.hpp). No command line is built anywhere, so the program's path
// may hold any character.
namespace vel::platform {

struct RelaunchOptions {
  std::filesystem::path exe;                      // the program to start
  pid_t wait_for = 0;                             // the process to outlive; 0 means the caller
  std::chrono::milliseconds max_wait{5'000};      // start anyway after this long
  std::chrono::milliseconds poll_interval{50};
};

// Starts the relauncher and returns once it is on its own. Errors (Internal):
// "spawn relauncher: <system error>" when no child can be made, "relauncher failed: <system
// error>" when the child cannot detach (new session, second fork).
VoidResult spawn_relauncher(const RelaunchOptions& opts);

// Restarts the running program: its executable (current_exe) is relaunched as above and this
// process then ends at once with exit code 0, without running static destructors or atexit
// handlers (worker threads may still be running). Returns only when it could not relaunch,
// with the error of current_exe or spawn_relauncher; the program then keeps running.
CoreError restart_this_program(std::chrono::milliseconds max_wait = std::chrono::milliseconds(5'000));

}  // namespace vel::platform
