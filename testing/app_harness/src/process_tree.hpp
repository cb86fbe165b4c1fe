#pragma once

// Finding a process the test did not start itself: WebKitWebDriver starts the program, so the
// fixture looks it up below the driver's process in /proc.

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace vel::testing {

// The live processes below `ancestor` (children, their children, …) whose executable is
// `exe` (compared after resolving links), in pid order.
std::vector<pid_t> descendants_running(pid_t ancestor, const std::filesystem::path& exe);

}  // namespace vel::testing
