#pragma once

// Reading the benchmarks' "--name=value" flags.

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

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

}  // namespace vel::bench
