#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/shell_app.hpp"
#include "startup.hpp"
#include "vel/platform/process.hpp"

namespace {

// glibc gives each thread that allocates its own arena, up to eight per core, and keeps what is
// freed in each for that arena's reuse. A program of many threads (the core's, WebKit's, GTK's)
// that runs all day then holds tens of MiB freed in arenas it seldom goes back to (ten minutes
// of chat runs left the program and its web process about 40 MiB lower with two arenas). Two for
// us and, through the environment, for WebKit's processes and the gateway we start, unless the
// user chose otherwise.
constexpr const char* kMallocArenas = "2";

void limit_malloc_arenas() {
  if (const char* chosen = std::getenv("MALLOC_ARENA_MAX"); chosen && *chosen) return;
  ::mallopt(M_ARENA_MAX, std::atoi(kMallocArenas));
  ::setenv("MALLOC_ARENA_MAX", kMallocArenas, 0);
}

}  // namespace

int main(int argc, char** argv) {
  limit_malloc_arenas();
  // Our own file's path, read before an update can replace it (see current_exe).
  (void)vel::platform::current_exe();
  velmora::install_logging();
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gateway-only") == 0) return velmora::run_gateway_only();
  }
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") automation = true;
  auto core = velmora::start_core();
  return velmora::run_shell(std::move(core), {.automation = automation, .assets = velmora::embedded_asset});
}
