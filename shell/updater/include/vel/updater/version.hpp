#pragma once

// Release versions as semantic versions ("0.7.0", "1.2.0-beta.2", build metadata after "+"
// ignored), ordered by semantic-version precedence.
//
//   if (newer_than(*parse_version("0.7.0"), *parse_version("0.6.48"))) ...

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // the dot-separated identifiers after "-"
};

// Three decimal numbers joined by dots, then an optional "-" pre-release and an optional "+"
// build. None for anything else ("x.y", "1.2", "1.2.3.4", "v1.2.3", empty identifiers).
std::optional<Version> parse_version(std::string_view text);

// Precedence: the numbers in turn; then a version without pre-release ranks above one with; then
// the pre-release identifiers in turn (numbers by value and below words, words by their bytes),
// a longer list above its own prefix.
std::strong_ordering compare(const Version& a, const Version& b);

inline bool newer_than(const Version& a, const Version& b) { return compare(a, b) > 0; }

}  // namespace vel::updater
