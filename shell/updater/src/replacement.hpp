#pragma once

// The file that takes the executable's place: created beside it, so that putting it in place
// is a rename within one folder.

#include <expected>
#include <filesystem>
#include <string>

namespace vel::updater::detail {

// Whether the user may write `path`: the system must allow it (a read-only file system, an
// access list) and so must its permission bits, for root too, so that a copy someone made
// read-only is left alone.
bool user_may_write(const std::filesystem::path& path);

// A new, empty file ".<name>.update-XXXXXX" beside `target`, removed again unless commit()
// puts it in the target's place.
class Replacement {
 public:
  // The error is the system's text.
  static std::expected<Replacement, std::string> create(const std::filesystem::path& target);
  Replacement(Replacement&& other) noexcept;
  Replacement& operator=(Replacement&&) = delete;
  ~Replacement();

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  // Mode 0755, flushed to disk, renamed over the target, the folder flushed. The error is the
  // system's text.
  std::expected<void, std::string> commit();

 private:
  Replacement(std::filesystem::path path, std::filesystem::path target, int fd)
      : path_(std::move(path)), target_(std::move(target)), fd_(fd) {}
  std::filesystem::path path_;
  std::filesystem::path target_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace vel::updater::detail
