#pragma once

// Reading the benchmarks' "--name=value" flags.

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vel::bench {

// The value of `arg` when it is `key` followed by it ("--runs=" and "--runs=5" give "5").
inline std::optional<std::string_view> flag_value(std::string_view arg, std::string_view key) {
  if (!arg.starts_with(key)) return std::nullopt;
  return arg.substr(key.size());
}

// `text` as a whole number into `out`; false when it is not one.
template <class T>
bool parse_number(std::string_view text, T& out) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

// The comma-separated items of a flag's value ("a,b" gives a and b; empty items are kept).
inline std::vector<std::string> split_list(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    out.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

}  // namespace vel::bench
