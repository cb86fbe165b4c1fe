// The window's focus and its request for the user's attention, seen from the page and from X.
// No window manager runs under the driver's Xvfb: the test does a window manager's part itself
// and gives the keyboard focus (XSetInputFocus) to the program's window or to a window of its
// own, the way a manager does when the user clicks one window and then another.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vel/testing/app_fixture.hpp"
#include "x11_display.hpp"
#include "x11_windows.hpp"

namespace {

using vel::testing::DisplayPtr;
using vel::testing::find_window;
using vel::testing::open_program_display;

using Json = nlohmann::json;
using vel::testing::AppFixture;
using vel::testing::wait_for;

// Records the payloads of the "window:focus" events the program hands to the page, in order.
constexpr const char* kRecordFocus = R"JS(
const host = window.__vel;
window.__velFocusEvents = [];
const original = host.emit;
host.emit = (name, text) => {
  if (name === 'window:focus') window.__velFocusEvents.push(text);
  return original.call(host, name, text);
};
)JS";
constexpr const char* kFocusEvents = "return window.__velFocusEvents;";

// Another client's window beside the program's, mapped, to take the focus away to.
Window other_window(Display* x) {
  const Window w = XCreateSimpleWindow(x, DefaultRootWindow(x), 1300, 0, 200, 200, 0, 0, 0);
  XSelectInput(x, w, StructureNotifyMask);
  XMapWindow(x, w);
  for (XEvent e;;) {
    XWindowEvent(x, w, StructureNotifyMask, &e);
    if (e.type == MapNotify) break;
  }
  return w;
}

void focus(Display* x, Window w) {
  XSetInputFocus(x, w, RevertToParent, CurrentTime);
  XFlush(x);
}

bool urgent(Display* x, Window w) {
  XWMHints* hints = XGetWMHints(x, w);
  if (!hints) return false;
  const bool on = (hints->flags & XUrgencyHint) != 0;
  XFree(hints);
  return on;
}

TEST(WindowFocusGui, ThePageHearsTheWindowGainAndLoseTheFocus) {
  AppFixture app;
  app.start();
  auto& s = app.session();
  const DisplayPtr x = open_program_display(app);
  ASSERT_TRUE(x) << "cannot open the program's display " << app.program_env("DISPLAY").value_or("(none)");
  const std::optional<Window> w = find_window(x.get(), "Velmora");
  ASSERT_TRUE(w);
  const Window other = other_window(x.get());

  // From a known state: the focus on the other window, the program's window not focused.
  focus(x.get(), other);
  wait_for("the window not focused", [&] { return Json::parse(app.invoke("plugin:window|is_focused").text); },
           [](const Json& v) { return v == false; });
  s.execute(kRecordFocus);

  focus(x.get(), *w);
  const Json gained = wait_for("the page told of the focus", [&] { return s.execute(kFocusEvents); },
                               [](const Json& v) { return v.size() >= 1; });
  EXPECT_EQ(gained, Json::array({"true"}));
  EXPECT_EQ(app.invoke("plugin:window|is_focused").text, "true");
  EXPECT_TRUE(app.wait_log("window focus focused=true"));

  focus(x.get(), other);
  const Json lost = wait_for("the page told of the focus lost", [&] { return s.execute(kFocusEvents); },
                             [](const Json& v) { return v.size() >= 2; });
  EXPECT_EQ(lost, Json::array({"true", "false"}));
  EXPECT_EQ(app.invoke("plugin:window|is_focused").text, "false");
  EXPECT_TRUE(app.wait_log("window focus focused=false"));
}

TEST(WindowFocusGui, AttentionRequestsSetAndClearTheUrgencyHint) {
  AppFixture app;
  app.start();
  const DisplayPtr x = open_program_display(app);
  ASSERT_TRUE(x) << "cannot open the program's display " << app.program_env("DISPLAY").value_or("(none)");
  const std::optional<Window> w = find_window(x.get(), "Velmora");
  ASSERT_TRUE(w);
  ASSERT_FALSE(urgent(x.get(), *w));

  // 2 is the informational kind, null withdraws the request.
  EXPECT_EQ(app.invoke("plugin:window|request_user_attention", {{"value", 2}}).text, "null");
  EXPECT_TRUE(app.wait_log("window attention requested=true"));
  wait_for("the urgency hint", [&] { return Json(urgent(x.get(), *w)); }, [](const Json& v) { return v == true; });

  EXPECT_EQ(app.invoke("plugin:window|request_user_attention", {{"value", nullptr}}).text, "null");
  EXPECT_TRUE(app.wait_log("window attention requested=false"));
  wait_for("the urgency hint cleared", [&] { return Json(urgent(x.get(), *w)); },
           [](const Json& v) { return v == false; });
}

}  // namespace
