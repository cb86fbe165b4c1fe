/*
 * Records presence, size, modification time and inode for a list of files, so that two sets of
 * stamps can be compared to notice a change.
 */
#include "vel/gateway/cli/cli_readings.hpp"

#include <sys/stat.h>

namespace vel::gateway {

std::vector<FileStamp> file_stamps(const std::vector<std::filesystem::path>& files) {
  std::vector<FileStamp> out;
  out.reserve(files.size());
  for (const auto& file : files) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
      // A file that cannot be examined keeps its place with a default stamp, so stamps and paths
      // stay in step.
      out.emplace_back();
      continue;
    }
    out.push_back(FileStamp{.exists = true,
                            .size = static_cast<std::uintmax_t>(st.st_size),
                            .modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                            .inode = static_cast<std::uint64_t>(st.st_ino)});
  }
  return out;
}

}  // namespace vel::gateway
