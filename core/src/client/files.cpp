/*
 * Replaces a file in one step: the new bytes go to a temporary file beside the target, are flushed
 * to disk, and are then renamed over it, so that readers find the old contents or the new, not a
 * mixture. A failure names the stage it happened in, which replace_failure_error turns into a
 * CoreError.
 */
#include "vel/client/files.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace vel {

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

std::string os_error_text(const std::error_code& ec) {
  // On Linux the values of these two categories are errno numbers; strerror would misread those of
  // another category.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return os_error_text(ec.value());
  return ec.message();
}

namespace {

// Writes all of `bytes` to `fd`, retrying short writes and interrupts.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                                 const ReplaceOptions& opts) {
  return replace_file_if(target, bytes, opts, nullptr);
}

std::expected<void, ReplaceFailure> replace_file_if(const std::filesystem::path& target, std::string_view bytes,
                                                    const ReplaceOptions& opts,
                                                    const std::function<bool()>& still_current) {
  using Stage = ReplaceFailure::Stage;
  auto parent = target.parent_path();
  if (opts.create_parent && !parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(ReplaceFailure{Stage::CreateParent, parent, os_error_text(ec)});
  }

  // A secret file gets 0600 even if the target had wider permissions. Otherwise an existing
  // regular file passes on its own mode (07777 drops the file type bits), and new_file_mode serves
  // when there is none.
  mode_t mode = opts.secret ? 0600 : opts.new_file_mode;
  struct stat st {};
  if (!opts.secret && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;

  // mkostemp overwrites the six X in place, so `temp` then holds the real name. Staying in the
  // target's directory keeps the rename within one directory.
  std::string temp = target.string() + ".tmp.XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(ReplaceFailure{Stage::Write, target.string() + ".tmp", os_error_text(errno)});

  auto fail_write = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(ReplaceFailure{Stage::Write, temp, os_error_text(err)});
  };
  // mkostemp creates the file with 0600; fchmod sets the wanted mode without the umask taking bits
  // away.
  if (::fchmod(fd, mode) != 0) return fail_write(errno);
  if (int err = write_all(fd, bytes)) return fail_write(err);
  // Must precede the rename: after a crash the target's name could otherwise lead to contents that
  // never reached the disk.
  if (::fsync(fd) != 0) return fail_write(errno);
  // Not through fail_write, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(ReplaceFailure{Stage::Write, temp, os_error_text(err)});
  }
  // Asked after the slow writing and just before the rename; a false answer leaves the target
  // untouched.
  if (still_current && !still_current()) {
    ::unlink(temp.c_str());
    return std::unexpected(ReplaceFailure{Stage::Changed, temp, std::string()});
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(ReplaceFailure{Stage::Rename, temp, os_error_text(err)});
  }
  // Make the rename itself durable.
  int dir = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Best effort: the target is already replaced, so a failure here is not reported.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

CoreError replace_failure_error(const std::filesystem::path& target, const ReplaceFailure& f) {
  switch (f.stage) {
    case ReplaceFailure::Stage::CreateParent:
      // For this stage `temp` holds the parent directory, not a temporary file.
      return CoreError::internal(fmt::format("create {}: {}", f.temp.string(), f.error));
    case ReplaceFailure::Stage::Write:
      return CoreError::internal(fmt::format("write {}: {}", f.temp.string(), f.error));
    case ReplaceFailure::Stage::Rename:
      return CoreError::internal(fmt::format("rename {} -> {}: {}", f.temp.string(), target.string(), f.error));
    case ReplaceFailure::Stage::Changed:
      break;
  }
  return CoreError::internal(fmt::format("replace {}: changed meanwhile", target.string()));
}

VoidResult write_file_atomic(const std::filesystem::path& target, std::string_view bytes, const ReplaceOptions& opts) {
  auto r = replace_file(target, bytes, opts);
  if (r) return {};
  return fail(replace_failure_error(target, r.error()));
}

}  // namespace vel
