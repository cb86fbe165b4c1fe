#pragma once

// X11 helpers of the window tests, which run under Xvfb without a window manager.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <optional>
#include <string>

namespace vel::testing {

// The top-level window titled `title`, found among the root's children (no window manager
// runs, so the program's window is a direct child).
inline std::optional<Window> find_window(Display* x, const char* title) {
  Window root_ret, parent_ret;
  Window* children = nullptr;
  unsigned count = 0;
  XQueryTree(x, DefaultRootWindow(x), &root_ret, &parent_ret, &children, &count);
  std::optional<Window> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(x, children[i], &name) && name) {
      if (std::string(name) == title) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace vel::testing
