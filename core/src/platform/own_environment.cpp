#include "vel/platform/own_environment.hpp"

#include <malloc.h>

#include <cstdlib>
#include <mutex>
#include <string_view>

#include "vel/platform/program_runner.hpp"

extern char** environ;

namespace vel::platform {
namespace {

struct OwnVariables {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> set;
};

OwnVariables& own() {
  static OwnVariables vars;
  return vars;
}

}  // namespace

// glibc gives each thread that allocates its own arena, up to eight per core, and keeps what is
// freed in each for that arena's reuse. A program of many threads (the core's, WebKit's, GTK's)
// that runs all day then holds tens of MiB freed in arenas it seldom goes back to (ten minutes
// of chat runs left the program and its web process about 40 MiB lower with two arenas). Two for
// us and, through the environment, for WebKit's processes and the gateway we start, unless the
// user chose otherwise; the user's own programs are left to glibc's default.
void limit_malloc_arenas() {
  if (const char* chosen = std::getenv(kMallocArenaVariable); chosen && *chosen) return;
  ::mallopt(M_ARENA_MAX, kMallocArenas);
  (void)set_own_variable(kMallocArenaVariable, std::to_string(kMallocArenas));
}

bool set_own_variable(const std::string& name, const std::string& value) {
  if (std::getenv(name.c_str())) return false;
  if (::setenv(name.c_str(), value.c_str(), 0) != 0) return false;
  OwnVariables& vars = own();
  std::lock_guard lock(vars.mutex);
  vars.set.emplace_back(name, value);
  return true;
}

std::vector<std::pair<std::string, std::string>> own_variables() {
  OwnVariables& vars = own();
  std::lock_guard lock(vars.mutex);
  return vars.set;
}

std::vector<std::pair<std::string, std::optional<std::string>>> user_program_env() {
  std::vector<std::pair<std::string, std::optional<std::string>>> changes;
  for (auto& [name, _] : own_variables()) changes.emplace_back(std::move(name), std::nullopt);
  return changes;
}

std::vector<std::string> user_environment() { return environment_with(user_program_env()); }

}  // namespace vel::platform
