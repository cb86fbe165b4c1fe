#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

#include "vel/client/error.hpp"

namespace vel {

// An operating-system error as users see it: "No such file or directory (os error 2)".
std::string os_error_text(int err);
std::string os_error_text(const std::error_code& ec);

// How a file replacement failed: at which stage, on which temporary file, with which error.
// Changed: replace_file_if found the target changed and left it as it was (error empty).
struct ReplaceFailure {
  enum class Stage { CreateParent, Write, Rename, Changed } stage;
  std::filesystem::path temp;  // the temporary file (for CreateParent: the parent folder)
  std::string error;           // os_error_text
};

struct ReplaceOptions {
  // Mode of a new file; a file that already exists keeps its own mode, unless it holds secrets.
  mode_t new_file_mode = 0600;
  // Create the target's parent folder when it is missing.
  bool create_parent = true;
  // The content holds secrets (keys, tokens): the file is 0600 whatever the old file's mode.
  bool secret = false;
};

// Replaces `target` with `bytes` so that a reader sees the old or the new content, never a
// mix: a uniquely named temporary file beside the target, written, flushed to disk, then
// renamed over the target. The temporary file is removed again when a step fails.
std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                                 const ReplaceOptions& opts = {});

// replace_file, except that right before the rename `still_current()` is asked whether the
// target still holds what `bytes` were made from; when it answers false, the temporary file is
// removed and the target left as it is (Stage::Changed). Someone else's write between that
// question and the rename is not seen: the window is a rename long.
std::expected<void, ReplaceFailure> replace_file_if(const std::filesystem::path& target, std::string_view bytes,
                                                    const ReplaceOptions& opts,
                                                    const std::function<bool()>& still_current);

// replace_file with the program's error texts for configuration files:
// "create {parent}: {e}", "write {temp}: {e}", "rename {temp} -> {target}: {e}".
VoidResult write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                             const ReplaceOptions& opts = {});
// Those texts for a failure of replace_file or replace_file_if (Changed: "replace {target}:
// changed meanwhile").
CoreError replace_failure_error(const std::filesystem::path& target, const ReplaceFailure& failure);

}  // namespace vel
