#pragma once

// The update manifest the release server publishes:
//
//   {"version": "0.7.0", "notes": "…", "pub_date": "2026-05-01T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/velmora", "signature": "<base64 of the
//    .minisig file>", "size": 41234567}}}
//
// Only this build's entry is read; "notes" and "pub_date" may be absent.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vel/updater/version.hpp"

namespace vel::updater {

// The manifest's entry for this build, by the architecture it is compiled for. Releases name it
// in their signature too ("platform:<key>"), so one built for another machine is never taken.
#if defined(__x86_64__)
inline constexpr std::string_view kPlatformKey = "linux-x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kPlatformKey = "linux-aarch64";
#else
#error "no update platform is known for this architecture"
#endif

struct Manifest {
  std::string version_text;
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // the base64 of the signature file, as published
  std::uint64_t size = 0;
};

// Reads a manifest; the error says what is wrong in a few words ("no linux-x86_64 entry",
// "the version \"x.y\" is not a version", "not JSON", …).
std::expected<Manifest, std::string> parse_manifest(std::string_view text);

}  // namespace vel::updater
