#pragma once

// Small file and line helpers shared by the transcript rebuild and the stopped-response
// isolation; not part of the transcript layer's interface.

#include <expected>
#include <filesystem>
#include <set>
#include <string>

#include "vel/transcript/files.hpp"

namespace vel::transcript {

// The whole file, or the operating system's error text ("No such file or directory (os error 2)").
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// A line id from `sources` that is not in `taken` (drawn again a few times on a clash).
std::string fresh_line_id(const TranscriptSources& sources, const std::set<std::string>& taken);

}  // namespace vel::transcript
