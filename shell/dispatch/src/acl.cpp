/*
 * Decides where a command name sent by the page goes: to the program's own commands, to one of the
 * shell's built-ins, or back as a refusal with its text. route_call takes the whole name, splits
 * it, looks the group up with is_builtin_group and then asks check_builtin whether the full name
 * is granted to the call's origin. Both tables are compile-time constants and no state is kept
 * between calls. No command runs here; the caller acts on the returned Routing.
 */
#include "vel/dispatch/acl.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "vel/dispatch/answer.hpp"

namespace vel::dispatch {
namespace {

// The colon belongs to the prefix, so a name like "plugins" is not taken for a built-in. The match
// is case-sensitive, and route_call cuts exactly this many bytes off the name.
constexpr std::string_view kPrefix = "plugin:";

// The default set of each of our groups, plus the window's request for attention, the
// opener's open and the updater. The window group grants queries only (and the title bar's
// maximise toggle): the page cannot move, resize, show, hide, focus, retitle or close its
// window through a built-in; that is the program's own work.
constexpr std::array<std::string_view, 98> kAllowed{
    // app (8)
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|register_listener",
    "plugin:app|remove_listener", "plugin:app|supports_multiple_windows", "plugin:app|version",
    "plugin:app|shell_version",
    // event (4)
    "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen", "plugin:event|unlisten",
    // image (5)
    "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new", "plugin:image|rgba", "plugin:image|size",
    // menu (22)
    "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get", "plugin:menu|insert",
    "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new", "plugin:menu|popup",
    "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at", "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp", "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked", "plugin:menu|set_enabled",
    "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    // path (8)
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    // resources (1)
    "plugin:resources|close",
    // shell (1): the opener
    "plugin:shell|open",
    // tray (12)
    "plugin:tray|get_by_id", "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template", "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click", "plugin:tray|set_temp_dir_path", "plugin:tray|set_title",
    "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    // updater (4)
    "plugin:updater|check", "plugin:updater|download", "plugin:updater|download_and_install",
    "plugin:updater|install",
    // webview (4)
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    // window (29)
    "plugin:window|activity_name", "plugin:window|available_monitors", "plugin:window|current_monitor",
    "plugin:window|cursor_position", "plugin:window|get_all_windows", "plugin:window|inner_position",
    "plugin:window|inner_size", "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top",
    "plugin:window|is_closable", "plugin:window|is_decorated", "plugin:window|is_enabled", "plugin:window|is_focused",
    "plugin:window|is_fullscreen", "plugin:window|is_maximizable", "plugin:window|is_maximized",
    "plugin:window|is_minimizable", "plugin:window|is_minimized", "plugin:window|is_resizable",
    "plugin:window|is_visible", "plugin:window|monitor_from_point", "plugin:window|outer_position",
    "plugin:window|outer_size", "plugin:window|primary_monitor", "plugin:window|request_user_attention",
    "plugin:window|scale_factor", "plugin:window|scene_identifier", "plugin:window|theme", "plugin:window|title",
};

// A group with rows in kAllowed must stand here too: route_call looks here first, and a missing
// group is answered as not found before its grants are read.
constexpr std::array<std::string_view, 11> kGroups{"app",       "event", "image", "menu",    "path",   "resources",
                                                   "shell",     "tray",  "updater", "webview", "window"};

std::string not_allowed(std::string_view identifier) {
  return fmt::format("Command {} not allowed by ACL", identifier);
}

}  // namespace

// The span points into the constant table, so it stays valid for the whole run. The table's size
// is written by hand: a new row needs a higher count, and a count set too high would leave empty
// names at the end.
std::span<const std::string_view> allowed_builtins() { return kAllowed; }

bool is_builtin_group(std::string_view group) {
  return std::find(kGroups.begin(), kGroups.end(), group) != kGroups.end();
}

// Compares the full name, prefix and group included, byte for byte. The three conditions share one
// refusal text, so the answer does not tell whether the name, the window or the page was the
// reason.
std::expected<void, std::string> check_builtin(std::string_view identifier, const CallOrigin& origin) {
  const bool listed = std::find(kAllowed.begin(), kAllowed.end(), identifier) != kAllowed.end();
  // One grant per row: local pages of the window "main". No denied list, no scopes.
  if (!listed || origin.window != kGrantedWindow || !origin.local_page)
    return std::unexpected(not_allowed(identifier));
  return {};
}

// For "plugin:window|title" the bar is at 6 in "window|title", giving the group "window" and the
// command "title". Both are views into `identifier`, so work that outlives the caller's text must
// copy them first.
Routing route_call(std::string_view identifier, const CallOrigin& origin) {
  // Whether such a name exists is not settled here; the dispatcher answers an unknown one.
  if (!identifier.starts_with(kPrefix)) return Routing{.route = Route::program_command};
  const std::string_view rest = identifier.substr(kPrefix.size());
  const std::size_t bar = rest.find('|');
  // The group is tested before the grant so that an unknown group reads as not found.
  // "plugin:window|close" gets past this test, since "window" is a group, and is then refused by
  // check_builtin because it has no row.
  if (bar == std::string_view::npos || !is_builtin_group(rest.substr(0, bar)))
    return Routing{.route = Route::refused, .refusal = not_found_text(identifier)};
  if (auto allowed = check_builtin(identifier, origin); !allowed)
    return Routing{.route = Route::refused, .refusal = std::move(allowed.error())};
  return Routing{.route = Route::builtin, .group = rest.substr(0, bar), .command = rest.substr(bar + 1)};
}

}  // namespace vel::dispatch
