#pragma once

// What a build made for the suites and benchmarks lets the test harness change: WebKitWebDriver
// may drive the window (--automation), the updater may be pointed at a loopback server with a
// key of the test's own, the attach dialog may answer itself and SIGUSR2 may quit. A build
// without the hooks (scripts/run, scripts/install, releases) does not know the switch and never
// reads the variables.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vel/updater/updater.hpp"

#ifndef VEL_TEST_HOOKS
#define VEL_TEST_HOOKS 0
#endif

namespace velmora {

inline constexpr bool kTestHooksBuilt = VEL_TEST_HOOKS != 0;

struct TestHooks {
  bool automation = false;                     // --automation
  std::optional<std::string> updater_endpoint;  // VEL_TEST_UPDATER_ENDPOINT
  std::optional<std::string> updater_pubkey;    // VEL_TEST_UPDATER_PUBKEY
  std::optional<std::string> pick_files;        // VEL_TEST_PICK_FILES
};

// The environment as the hooks read it: a variable's value, or nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The hooks a start-up asks for. `built` is whether this build carries them (kTestHooksBuilt);
// without them every argument and variable is passed over. The variables count only with the
// switch.
TestHooks read_test_hooks(bool built, std::span<const std::string_view> args, const EnvLookup& env);

// The process's own environment.
std::optional<std::string> process_env(const char* name);

// The build's updater options with the test's address and key; the loopback http server the
// tests run is accepted only under the switch.
vel::updater::UpdaterOptions with_test_hooks(vel::updater::UpdaterOptions options, const TestHooks& hooks);

}  // namespace velmora
