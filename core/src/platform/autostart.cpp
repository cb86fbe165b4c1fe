/*
 * Turns start at login on and off by writing or removing one desktop entry file, whose presence is
 * the whole state. autostart_entry_path is the single source of its location, so the query, the
 * write and the removal agree as long as the environment stays the same. Enabling builds the
 * complete text before it touches the disk.
 */
#include "vel/platform/autostart.hpp"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

#include "vel/client/files.hpp"

namespace vel::platform {
namespace {

// The variable's value, or none when it is unset or empty.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

}  // namespace

Result<std::filesystem::path> autostart_entry_path() {
  // A relative XDG_CONFIG_HOME is invalid and ignored, as the XDG base-directory rules say.
  if (auto config = env("XDG_CONFIG_HOME"); config && std::filesystem::path(*config).is_absolute())
    return std::filesystem::path(*config) / "autostart" / kAutostartFileName;
  auto home = env("HOME");
  if (!home) return fail(CoreError::internal("autostart: HOME is not set"));
  return std::filesystem::path(*home) / ".config" / "autostart" / kAutostartFileName;
}

// Escapes in two layers, first for the quoted argument, then for the entry file's string value.
// The order matters, as the second layer must double the backslashes the first one adds: /opt/a$b
// becomes "/opt/a\$b" and then "/opt/a\\$b". A backslash in the path ends up as four, and a
// percent sign is doubled because a single one starts a field code in Exec.
std::string quote_exec_argument(std::string_view arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // The string escape of the entry file comes on top: a backslash is written as two.
  std::string out;
  out.reserve(quoted.size() + 8);
  for (char c : quoted) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else out += c;
  }
  return out;
}

Result<std::string> autostart_entry_text(const std::filesystem::path& exe) {
  const std::string path = exe.string();
  // The entry format is line based: a line break in the path would end Exec early and turn the
  // rest into a line of its own.
  if (path.find_first_of("\n\r") != std::string::npos)
    return fail(CoreError::internal("autostart: executable path holds a line break: " + path));
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Velmora Gateway\n"
      "Comment=Starts the local OpenClaw gateway at login\n"
      "Exec={} {}\n"
      "Terminal=false\n"
      "NoDisplay=true\n"
      "X-GNOME-Autostart-enabled=true\n",
      quote_exec_argument(path), kGatewayOnlyFlag);
}

bool autostart_enabled() {
  auto path = autostart_entry_path();
  if (!path) return false;
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link counts as enabled;
  // disable_autostart's unlink removes that link too.
  return std::filesystem::exists(std::filesystem::symlink_status(*path, ec));
}

VoidResult enable_autostart(const std::filesystem::path& exe) {
  auto path = autostart_entry_path();
  if (!path) return fail(path.error());
  auto text = autostart_entry_text(exe);
  if (!text) return fail(text.error());
  auto written = write_file_atomic(*path, *text, ReplaceOptions{.new_file_mode = 0644});
  if (!written) {
    // Takes the bare text of an internal error so that the prefix goes straight in front of it;
    // other kinds use their display form.
    const auto* internal = written.error().get<CoreError::Internal>();
    return fail(CoreError::internal("autostart: " + (internal ? internal->text : written.error().display())));
  }
  return {};
}

VoidResult disable_autostart() {
  auto path = autostart_entry_path();
  if (!path) return fail(path.error());
  if (::unlink(path->c_str()) == 0) return {};
  // Saved at once, since building the message below may change errno.
  const int err = errno;
  // An entry that is already gone is the wanted state, so disabling twice succeeds.
  if (err == ENOENT) return {};
  return fail(CoreError::internal(fmt::format("autostart: remove {}: {}", path->string(), os_error_text(err))));
}

}  // namespace vel::platform
