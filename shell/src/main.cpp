#include <cstring>
#include <string_view>
#include <vector>

#include "app/shell_app.hpp"
#include "startup.hpp"
#include "vel/platform/own_environment.hpp"
#include "vel/platform/process.hpp"

int main(int argc, char** argv) {
  // Two malloc arenas for us, WebKit's processes and the gateway, not for the user's programs.
  vel::platform::limit_malloc_arenas();
  // Our own file's path, read before an update can replace it (see current_exe).
  (void)vel::platform::current_exe();
  velmora::install_logging();
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gateway-only") == 0) return velmora::run_gateway_only();
  }
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  auto test = velmora::read_test_hooks(velmora::kTestHooksBuilt, args, velmora::process_env);
  auto core = velmora::start_core();
  return velmora::run_shell(std::move(core), {.test = std::move(test), .assets = velmora::embedded_asset});
}
