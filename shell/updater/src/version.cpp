/*
 * Turns version text into numbers plus a list of pre-release identifiers, and orders two such
 * values. Parsing peels the text from the right, build part first, then pre-release, then the
 * three core numbers, and gives nullopt as soon as a piece is malformed. Comparison goes the other
 * way, from the core numbers to the identifiers.
 */
#include "vel/updater/version.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace vel::updater {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // With only digits let in, this catches values above the 64-bit maximum.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// Splits at `sep`; false when a piece is empty.
bool split(std::string_view s, char sep, std::vector<std::string_view>& out) {
  for (;;) {
    const auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    // A trailing separator ends here too: "1." leaves an empty last piece.
    if (out.back().empty()) return false;
    if (at == std::string_view::npos) return true;
    s.remove_prefix(at + 1);
  }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const auto na = number(a), nb = number(b);
  // By value, so rc.9 comes before rc.10.
  if (na && nb) return *na <=> *nb;
  if (na) return std::strong_ordering::less;
  if (nb) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  // Cut before the dash search, since a build part may hold a dash: "1.0.0+a-b" has no
  // pre-release. It is checked, then dropped, so it never affects ordering.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    std::vector<std::string_view> build;
    if (!split(text.substr(plus + 1), '.', build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version v;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    std::vector<std::string_view> pre;
    if (!split(text.substr(dash + 1), '.', pre)) return std::nullopt;
    for (const auto p : pre) v.prerelease.emplace_back(p);
    text = text.substr(0, dash);
  }
  std::vector<std::string_view> core;
  if (!split(text, '.', core) || core.size() != 3) return std::nullopt;
  const auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // A release ranks above its pre-releases.
  const bool release_a = a.prerelease.empty(), release_b = b.prerelease.empty();
  // false orders before true; two releases come out equal.
  if (release_a || release_b) return release_a <=> release_b;
  for (std::size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i) {
    if (auto c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  }
  // All shared identifiers are equal, so the longer list wins: rc before rc.1.
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace vel::updater
