#pragma once

// Shared pieces of the transcript tests: fixture files, a gateway state folder in a scratch
// directory, and fixed clock and UUID sources so that what we write can be compared byte for
// byte with golden files.

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "vel/transcript/files.hpp"
#include "vel/testing/support.hpp"

namespace vel::transcript::test {

inline std::filesystem::path fixture_path(std::string_view name) {
  return std::filesystem::path(VEL_TRANSCRIPT_FIXTURES) / std::string(name);
}
inline std::string fixture(std::string_view name) { return vel::testing::read_file(fixture_path(name)); }

// "00000001-0000-4000-8000-000000000000", "00000002-…", …: line ids 00000001, 00000002, …
inline std::function<std::string()> counting_uuids(unsigned first = 1) {
  auto next = std::make_shared<std::atomic<unsigned>>(first);
  return [next] { return fmt::format("{:08x}-0000-4000-8000-000000000000", next->fetch_add(1)); };
}

inline constexpr std::int64_t kNow = 1797269999000;  // 2026-12-14T17:39:59.000Z

inline TranscriptSources fixed_sources() { return TranscriptSources{[] { return kNow; }, counting_uuids()}; }

inline std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A gateway state folder in a scratch directory, with the main agent's sessions folder.
struct StateDir {
  vel::testing::TempDir tmp;
  std::filesystem::path state = tmp / "state";
  std::filesystem::path sessions = state / "agents" / "main" / "sessions";

  StateDir() { std::filesystem::create_directories(sessions); }
  void put(const std::string& name, const std::string& bytes) const { vel::testing::write_file(sessions / name, bytes); }
  std::string get(const std::string& name) const { return vel::testing::read_file(sessions / name); }
  bool has(const std::string& name) const { return std::filesystem::exists(sessions / name); }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(sessions)) out.insert(e.path().filename().string());
    return out;
  }
};

}  // namespace vel::transcript::test
