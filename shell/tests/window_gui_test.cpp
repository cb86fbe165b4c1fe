// The real program under Xvfb: the window loads the embedded page, the page calls the program,
// closing the window only hides it, and a second launch hands over to the running instance and
// brings the window back. The window is inspected the way a window manager sees it, over X.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "vel/testing/child_process.hpp"
#include "vel/testing/support.hpp"
#include "x11_windows.hpp"

namespace {

using vel::testing::find_window;

using namespace std::chrono_literals;
using vel::testing::WatchedChild;

// A display number whose socket is free.
int free_display() {
  for (int n = 70; n < 200; ++n) {
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
        !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
      return n;
  }
  return -1;
}

bool wait_map_state(Display* x, Window w, int state, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    XWindowAttributes a;
    if (XGetWindowAttributes(x, w, &a) && a.map_state == state) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// What a window manager does when the user clicks the close button.
void ask_to_close(Display* x, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, w, False, NoEventMask, &e);
  XFlush(x);
}

TEST(WindowGui, TheWindowHidesOnCloseAndASecondLaunchBringsItBack) {
  vel::testing::TempDir dir;
  std::filesystem::create_directories(dir / "run");
  std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
  const int n = free_display();
  ASSERT_GT(n, 0);
  const std::string display = ":" + std::to_string(n);
  WatchedChild xvfb({.program = "/usr/bin/Xvfb", .args = {display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}},
                    dir / "out");
  Display* x = nullptr;
  for (int i = 0; i < 100 && !x; ++i) {
    std::this_thread::sleep_for(50ms);
    x = XOpenDisplay(display.c_str());
  }
  ASSERT_NE(x, nullptr) << xvfb.output();

  const std::vector<std::pair<std::string, std::string>> env{
      {"PATH", "/usr/bin:/bin"}, {"NO_COLOR", "1"}, {"DISPLAY", display}, {"HOME", dir.path().string()},
      {"XDG_RUNTIME_DIR", (dir / "run").string()}, {"VEL_DATA_DIR", (dir / "data").string()},
      {"VEL_GATEWAY_URL", "ws://127.0.0.1:9"}};
  WatchedChild first({.program = VELMORA_EXE, .env = env}, dir / "out");
  // The page booted, checked the sign-in and drew the sign-in screen.
  ASSERT_TRUE(first.wait_output("page drew its first screen screen=login", 60s)) << first.output();

  const std::optional<Window> w = find_window(x, "Velmora");
  ASSERT_TRUE(w) << first.output();
  ASSERT_TRUE(wait_map_state(x, *w, IsViewable, 5s));
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(x, *w, &a));
  EXPECT_EQ(a.width, 1180);
  EXPECT_EQ(a.height, 760);
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(x, *w, &hints, &supplied));
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 720);
  EXPECT_EQ(hints.min_height, 480);

  // The icon: 32×32, orange in the corner (ARGB).
  Atom type;
  int format;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(x, *w, XInternAtom(x, "_NET_WM_ICON", False), 0, 4, False, XA_CARDINAL, &type, &format, &items,
                     &after, &data);
  ASSERT_EQ(items, 4u);
  const long* icon = reinterpret_cast<const long*>(data);
  EXPECT_EQ(icon[0], 32);
  EXPECT_EQ(icon[1], 32);
  EXPECT_EQ(static_cast<unsigned long>(icon[2]) & 0xffffffffUL, 0xffea580cUL);
  XFree(data);

  ask_to_close(x, *w);
  EXPECT_TRUE(wait_map_state(x, *w, IsUnmapped, 5s));
  EXPECT_EQ(first.wait_exit(500ms), -1) << "closing the window ended the program";

  WatchedChild second({.program = VELMORA_EXE, .args = {"--some-argument"}, .env = env}, dir / "out");
  EXPECT_EQ(second.wait_exit(20s), 0) << second.output();
  EXPECT_TRUE(first.wait_output("a second launch: showing the window", 10s)) << first.output();
  EXPECT_TRUE(wait_map_state(x, *w, IsViewable, 5s));
  EXPECT_EQ(first.wait_exit(0ms), -1);  // the first keeps running
  XCloseDisplay(x);
}

}  // namespace
