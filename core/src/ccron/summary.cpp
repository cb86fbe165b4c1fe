// The Chinese one-line summaries of a schedule shown in confirmation tables and candidate lists.

#include <fmt/format.h>

#include <array>
#include <vector>

#include "vel/ccron/fields.hpp"
#include "vel/client/text.hpp"

namespace vel::ccron {
namespace {

// 周日 … 周六, by number; 7 is Sunday again.
constexpr std::array<std::string_view, 8> kWeekdayNames = {
    "\u5468\u65e5", "\u5468\u4e00", "\u5468\u4e8c", "\u5468\u4e09",
    "\u5468\u56db", "\u5468\u4e94", "\u5468\u516d", "\u5468\u65e5",
};

// An unsigned 8-bit decimal: an optional "+", then one or more ASCII digits, at most 255.
std::optional<unsigned> read_small_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return value;
}

// The fields of a cron expression, split at runs of white space. A character outside ASCII
// becomes a byte that nothing below accepts.
std::vector<std::string> cron_fields(std::string_view expr) {
  std::vector<std::string> fields;
  std::string current;
  bool in_field = false;
  for (char32_t c : decode_utf8_lossy(expr)) {
    if (is_unicode_white_space(c)) {
      if (in_field) fields.push_back(std::move(current));
      current.clear();
      in_field = false;
      continue;
    }
    current.push_back(c < 0x80 ? static_cast<char>(c) : '\x7f');
    in_field = true;
  }
  if (in_field) fields.push_back(std::move(current));
  return fields;
}

// "*/n" with n from 1 to `max`.
std::optional<unsigned> step_of(std::string_view field, unsigned max) {
  if (!field.starts_with("*/")) return std::nullopt;
  auto n = read_small_number(field.substr(2));
  if (!n || *n < 1 || *n > max) return std::nullopt;
  return n;
}

// 每周一、周三 for "1,3"; none for a piece that does not read, a number above 7 or a repeat.
std::optional<std::string> weekday_names(std::string_view weekday) {
  std::string names;
  std::array<bool, 7> seen{};
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = weekday.find(',', start);
    auto day = read_small_number(weekday.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (!day || *day > 7 || seen[*day % 7]) return std::nullopt;
    seen[*day % 7] = true;
    if (!names.empty()) names += "\u3001";  // 、
    names += kWeekdayNames[*day];
    if (comma == std::string_view::npos) return names;
    start = comma + 1;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string describe_every_interval(std::uint64_t ms) {
  if (ms == 0) return std::string(kCustomSchedule);
  if (ms % 3'600'000 == 0) return fmt::format("\u6bcf {} \u5c0f\u65f6", ms / 3'600'000);  // 每 n 小时
  if (ms % 60'000 == 0) return fmt::format("\u6bcf {} \u5206\u949f", ms / 60'000);       // 每 n 分钟
  return std::string(kCustomSchedule);
}

std::string describe_cron_expression(std::string_view expr) {
  const std::vector<std::string> f = cron_fields(expr);
  if (f.size() != 5) return std::string(kCustomSchedule);
  const std::string& minute = f[0];
  const std::string& hour = f[1];
  const std::string& day = f[2];
  const std::string& month = f[3];
  const std::string& weekday = f[4];

  if (hour == "*" && day == "*" && month == "*" && weekday == "*") {
    if (auto n = step_of(minute, 59)) return fmt::format("\u6bcf {} \u5206\u949f", *n);  // 每 n 分钟
  }
  if (minute == "0" && day == "*" && month == "*" && weekday == "*") {
    if (auto n = step_of(hour, 23)) return fmt::format("\u6bcf {} \u5c0f\u65f6", *n);  // 每 n 小时
  }
  const auto m = read_small_number(minute);
  const auto h = read_small_number(hour);
  if (!m || *m >= 60 || !h || *h >= 24) return std::string(kCustomSchedule);
  const std::string time = fmt::format("{:02}:{:02}", *h, *m);
  if (month != "*") return std::string(kCustomSchedule);

  if (day == "*") {
    if (weekday == "*") return fmt::format("\u6bcf\u5929 {}", time);         // 每天 T
    if (weekday == "1-5") return fmt::format("\u5de5\u4f5c\u65e5 {}", time);  // 工作日 T
    auto names = weekday_names(weekday);
    if (!names) return std::string(kCustomSchedule);
    return fmt::format("\u6bcf{} {}", *names, time);  // 每{names} T
  }
  const auto d = read_small_number(day);
  if (weekday != "*" || !d || *d < 1 || *d > 31) return std::string(kCustomSchedule);
  return fmt::format("\u6bcf\u6708 {} \u65e5 {}", *d, time);  // 每月 d 日 T
}

std::string describe_one_shot(std::string_view at) {
  const bool shaped = at.size() >= 16 && at[4] == '-' && at[7] == '-' && (at[10] == 'T' || at[10] == ' ') &&
                      at[13] == ':' && std::ranges::all_of(std::array{0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15},
                                                           [at](int i) { return is_digit(at[i]); });
  if (!shaped) return std::string(kOneShotSchedule);
  return fmt::format("\u5355\u6b21\uff1a{} {}", at.substr(0, 10), at.substr(11, 5));  // 单次：date time
}

}  // namespace vel::ccron
