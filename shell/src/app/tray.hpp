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

class Tray {
 public:
  explicit Tray(TrayActions actions);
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
