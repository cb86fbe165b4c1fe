#pragma once

// Versions as the gateway's tools print them (Node's "v24.15.0", the CLI's "OpenClaw 2026.7.1
// (2d2ddc4)", file names such as openclaw-2026.7.1.tgz), and the Node versions the gateway's
// command line runs on.
//
//   auto v = parse_version_triple("node-v24.15.0-linux-x64.tar.xz");   // {24, 15, 0}
//   if (v && node_version_supported(*v)) ...

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vel::gateway {

// The gateway version that provisioning installs and the runtime upgrade moves to.
inline constexpr std::string_view kBaselineOpenclawVersion = "2026.7.1";
// The Node versions that version of the gateway accepts (its package's `engines.node`).
inline constexpr std::string_view kBaselineNodeRanges = ">=22.22.3 <23 || >=24.15.0 <25 || >=25.9.0";

struct VersionTriple {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  auto operator<=>(const VersionTriple&) const = default;
};

// The first dotted number in `text`: the text is cut at every character other than an ASCII
// digit or '.', and the first piece that starts with a digit and holds a '.' is read as
// major.minor[.patch] (later numbers ignored; parts that are not a 32-bit number, such as
// empty ones, skipped). None when there is no such piece or it gives fewer than two numbers;
// later pieces are then not tried.
std::optional<VersionTriple> parse_version_triple(std::string_view text);

// A lower bound (inclusive) and an optional upper bound (exclusive).
struct NodeVersionRange {
  VersionTriple lower;
  std::optional<VersionTriple> upper;
  bool operator==(const NodeVersionRange&) const = default;
};

// Ranges written as npm writes them, alternatives joined by "||", each a list of ">=x" and
// "<x" bounds (other comparators ignored; an alternative without a lower bound dropped). A
// bound that is not a dotted version may be a bare major number ("<23", "<v23").
std::vector<NodeVersionRange> parse_node_ranges(std::string_view ranges);

// True when `version` lies in one of the ranges of kBaselineNodeRanges.
bool node_version_supported(const VersionTriple& version);

}  // namespace vel::gateway
