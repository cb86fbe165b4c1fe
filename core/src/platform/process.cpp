#include "vel/platform/process.hpp"

#include <cerrno>

#include <fmt/format.h>
#include <unistd.h>

#include "vel/client/files.hpp"
#include "vel/platform/own_environment.hpp"
#include "vel/platform/program_runner.hpp"

namespace vel::platform {

namespace {

Result<std::filesystem::path> read_exe_link() {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return fail(CoreError::internal("current_exe: " + os_error_text(errno)));
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return std::filesystem::path(buf);
    }
    buf.resize(buf.size() * 2);  // the link may have been cut short: read it again with room
  }
}

}  // namespace

Result<std::filesystem::path> current_exe() {
  static const Result<std::filesystem::path> exe = read_exe_link();
  return exe;
}

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                const std::optional<std::filesystem::path>& cwd) {
  if (argv.empty()) return std::unexpected(std::string("no program to start"));
  // A session of its own, not our child, writing where we write, in the user's environment.
  auto started = start_detached(ProgramCall{.argv = argv, .env = user_program_env(), .cwd = cwd}, kOwnOutput);
  if (started) return {};
  // The system's reason without its number: "No such file or directory".
  std::string reason = std::move(started.error().text);
  if (const auto number = reason.rfind(" (os error "); number != std::string::npos) reason.resize(number);
  return std::unexpected(fmt::format("Failed to execute child process \u201c{}\u201d ({})", argv[0], reason));
}

}  // namespace vel::platform
