#pragma once

#include <filesystem>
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
struct ReplaceFailure {
  enum class Stage { CreateParent, Write, Rename } stage;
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

// replace_file with the program's error texts for configuration files:
// "create {parent}: {e}", "write {temp}: {e}", "rename {temp} -> {target}: {e}".
VoidResult write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                             const ReplaceOptions& opts = {});

}  // namespace vel
