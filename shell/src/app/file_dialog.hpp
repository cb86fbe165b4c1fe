#pragma once

// The open-files dialog behind the page's "attach files": "Attach files", several files, all
// file types. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vel/commands/shell.hpp"

namespace velmora {

struct FileDialogOptions {
  // Test-only (with --automation): the dialog is answered by itself once it is on screen,
  // picking these files (one path a line), or cancelled when the text is empty.
  std::optional<std::string> scripted_answer;
};

// Shows the dialog without an owner window and calls `done` once with the full paths picked,
// in the dialog's order, or an empty list when the user cancelled.
void show_attach_dialog(std::function<void(vel::commands::ShellHandle::PickedFiles)> done,
                        const FileDialogOptions& options);

}  // namespace velmora
