#pragma once

// The windowed program: single instance, the main window with our page, the command runtime.

#include <functional>
#include <string_view>

#include "main_window.hpp"
#include "test_hooks.hpp"
#include "vel/core_client/core_client.hpp"

namespace velmora {

struct ShellOptions {
  TestHooks test;                                       // what a test build lets the harness change
  std::function<AssetAnswer(std::string_view)> assets;  // the embedded page
};

// Runs the GTK main loop for the rest of the process. A second launch hands over to the running
// instance and returns 0 at once.
int run_shell(vel::CoreClient client, ShellOptions options);

}  // namespace velmora
