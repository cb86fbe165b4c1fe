/*
 * Builds the application's context from build-time settings, the content security policy and an
 * icon drawn in code. generate_context does the work on the calling thread;
 * generate_context_on_big_stack runs the same function on a short-lived thread with a stack size
 * of its own and waits for it. A thread that cannot be set up ends the process.
 */
#include "vel/dispatch/app_context.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "vel/assets/csp.hpp"
#include "vel/client/build_settings.hpp"
#include "vel/dispatch/updater_settings.hpp"

namespace vel::dispatch {
namespace {

// Whether pixel (x, y) lies on the white "V": two strokes from the top corners of an inner
// box down to its bottom middle, each about four pixels wide.
bool on_mark(int x, int y) {
  constexpr int top = 8, bottom = 24, left = 8, right = 23;
  if (y < top || y > bottom) return false;
  // At y = 16, t is 0.5 and mid is 15.5, so the strokes centre on 11.75 and 19.25 and the white
  // pixels are x = 10 to 13 and 18 to 21. At y = 24 both centres meet at 15.5.
  const double t = static_cast<double>(y - top) / (bottom - top);  // 0 at the top, 1 at the tip
  const double mid = (left + right) / 2.0;
  const double left_stroke = left + t * (mid - left);
  const double right_stroke = right - t * (right - mid);
  const double half_width = 2.0;
  return (x >= left_stroke - half_width && x <= left_stroke + half_width) ||
         (x >= right_stroke - half_width && x <= right_stroke + half_width);
}

void* build_context(void* slot) {
  *static_cast<AppContext*>(slot) = generate_context();
  return nullptr;
}

[[noreturn]] void fatal(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

IconRgba default_icon_rgba() {
  IconRgba px{};
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      // Rows run from the top, four bytes per pixel in the order red, green, blue, alpha.
      std::uint8_t* p = &px[static_cast<std::size_t>((y * kIconSize + x) * 4)];
      const bool white = on_mark(x, y);
      p[0] = white ? 255 : 234;
      p[1] = white ? 255 : 88;
      p[2] = white ? 255 : 12;
      p[3] = 255;
    }
  }
  return px;
}

AppContext generate_context() {
  AppContext ctx;
  ctx.version = build::app_version;
  ctx.csp = std::string(assets::kContentSecurityPolicy);
  ctx.updater = UpdaterConfig{std::string(build::updater_endpoint), std::string(build::updater_pubkey)};
  ctx.icon = default_icon_rgba();
  return ctx;
}

AppContext generate_context_on_big_stack() {
  AppContext ctx;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStackBytes) != 0 ||
      pthread_create(&thread, &attr, &build_context, &ctx) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_setname_np(thread, "gen-context");
  // The thread writes into this function's local ctx, so the join must come before the return.
  // Until then the handle also stays valid for naming, even if the thread has already finished.
  pthread_join(thread, nullptr);
  return ctx;
}

}  // namespace vel::dispatch
