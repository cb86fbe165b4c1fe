#include "main_thread.hpp"

#include <glib.h>

namespace velmora {
namespace {

gboolean run_once(gpointer data) {
  auto* f = static_cast<std::function<void()>*>(data);
  (*f)();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void on_main_thread(std::function<void()> f) {
  // An idle source per call: GLib dispatches sources of one priority in the order they were added.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(f)), destroy);
}

}  // namespace velmora
