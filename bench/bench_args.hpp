#pragma once

// Reading the benchmarks' "--name=value" flags.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "vel/client/log.hpp"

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

// A driven benchmark's main: output by line (a line per run as it ends, also into a file), its
// flags read by `parse` (an optional of its options; none: exit 2), the log set from VEL_LOG
// to standard error, then what `run` returns, or 1 with the reason when it throws.
template <class Parse, class Run>
int bench_main(int argc, char** argv, std::string_view name, Parse parse, Run run) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  auto opts = parse(argc, argv);
  if (!opts) return 2;
  vel::log::init_from_env(vel::log::Output::Stderr);
  try {
    return run(*opts);
  } catch (const std::exception& e) {
    fmt::print(stderr, "{} failed: {}\n", name, e.what());
    return 1;
  }
}

}  // namespace vel::bench
