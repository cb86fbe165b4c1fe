// The program the relaunch tests restart. Started as "relaunch_probe restart", it sets its own
// variables as the program does at start-up and runs the restart_app command (which ends it);
// started again without arguments, it writes a marker (VEL_RELAUNCH_MARKER) describing how it
// was started, with the MALLOC_ARENA_MAX it got ("unset" when none).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "system_harness.hpp"
#include "vel/platform/own_environment.hpp"

namespace {

// True while the process exists and has not ended (a zombie has ended).
bool alive(const char* pid) {
  std::ifstream stat(std::string("/proc/") + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "restart") {
    vel::platform::limit_malloc_arenas();
    ::setenv("VEL_RELAUNCH_ORIGINAL_PID", std::to_string(::getpid()).c_str(), 1);
    auto answer = vel::commands::test::run_sync("restart_app");
    std::fprintf(stderr, "restart_app answered: %s\n", vel::commands::test::error_text(answer).c_str());
    return 3;
  }
  const char* marker = std::getenv("VEL_RELAUNCH_MARKER");
  const char* original = std::getenv("VEL_RELAUNCH_ORIGINAL_PID");
  if (!marker || !original) return 2;
  const char* arena = std::getenv(vel::platform::kMallocArenaVariable);
  const std::string text = "args=" + std::to_string(argc - 1) + "\nppid=" + std::to_string(::getppid()) +
                           "\nsid=" + std::to_string(::getsid(0)) + "\noriginal_alive=" +
                           (alive(original) ? "1" : "0") + "\narena=" + (arena ? arena : "unset") + "\n";
  const std::string temp = std::string(marker) + ".tmp";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << text;
  }
  return std::rename(temp.c_str(), marker) == 0 ? 0 : 4;
}
