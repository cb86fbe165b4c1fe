#include "vel/platform/gateway_repair.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "vel/platform/own_environment.hpp"
#include "vel/platform/process.hpp"
#include "vel/platform/terminal.hpp"

namespace vel::platform {
namespace {

// Runs the script with variables added to its environment.
constexpr const char* kEnvProgram = "/usr/bin/env";

CoreError not_bundled() { return CoreError::internal("gateway-repair utility was not bundled with this build"); }

}  // namespace

std::optional<std::filesystem::path> find_repair_script(const std::filesystem::path& exe_dir) {
  for (std::string_view folder : kRepairScriptFolders) {
    std::filesystem::path candidate = exe_dir / folder / kRepairScriptName;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

VoidResult launch_gateway_repair(std::optional<std::filesystem::path> exe_dir) {
  if (!exe_dir) {
    auto exe = current_exe();
    if (!exe || !exe->has_parent_path()) return fail(not_bundled());
    exe_dir = exe->parent_path();
  }
  auto script = find_repair_script(*exe_dir);
  if (!script) return fail(not_bundled());
  // Run through /bin/sh so that a copy that lost its executable bit still runs; the script
  // waits for Enter at the end, so the window stays until the user has read the outcome. The
  // terminal is the user's program, but the gateway the script starts again is ours: the
  // script gets back the variables we set for ourselves (the terminal has them removed).
  std::vector<std::string> command;
  if (const auto own = own_variables(); !own.empty()) {
    command.emplace_back(kEnvProgram);
    for (const auto& [name, value] : own) command.push_back(name + "=" + value);
  }
  command.emplace_back("/bin/sh");
  command.push_back(script->string());
  auto started = run_in_terminal(command);
  if (!started) return fail(CoreError::internal("launch gateway repair: " + started.error()));
  return {};
}

}  // namespace vel::platform
