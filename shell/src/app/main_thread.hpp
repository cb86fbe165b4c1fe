#pragma once

// GTK and WebKit live on the main thread only. Work from other threads (command replies,
// events for the page, a second launch) is queued here and run there in the order it came.

#include <functional>

namespace velmora {

// Runs `f` on the main thread's GLib main context, after everything queued before it.
void on_main_thread(std::function<void()> f);

}  // namespace velmora
