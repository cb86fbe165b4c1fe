/*
 * Pins which calls from the page reach a built-in, which go on to the program's dispatcher and
 * which are refused, with the exact refusal texts. The first test walks the whole grant and routes
 * each entry, the second routes chosen identifiers from the default origin, and the third varies
 * the window label and the page's locality. A change to the grant has to be matched here in both
 * the total and the count of its group.
 */
#include "vel/dispatch/acl.hpp"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace vel::dispatch {
namespace {

// Flattens a routing to one string, so that a table row can state the route and its details in one
// column. A refusal is returned as its bare text. The "?" is reached only by a value outside the
// enumeration and matches no expected outcome.
std::string outcome(const Routing& r) {
  switch (r.route) {
    case Route::program_command:
      return "program";
    case Route::builtin:
      return "builtin " + std::string(r.group) + " " + std::string(r.command);
    case Route::refused:
      return r.refusal;
  }
  return "?";
}

TEST(Acl, TheGrantHoldsNinetyEightBuiltinsByGroup) {
  const auto allowed = allowed_builtins();
  EXPECT_EQ(allowed.size(), 98u);
  // A repeated entry would keep the total at 98 while another one was lost, so the entries are
  // also counted as a set.
  std::set<std::string_view> unique(allowed.begin(), allowed.end());
  EXPECT_EQ(unique.size(), allowed.size());
  std::map<std::string, int> per_group;
  for (std::string_view id : allowed) {
    SCOPED_TRACE(std::string(id));
    // The empty braces give the default origin. It has to count as a local page of the main
    // window, or no entry would route to a built-in.
    const Routing r = route_call(id, {});
    ASSERT_EQ(r.route, Route::builtin);
    // Joining the two parts must give back the identifier byte for byte: "plugin:app|version"
    // splits into "app" and "version".
    EXPECT_EQ("plugin:" + std::string(r.group) + "|" + std::string(r.command), id);
    ++per_group[std::string(r.group)];
  }
  // Comparing whole maps also catches a group that is new or gone. The counts add up to the 98
  // above.
  EXPECT_EQ(per_group, (std::map<std::string, int>{{"app", 8},
                                                   {"event", 4},
                                                   {"image", 5},
                                                   {"menu", 22},
                                                   {"path", 8},
                                                   {"resources", 1},
                                                   {"shell", 1},
                                                   {"tray", 12},
                                                   {"updater", 4},
                                                   {"webview", 4},
                                                   {"window", 29}}));
}

// Two refusals are told apart. A known group with a command outside the grant is "not allowed by
// ACL", even when the command is empty, as in "plugin:window|". An unknown group, or an identifier
// without the bar, is "not found". The prefix is matched by case, so "Plugin:window|title" is no
// built-in at all and goes to the dispatcher.
TEST(Acl, RoutesEachCallFromTheMainWindow) {
  const struct {
    std::string_view identifier;
    std::string expected;
  } cases[] = {
      // What the page uses.
      {"plugin:event|listen", "builtin event listen"},
      {"plugin:event|unlisten", "builtin event unlisten"},
      {"plugin:app|version", "builtin app version"},
      {"plugin:window|is_focused", "builtin window is_focused"},
      {"plugin:window|request_user_attention", "builtin window request_user_attention"},
      {"plugin:shell|open", "builtin shell open"},
      {"plugin:updater|check", "builtin updater check"},
      {"plugin:updater|download_and_install", "builtin updater download_and_install"},
      // The window can be read, not changed.
      {"plugin:window|set_focus", "Command plugin:window|set_focus not allowed by ACL"},
      {"plugin:window|show", "Command plugin:window|show not allowed by ACL"},
      {"plugin:window|hide", "Command plugin:window|hide not allowed by ACL"},
      {"plugin:window|set_title", "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:window|close", "Command plugin:window|close not allowed by ACL"},
      {"plugin:window|set_size", "Command plugin:window|set_size not allowed by ACL"},
      {"plugin:webview|set_webview_focus", "Command plugin:webview|set_webview_focus not allowed by ACL"},
      {"plugin:app|app_hide", "Command plugin:app|app_hide not allowed by ACL"},
      {"plugin:shell|execute", "Command plugin:shell|execute not allowed by ACL"},
      // Exact bytes only.
      {"plugin:window|Is_focused", "Command plugin:window|Is_focused not allowed by ACL"},
      {"plugin:window|is_focused ", "Command plugin:window|is_focused  not allowed by ACL"},
      {"plugin:window|", "Command plugin:window| not allowed by ACL"},
      // Nobody's command.
      {"plugin:fs|read_file", "Command plugin:fs|read_file not found"},
      {"plugin:Window|title", "Command plugin:Window|title not found"},
      {"plugin:window", "Command plugin:window not found"},
      {"plugin:", "Command plugin: not found"},
      // The program's own commands are never checked; the dispatcher knows them or not.
      {"send_chat", "program"},
      {"open_path", "program"},
      {"no_such_command", "program"},
      {"Plugin:window|title", "program"},
      {"", "program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.identifier));
    EXPECT_EQ(outcome(route_call(c.identifier, {})), c.expected);
  }
}

// Both conditions must hold together: the label equals "main" exactly, and the page is local. The
// identifier is one the grant holds, so a refusal here can come only from the origin.
TEST(Acl, OnlyLocalPagesOfTheMainWindowGetTheGrant) {
  const struct {
    const char* name;
    CallOrigin origin;
    bool allowed;
  } cases[] = {
      {"main window, our page", {.window = "main", .local_page = true}, true},
      {"main window, remote page", {.window = "main", .local_page = false}, false},
      {"another window", {.window = "settings", .local_page = true}, false},
      {"a label that only starts like it", {.window = "main2", .local_page = true}, false},
      {"case differs", {.window = "Main", .local_page = true}, false},
      {"empty label", {.window = "", .local_page = true}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = check_builtin("plugin:window|is_focused", c.origin);
    EXPECT_EQ(checked.has_value(), c.allowed);
    if (!c.allowed) {
      // The text is the same as for a command outside the grant; it does not tell the page that
      // its origin was the reason.
      EXPECT_EQ(checked.error(), "Command plugin:window|is_focused not allowed by ACL");
    }
    // The direct check and the router must agree for each origin.
    EXPECT_EQ(route_call("plugin:window|is_focused", c.origin).route, c.allowed ? Route::builtin : Route::refused);
    // The program's own commands pass whatever the origin.
    EXPECT_EQ(route_call("list_conversations", c.origin).route, Route::program_command);
  }
}

}  // namespace
}  // namespace vel::dispatch
