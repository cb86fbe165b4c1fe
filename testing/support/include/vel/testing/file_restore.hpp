#pragma once

// A file a test changes (the shared gateway's openclaw.json above all), put back as it was when
// the test ends.

#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "vel/testing/support.hpp"

namespace vel::testing {

// Keeps a file's bytes and writes them back when it ends: written aside, then renamed over the
// file (as the gateway writes it, so a watcher sees one change), mode 0600. A file that was not
// there is removed again.
class FileRestore {
 public:
  explicit FileRestore(std::filesystem::path path) : path_(std::move(path)) {
    std::error_code ec;
    if (std::filesystem::exists(path_, ec)) bytes_ = read_file(path_);
  }
  ~FileRestore() {
    const std::filesystem::path aside = path_.parent_path() / ("." + path_.filename().string() + ".restore");
    try {
      if (!bytes_) {
        std::filesystem::remove(path_);
        return;
      }
      write_file(aside, *bytes_);
      ::chmod(aside.c_str(), 0600);
      std::filesystem::rename(aside, path_);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "could not put " << path_ << " back: " << e.what();
    }
  }
  FileRestore(const FileRestore&) = delete;
  FileRestore& operator=(const FileRestore&) = delete;

  // The bytes it was made with; none when the file was not there.
  const std::optional<std::string>& bytes() const { return bytes_; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> bytes_;
};

}  // namespace vel::testing
