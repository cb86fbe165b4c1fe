#pragma once

// The checks the conversational-cron flows run on every text they take from the user, the
// parser agent or the gateway, and the one-line Chinese summaries of a schedule.
//
// Trimming removes Unicode white space at both ends; lengths count characters (code points);
// a control character is U+0000 to U+001F or U+007F to U+009F. Failures are Internal with
// the texts below.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vel/client/agent_id.hpp"
#include "vel/client/error.hpp"

namespace vel::ccron {

// 自定义计划 and 单次任务: what a schedule reads as when it is not recognised.
inline constexpr std::string_view kCustomSchedule = "\u81ea\u5b9a\u4e49\u8ba1\u5212";
inline constexpr std::string_view kOneShotSchedule = "\u5355\u6b21\u4efb\u52a1";

// The trimmed value; "<label> is required" when that is empty, "<label> is invalid" when it is
// longer than `limit` characters or holds a control character.
Result<std::string> require_text_field(std::string_view label, std::string_view value, std::size_t limit);
// Absent stays absent; a present value, blank included, goes through require_text_field.
Result<std::optional<std::string>> optional_text_field(std::string_view label, const std::optional<std::string>& value,
                                                       std::size_t limit);
// The flows' own fixed messages, as the same kind of error.
CoreError invalid_input(std::string_view message);
// `value` when present, else `fallback`.
std::string opt_string_or(std::optional<std::string> value, std::string fallback);

// require_text_field("agentId", value, 128), then only ASCII letters, digits, "-", "." and "_"
// ("agentId contains unsupported characters").
Result<std::string> validate_agent_id(std::string_view value);
// The lenient form (no "."; absent instead of an error): vel::normalize_agent_id.
using vel::normalize_agent_id;

// "每 {n} 小时", "每 {n} 分钟", else 自定义计划.
std::string describe_every_interval(std::uint64_t ms);
// Every n minutes or hours, daily, workdays, given weekdays, a day of the month; else 自定义计划.
std::string describe_cron_expression(std::string_view expr);
// "单次：YYYY-MM-DD HH:MM" from the start of an ISO-like time, else 单次任务.
std::string describe_one_shot(std::string_view at);

}  // namespace vel::ccron
