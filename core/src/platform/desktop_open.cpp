/*
 * Opens web addresses, folders and files with the user's desktop programs through GIO. Folders and
 * files go to the file manager over the session bus first; if that call fails, the folder is
 * opened by its default handler instead. Web addresses go to the default handler directly. Errors
 * come back as text, and the calls are synchronous, so they can block the calling thread.
 */
#include "vel/platform/desktop_open.hpp"

#include <memory>
#include <system_error>

#include <gio/gio.h>

#include "glib_ptr.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/platform/own_environment.hpp"
#include "vel/platform/path_guard.hpp"

namespace vel::platform {
namespace {

using detail::ErrorPtr;
using detail::ObjectPtr;
using detail::TextPtr;
using detail::VariantPtr;

// GLib may report failure without setting an error, hence the text for null.
std::string message_of(const ErrorPtr& e) { return e ? std::string(e->message) : std::string("unknown failure"); }

// file:// URI of the path made absolute; the error is GLib's text.
std::expected<std::string, std::string> file_uri(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  // The path is kept as given; g_filename_to_uri refuses a relative one, so the failure still
  // surfaces as its error.
  if (ec) abs = path;
  GError* raw = nullptr;
  TextPtr uri(g_filename_to_uri(abs.c_str(), nullptr, &raw));
  ErrorPtr error(raw);
  if (!uri) return std::unexpected(message_of(error));
  return std::string(uri.get());
}

// Calls `method` ("ShowItems" or "ShowFolders") of the file manager with one URI.
std::expected<void, std::string> call_file_manager(const char* method, const std::string& uri,
                                                   const DesktopOpenOptions& opts) {
  GError* raw = nullptr;
  ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  ErrorPtr bus_error(raw);
  if (!bus) return std::unexpected(message_of(bus_error));

  // Set up only after the bus is there: g_variant_new below consumes the builder, and a return in
  // between would leak it.
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  // GLib requires the error slot to be null on entry.
  raw = nullptr;
  // The call takes over the floating argument tuple, so only the reply needs an owner. GLib reads
  // the timeout as milliseconds.
  VariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), kFileManagerBusName, kFileManagerObjectPath, kFileManagerInterface, method,
      g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
      static_cast<gint>(opts.bus_timeout.count()), nullptr, &raw));
  ErrorPtr call_error(raw);
  if (!reply) return std::unexpected(message_of(call_error));
  return {};
}

// Asks the file manager; when it does not answer, opens `folder` with the folder handler.
std::expected<void, std::string> file_manager_or_folder(const char* method, const std::filesystem::path& target,
                                                        const std::filesystem::path& folder,
                                                        const DesktopOpenOptions& opts) {
  auto target_uri = file_uri(target);
  if (!target_uri) return std::unexpected(target_uri.error());
  auto shown = call_file_manager(method, *target_uri, opts);
  if (shown) return {};
  log::get("vel_core::platform::desktop_open")
      ->debug("file manager did not answer; opening the folder method={} error={}", method, shown.error());
  // Built only now, as a file manager that answers never needs it.
  auto folder_uri = file_uri(folder);
  if (!folder_uri) return std::unexpected(folder_uri.error());
  return open_with_default_handler(*folder_uri);
}

}  // namespace

std::expected<void, std::string> open_with_default_handler(const std::string& uri) {
  // The handler is the user's program: it starts without the variables we set for ourselves.
  ObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
  for (const auto& [name, _] : own_variables()) g_app_launch_context_unsetenv(context.get(), name.c_str());
  GError* raw = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), context.get(), &raw);
  ErrorPtr error(raw);
  if (!ok) return std::unexpected(message_of(error));
  return {};
}

bool is_openable_web_url(std::string_view url) {
  const std::string lower = ascii_lower(url);
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) return false;
  for (char32_t c : decode_utf8_lossy(url)) {
    if (is_unicode_white_space(c) || is_control_character(c)) return false;
  }
  return true;
}

std::expected<void, std::string> open_web_url(std::string_view url) {
  // The scheme is case-insensitive, but the desktop looks its handler up by the exact text.
  std::string normalized(url);
  const std::size_t colon = normalized.find(':');
  if (colon != std::string::npos) {
    const std::string scheme = ascii_lower(std::string_view(normalized).substr(0, colon));
    normalized.replace(0, colon, scheme);
  }
  return open_with_default_handler(normalized);
}

std::expected<void, std::string> show_folder(const std::filesystem::path& dir, const DesktopOpenOptions& opts) {
  return file_manager_or_folder("ShowFolders", dir, dir, opts);
}

std::expected<void, std::string> reveal_file(const std::filesystem::path& file, const DesktopOpenOptions& opts) {
  std::error_code ec;
  // Made absolute before parent_path is taken, since a bare "notes.txt" has an empty parent. From
  // /home/u it becomes /home/u/notes.txt, and the fallback opens /home/u.
  std::filesystem::path abs = std::filesystem::absolute(file, ec);
  if (ec) abs = file;
  return file_manager_or_folder("ShowItems", abs, abs.parent_path(), opts);
}

}  // namespace vel::platform
