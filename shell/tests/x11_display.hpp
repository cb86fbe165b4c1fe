#pragma once

// The program's X display, for window tests that drive the program through the app harness.

#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>

#include "vel/testing/app_fixture.hpp"

namespace vel::testing {

struct CloseDisplay {
  void operator()(Display* x) const { XCloseDisplay(x); }
};
using DisplayPtr = std::unique_ptr<Display, CloseDisplay>;

// The program's X display (the driver's Xvfb, with its authority file).
inline DisplayPtr open_program_display(const AppFixture& app) {
  const auto display = app.program_env("DISPLAY");
  if (!display) return nullptr;
  if (const auto authority = app.program_env("XAUTHORITY")) ::setenv("XAUTHORITY", authority->c_str(), 1);
  return DisplayPtr(XOpenDisplay(display->c_str()));
}

}  // namespace vel::testing
