#include "vel/platform/terminal.hpp"

#include <cstdlib>
#include <optional>

#include "vel/client/text.hpp"
#include "vel/platform/process.hpp"

namespace vel::platform {
namespace {

// Tries each candidate with `args` after it; the first failure is the one reported, since
// the second candidate is only a fallback the user may never have set.
std::expected<void, std::string> start_terminal(const std::vector<std::string>& args,
                                                const std::optional<std::filesystem::path>& cwd) {
  std::optional<std::string> first_error;
  for (const std::string& program : terminal_candidates()) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    auto started = spawn_detached(argv, cwd);
    if (started) return {};
    if (!first_error) first_error = std::move(started.error());
  }
  return std::unexpected(first_error.value_or("no terminal program"));
}

}  // namespace

std::vector<std::string> terminal_candidates() {
  std::vector<std::string> out{kTerminalProgram};
  const char* env = std::getenv(kTerminalVariable);
  if (env) {
    std::string program(trim(env));
    if (!program.empty() && program != kTerminalProgram) out.push_back(std::move(program));
  }
  return out;
}

std::expected<void, std::string> open_terminal_in(const std::filesystem::path& dir) {
  return start_terminal({}, dir);
}

std::expected<void, std::string> run_in_terminal(const std::vector<std::string>& command) {
  std::vector<std::string> args{"-e"};
  args.insert(args.end(), command.begin(), command.end());
  return start_terminal(args, std::nullopt);
}

}  // namespace vel::platform
