#include "vel/chat/attachment_files.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <span>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vel/client/files.hpp"
#include "vel/client/text.hpp"
#include "vel/platform/path_guard.hpp"
#include "vel/protocol/base64.hpp"

namespace vel::chat {
namespace {

constexpr std::array<std::string_view, 31> kBlocked{
    "exe", "dll", "com", "scr", "msi", "msu", "bat", "cmd", "ps1", "psm1", "vbs",
    "vbe", "js",  "jse", "jar", "sh",  "bash", "app", "dmg", "deb", "rpm", "hta",
    "wsf", "wsh", "cpl", "msc", "reg", "lnk", "pif", "gadget", "scf",
};

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kMimeTypes{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"pdf", "application/pdf"},
    {"csv", "text/csv"},
    {"txt", "text/plain"},
    {"md", "text/markdown"},
    {"json", "application/json"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"xls", "application/vnd.ms-excel"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"doc", "application/msword"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"zip", "application/zip"},
}};

Result<struct ::stat> stat_path(std::string_view path) {
  struct ::stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0)
    return fail(CoreError::internal(fmt::format("stat {}: {}", path, os_error_text(errno))));
  return st;
}

Result<std::string> read_error(std::string_view path, int err) {
  return fail(CoreError::internal(fmt::format("read {}: {}", path, os_error_text(err))));
}

Result<std::string> not_regular(std::string_view path) {
  return fail(CoreError::internal(fmt::format("not a regular file: {}", path)));
}

// The last component as text, or "attachment" when there is none.
std::string file_name_of(std::string_view path) {
  std::string name = std::filesystem::path(std::string(path)).filename().string();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) return "attachment";
  return name;
}

std::string base64_padded(std::span<const std::uint8_t> bytes) {
  std::string text = protocol::base64_encode_unpadded(protocol::Base64Alphabet::Standard, bytes);
  text.append((4 - text.size() % 4) % 4, '=');
  return text;
}

// Reads at most `limit` + 1 bytes from `fd`, so that a file that grew after its size was
// checked is still caught by the caller.
Result<std::string> read_bounded(int fd, std::string_view path, std::uint64_t limit, std::uint64_t expected) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(std::min(expected, limit)));
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return read_error(path, errno);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
    if (bytes.size() > limit) break;
  }
  return bytes;
}

// Closes the descriptor when the read is over, whichever way it ends.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

}  // namespace

nlohmann::ordered_json PickedChatFile::to_json() const {
  nlohmann::ordered_json j;
  j["path"] = path;
  j["fileName"] = file_name;
  j["mimeType"] = mime_type;
  j["sizeBytes"] = size_bytes;
  j["isImage"] = is_image;
  return j;
}

VoidResult reject_unc_path(std::string_view path) {
  if (platform::is_network_path(path))
    return fail(CoreError::internal(fmt::format("refusing network (UNC) path: {}", path)));
  return {};
}

std::string file_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return ascii_lower(file_name.substr(dot + 1));
}

bool is_blocked_extension(std::string_view lower_extension) {
  for (std::string_view blocked : kBlocked)
    if (blocked == lower_extension) return true;
  return false;
}

std::string_view mime_type_for(std::string_view lower_extension) {
  for (const auto& [ext, mime] : kMimeTypes)
    if (ext == lower_extension) return mime;
  return "application/octet-stream";
}

bool is_image_extension(std::string_view lower_extension) {
  return lower_extension == "png" || lower_extension == "jpg" || lower_extension == "jpeg" ||
         lower_extension == "gif" || lower_extension == "webp";
}

Result<PickedChatFile> inspect_chat_file(std::string_view path) {
  if (auto ok = reject_unc_path(path); !ok) return fail(ok.error());
  auto st = stat_path(path);
  if (!st) return fail(st.error());
  if (S_ISDIR(st->st_mode)) return fail(CoreError::internal(fmt::format("folders cannot be attached: {}", path)));
  PickedChatFile file;
  file.path = std::string(path);
  file.file_name = file_name_of(path);
  const std::string ext = file_extension(file.file_name);
  if (is_blocked_extension(ext)) return fail(CoreError::internal("blocked file type: " + file.file_name));
  if (st->st_size == 0) return fail(CoreError::internal("empty file: " + file.file_name));
  file.mime_type = std::string(mime_type_for(ext));
  file.size_bytes = static_cast<std::uint64_t>(st->st_size);
  file.is_image = is_image_extension(ext);
  return file;
}

Result<std::string> read_chat_file_base64(std::string_view path, std::uint64_t limit) {
  if (auto ok = reject_unc_path(path); !ok) return fail(ok.error());
  auto st = stat_path(path);
  if (!st) return fail(st.error());
  const auto too_large = [&] { return fail(CoreError::internal(fmt::format("image too large to inline ({})", path))); };
  // Nothing but a regular file is opened: a FIFO would block the open until a writer came,
  // a device may act on being opened or never end.
  if (S_ISDIR(st->st_mode)) return read_error(path, EISDIR);
  if (!S_ISREG(st->st_mode)) return not_regular(path);
  if (static_cast<std::uint64_t>(st->st_size) > limit) return too_large();

  // The path may have been swapped since the stat: the open does not wait for a FIFO's
  // writer, and the checks are made again on what was opened.
  const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return read_error(path, errno);
  FdCloser closer{fd};
  struct ::stat opened {};
  if (::fstat(fd, &opened) != 0) return read_error(path, errno);
  if (S_ISDIR(opened.st_mode)) return read_error(path, EISDIR);
  if (!S_ISREG(opened.st_mode)) return not_regular(path);
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  if (size > limit) return too_large();
  // A regular file never makes a read wait; the flag goes all the same, so the reads below are
  // plain blocking reads whatever the file system makes of it.
  if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    return read_error(path, errno);

  auto bytes = read_bounded(fd, path, limit, size);
  if (!bytes) return fail(bytes.error());
  if (bytes->size() > limit) return too_large();
  return base64_padded(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
}

}  // namespace vel::chat
