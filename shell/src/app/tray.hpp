#pragma once

// The tray icon `main-tray` with its menu: show, quit, and after the page's first island update
// also the two activity-island items. Main thread only.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "vel/commands/shell.hpp"

namespace velmora {

struct TrayActions {
  std::function<void()> show;                          // bring the window back
  std::function<void(const char* kind)> island_open;  // "running" / "pending": show, then tell the page
  std::function<void()> quit;                          // end the program with code 0
};

struct TrayOptions {
  // The icon: icon_size × icon_size pixels of 8-bit RGBA, or none. The tray host reads icons
  // from files, so it is written as a PNG into `icon_dir`.
  const unsigned char* icon_rgba = nullptr;
  int icon_size = 0;
  std::string icon_dir;
};

// Whether a tray host (a StatusNotifier watcher) is on the session bus; the reason when not.
std::expected<void, std::string> tray_host_present();

class Tray {
 public:
  explicit Tray(TrayActions actions, TrayOptions options = {});
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Replaces the whole menu with show, island-running, island-pending, quit and sets the tooltip.
  std::expected<void, std::string> update_island(const vel::commands::IslandTrayUpdate& update);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora
