#pragma once

// The shell's fixed configuration: who the program is, its one window, the pages' policy, the
// updater's settings and the default icon. Nothing here is read from disk or the environment;
// it is compiled in and built once at start-up, on a thread of its own with a large stack.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vel::dispatch {

// The main window's size in pixels: what it opens at, and the least it can be made.
struct WindowSize {
  int width = 1180;
  int height = 760;
  int min_width = 720;
  int min_height = 480;
};

struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";
  std::string title = "Velmora";
  WindowSize size;
  bool light_theme = true;
};

struct UpdaterConfig {
  std::string endpoint;  // the update manifest's address
  std::string pubkey;    // base64 of the minisign public-key file
};

inline constexpr int kIconSize = 32;
using IconRgba = std::array<std::uint8_t, kIconSize * kIconSize * 4>;

struct AppContext {
  std::string product_name = "Velmora";
  std::string version;
  std::string identifier = "com.velmora.desktop";
  WindowConfig window;
  std::string csp;
  UpdaterConfig updater;
  IconRgba icon{};  // the window's and the tray's icon, 32×32 RGBA
};

// The context as this build defines it.
AppContext generate_context();

// The default icon: an orange square (234, 88, 12) with a white "V".
IconRgba default_icon_rgba();

// Runs generate_context on a thread named for the job with an 8 MiB stack and waits for it.
// When the thread cannot be created the process ends at once with "unable to create thread
// with 8MiB stack" on standard error.
AppContext generate_context_on_big_stack();

// The stack size of that thread, in bytes.
inline constexpr std::size_t kContextStackBytes = 8u * 1024u * 1024u;

}  // namespace vel::dispatch
