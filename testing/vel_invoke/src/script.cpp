/*
 * Takes a script line apart by moving a string_view along it, then picks the ScriptLine
 * alternative from the first word. An unreadable sleep or wait-event becomes a BadLine; other
 * words become a RunCommand with name and arguments unchecked. The views point into the caller's
 * line, so each result copies its text.
 */
#include "script.hpp"

#include <charconv>
#include <cstdint>
#include <optional>

namespace vel::invoke {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The first blank-separated word of `s`; `s` keeps what follows it, leading blanks removed.
std::string_view take_word(std::string_view& s) {
  std::size_t end = 0;
  while (end < s.size() && !is_blank(s[end])) ++end;
  std::string_view word = s.substr(0, end);
  s.remove_prefix(end);
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return word;
}

// Milliseconds written as plain decimal digits.
std::optional<std::chrono::milliseconds> read_ms(std::string_view word) {
  if (word.empty()) return std::nullopt;
  std::uint32_t ms = 0;
  // For an unsigned type from_chars takes no sign and reports values above 4294967295. It stops at
  // the first non-digit, so "1.5" ends at the dot and fails the end check.
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), ms);
  if (ec != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

constexpr std::string_view kSleepUsage = "usage: sleep <ms>";
constexpr std::string_view kWaitUsage = "usage: wait-event <name> <timeout ms> [<text>]";

}  // namespace

ScriptLine parse_line(std::string_view line) {
  std::string_view rest = trim(line);
  if (rest.empty() || rest.front() == '#') return SkipLine{};
  std::string_view word = take_word(rest);

  if (word == "sleep") {
    auto ms = read_ms(rest);
    if (!ms) return BadLine{"sleep", std::string(kSleepUsage)};
    return Sleep{*ms};
  }
  if (word == "wait-event") {
    std::string_view name = take_word(rest);
    // "wait-event 100" takes 100 as the name, which leaves an empty timeout word and so the usage
    // error.
    auto timeout = read_ms(take_word(rest));
    if (name.empty() || !timeout) return BadLine{"wait-event", std::string(kWaitUsage)};
    return WaitEvent{std::string(name), *timeout, std::string(rest)};
  }
  return RunCommand{std::string(word), rest.empty() ? "{}" : std::string(rest)};
}

}  // namespace vel::invoke
