#pragma once

// Which of the shell's built-in commands the page may call. The program's own commands are
// never checked: every name the dispatcher knows may be called. A built-in is named as the
// page sends it, "plugin:<group>|<command>" ("plugin:window|is_focused"); the grant is a fixed
// table of 98 such names, given only to the window labelled "main" showing one of our own
// pages. The shell asks before it runs anything:
//
//   switch (auto r = route_call(identifier, {.window = label, .local_page = ours}); r.route) {
//     case Route::program_command: dispatcher.invoke_text(identifier, args, resolve); break;
//     case Route::builtin:         run_builtin(r.group, r.command, args, resolve); break;
//     case Route::refused:         resolve(error_answer(r.refusal)); break;
//   }

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vel::dispatch {

// Where a call comes from, as the shell knows it.
struct CallOrigin {
  std::string_view window = "main";  // the calling window's label
  bool local_page = true;            // the page is served from our own scheme, not a remote site
};

// The window label the grant names (a pattern without wildcards: that label exactly).
inline constexpr std::string_view kGrantedWindow = "main";

// The built-in commands the page may call, "plugin:<group>|<command>", grouped by group.
std::span<const std::string_view> allowed_builtins();

// The groups of the shell's built-in commands: app, event, image, menu, path, resources,
// shell (the opener), tray, updater, webview, window.
bool is_builtin_group(std::string_view group);

// Allowed, or "Command <identifier> not allowed by ACL": for a built-in that is not in the
// table (whatever its group), and for any built-in called from another window or a remote page.
std::expected<void, std::string> check_builtin(std::string_view identifier, const CallOrigin& origin);

enum class Route {
  program_command,  // not a built-in: the dispatcher answers it (or answers it not found)
  builtin,          // an allowed built-in: `group` and `command` say which
  refused,          // `refusal` is the text the call is rejected with
};

struct Routing {
  Route route = Route::refused;
  std::string_view group;    // for builtin
  std::string_view command;  // for builtin
  std::string refusal;       // for refused
};

// The whole decision for one IPC call. A "plugin:" name whose group is not one of ours (or
// that has no "|") is nobody's: refused with "Command <identifier> not found".
Routing route_call(std::string_view identifier, const CallOrigin& origin);

}  // namespace vel::dispatch
