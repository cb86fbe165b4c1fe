#include "vel/platform/process.hpp"

#include <cerrno>
#include <memory>

#include <gio/gio.h>
#include <unistd.h>

#include "glib_ptr.hpp"
#include "vel/client/files.hpp"

namespace vel::platform {
namespace {

using detail::ErrorPtr;

}  // namespace

Result<std::filesystem::path> current_exe() {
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

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv,
                                                const std::optional<std::filesystem::path>& cwd) {
  if (argv.empty()) return std::unexpected(std::string("no program to start"));
  std::vector<gchar*> c_argv;
  c_argv.reserve(argv.size() + 1);
  for (const std::string& a : argv) c_argv.push_back(const_cast<gchar*>(a.c_str()));
  c_argv.push_back(nullptr);
  const std::string dir = cwd ? cwd->string() : std::string();

  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program from an intermediate child that
  // exits at once, so the program is re-parented and never becomes our zombie. Descriptors
  // other than the standard three are closed in the child.
  GError* raw = nullptr;
  const gboolean ok = g_spawn_async(cwd ? dir.c_str() : nullptr, c_argv.data(), nullptr, G_SPAWN_SEARCH_PATH,
                                    nullptr, nullptr, nullptr, &raw);
  ErrorPtr error(raw);
  if (!ok) return std::unexpected(std::string(error ? error->message : "unknown spawn failure"));
  return {};
}

}  // namespace vel::platform
