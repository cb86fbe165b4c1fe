/*
 * Makes a temporary file next to the target and later renames it over the target. A Replacement
 * owns both the descriptor and the name on disk, and its destructor closes the one and unlinks the
 * other until commit() has succeeded, so a caller can return early without cleaning up.
 */
#include "replacement.hpp"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vel/client/files.hpp"

namespace vel::updater::detail {
namespace {

bool in_group(gid_t gid) {
  // POSIX leaves open whether getgroups lists the effective group, so that one is compared first.
  if (gid == ::getegid()) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  const int got = ::getgroups(n, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  return false;
}

std::string last_error() { return os_error_text(errno); }

}  // namespace

bool user_may_write(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
  // As in the kernel, the first class that matches decides alone: a file of mode 0464 is refused
  // to its owner although its group may write.
  if (st.st_uid == ::geteuid()) return (st.st_mode & S_IWUSR) != 0;
  if (in_group(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
  return (st.st_mode & S_IWOTH) != 0;
}

std::expected<Replacement, std::string> Replacement::create(const std::filesystem::path& target) {
  std::string name = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
  // mkostemp replaces the X's inside `name`, so afterwards it holds the path of the file really
  // made.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return Replacement(name, target, fd);
}

Replacement::Replacement(Replacement&& other) noexcept
    : path_(std::move(other.path_)), target_(std::move(other.target_)), fd_(other.fd_), committed_(other.committed_) {
  other.fd_ = -1;
  other.committed_ = true;  // the moved-from object removes nothing
}

Replacement::~Replacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(path_.c_str());
}

std::expected<void, std::string> Replacement::commit() {
  // mkostemp creates the file for its owner alone, so the mode has to be set. The data is flushed
  // before the rename, or a crash could leave the target's name on an incomplete file.
  if (::fchmod(fd_, 0755) != 0 || ::fsync(fd_) != 0) return std::unexpected(last_error());
  const int closed = ::close(fd_);
  // Cleared even when close fails, so the destructor does not close a number that may by then
  // belong to another file.
  fd_ = -1;
  if (closed != 0) return std::unexpected(last_error());
  if (::rename(path_.c_str(), target_.c_str()) != 0) return std::unexpected(last_error());
  // The update is in place from here on, so a folder that cannot be opened or flushed is not
  // reported as a failure.
  committed_ = true;
  // The rename itself reaches the disk with the folder.
  if (const int dir = ::open(target_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace vel::updater::detail
