#pragma once

// What the window shell offers to commands: the tray's activity island and the file dialog.
// The shell implements it; commands reach it through their CommandContext (absent outside the
// windowed program).

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace vel::commands {

// The page's activity island: two tray items and the tray tooltip.
struct IslandTrayUpdate {
  std::uint32_t running = 0;  // validated only; the labels carry the numbers
  std::uint32_t pending = 0;
  std::string tooltip;
  std::string running_label;
  std::string pending_label;

  bool operator==(const IslandTrayUpdate&) const = default;
};

class ShellHandle {
 public:
  virtual ~ShellHandle() = default;
  // Rebuilds the tray menu (show, island-running, island-pending, quit) and sets the tooltip.
  // Called on the shell's main thread. The error is the shell's own text, shown unprefixed.
  virtual std::expected<void, std::string> update_island(const IslandTrayUpdate& update) = 0;

  // The picked paths (none when the user cancelled), or why no dialog could be shown.
  using PickedFiles = std::expected<std::vector<std::string>, std::string>;
  // Shows the open-files dialog "Attach files" (several files, no owner window) and calls
  // `done` once with the outcome, on the shell's main thread. Callable from any thread.
  virtual void pick_files(std::function<void(PickedFiles)> done) {
    done(std::unexpected(std::string("no window in this process")));
  }
};

}  // namespace vel::commands
