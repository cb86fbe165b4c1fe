/*
 * Reads version numbers out of free text and decides whether a Node version lies in the baseline
 * ranges. A range text is split at "||" into alternatives, each reduced to a lower bound and an
 * optional upper bound, and a version is supported when one alternative contains it. Unreadable
 * input gives nullopt or is left out rather than raising an error.
 */
#include "vel/gateway/install/node_version.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vel::gateway {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A whole text of decimal digits that fits 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The end check refuses trailing characters, and from_chars reports a number above 32 bits as an
  // error, so both give nullopt.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// A bound after ">=" or "<": a dotted version, else a bare major number ("23", "v23").
std::optional<VersionTriple> parse_bound(std::string_view rest) {
  if (auto v = parse_version_triple(rest)) return v;
  while (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);
  if (auto major = parse_u32(rest)) return VersionTriple{*major, 0, 0};
  return std::nullopt;
}

// Reads one alternative, such as ">=22.1.0 <23", which gives lower 22.1.0 and upper 23.0.0. An
// operator must touch its number, since blanks and commas end a token. Tokens with other
// operators, "<=" among them, are ignored, and a later bound of the same kind replaces an earlier
// one.
std::optional<NodeVersionRange> parse_alternative(std::string_view alt) {
  std::optional<VersionTriple> lower;
  std::optional<VersionTriple> upper;
  std::size_t i = 0;
  while (i < alt.size()) {
    const auto separator = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < alt.size() && separator(alt[i])) ++i;
    std::size_t end = i;
    while (end < alt.size() && !separator(alt[end])) ++end;
    const std::string_view token = alt.substr(i, end - i);
    i = end;
    if (token.starts_with(">=")) {
      if (auto b = parse_bound(token.substr(2))) lower = b;
    } else if (token.starts_with("<") && !token.starts_with("<=")) {
      if (auto b = parse_bound(token.substr(1))) upper = b;
    }
  }
  // An upper bound alone does not make a range.
  if (!lower) return std::nullopt;
  return NodeVersionRange{*lower, upper};
}

}  // namespace

std::optional<VersionTriple> parse_version_triple(std::string_view text) {
  // The first piece made only of digits and dots that starts with a digit and holds a dot.
  std::string_view piece;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = i;
    while (end < text.size() && (is_digit(text[end]) || text[end] == '.')) ++end;
    const std::string_view candidate = text.substr(i, end - i);
    if (!candidate.empty() && is_digit(candidate.front()) && candidate.find('.') != std::string_view::npos) {
      piece = candidate;
      break;
    }
    // Steps over the character that ended the candidate, which also moves the scan on when the
    // candidate was empty.
    i = end + 1;
  }
  if (piece.empty()) return std::nullopt;

  std::uint32_t numbers[3] = {0, 0, 0};
  std::size_t count = 0;
  std::size_t start = 0;
  while (start <= piece.size() && count < 3) {
    std::size_t dot = piece.find('.', start);
    if (dot == std::string_view::npos) dot = piece.size();
    // An empty or overflowing part takes no slot: "1..2" becomes 1.2.0. Parts after the third
    // number are not read.
    if (auto n = parse_u32(piece.substr(start, dot - start))) numbers[count++] = *n;
    start = dot + 1;
  }
  // At least two numbers are needed, so "22." gives nullopt.
  if (count < 2) return std::nullopt;
  return VersionTriple{numbers[0], numbers[1], numbers[2]};
}

std::vector<NodeVersionRange> parse_node_ranges(std::string_view ranges) {
  std::vector<NodeVersionRange> out;
  std::size_t start = 0;
  while (start <= ranges.size()) {
    std::size_t bar = ranges.find("||", start);
    if (bar == std::string_view::npos) bar = ranges.size();
    if (auto r = parse_alternative(ranges.substr(start, bar - start))) out.push_back(*r);
    // When no "||" is left, bar is the text's size, so this passes the end and stops the loop.
    start = bar + 2;
  }
  return out;
}

bool node_version_supported(const VersionTriple& version) {
  const std::vector<NodeVersionRange> ranges = parse_node_ranges(kBaselineNodeRanges);
  // Without a readable range the loop below would refuse all versions, so a broken constant stops
  // the program instead.
  if (ranges.empty()) {
    std::fputs("baseline node ranges are a compile-time constant\n", stderr);
    std::abort();
  }
  for (const NodeVersionRange& r : ranges) {
    // The lower bound is included and the upper one excluded: with an upper bound of 23.0.0,
    // 22.9.9 can pass and 23.0.0 cannot.
    if (version >= r.lower && (!r.upper || version < *r.upper)) return true;
  }
  return false;
}

}  // namespace vel::gateway
