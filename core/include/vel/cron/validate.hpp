#pragma once

// The checks every managed-cron operation runs before it writes or sends anything. Each
// failure is Internal with a fixed English text; each success hands back the normalised value
// (trimmed texts; for a route, the form the gateway itself stores).
//
// Trimming removes Unicode white space at both ends; lengths count characters (code points);
// a control character is U+0000 to U+001F or U+007F to U+009F.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vel/client/error.hpp"
#include "vel/cron/records.hpp"

namespace vel::cron {

// Labels and limits (in characters) of the texts of a job.
struct TextRule {
  std::string_view label;
  std::size_t limit;
};
inline constexpr TextRule kTaskName{"task name", 200};
inline constexpr TextRule kTaskDescription{"task description", 2000};
inline constexpr TextRule kTaskMessage{"task message", 20000};
inline constexpr TextRule kAgentId{"agent id", 128};
inline constexpr TextRule kTaskModel{"task model", 512};
inline constexpr TextRule kTaskThinking{"task thinking", 128};
inline constexpr TextRule kCronJobId{"cron job id", 512};

inline constexpr std::size_t kChannelLimit = 100;
inline constexpr std::size_t kTargetLimit = 1000;

inline constexpr std::string_view kInvalidAgentId = "invalid agent id";
inline constexpr std::string_view kChannelRequired = "external cron output requires a channel";
inline constexpr std::string_view kChannelInvalid = "external cron output requires an explicit valid channel";
inline constexpr std::string_view kTargetRequired = "external cron output requires a target";
inline constexpr std::string_view kTargetInvalid = "external cron output target is invalid";
inline constexpr std::string_view kScheduleNotObject = "cron schedule must be a JSON object";
inline constexpr std::string_view kTimeoutZero = "cron timeout must be greater than zero";

// The trimmed value when it is not empty, within the limit and free of control characters;
// otherwise "invalid <label>".
Result<std::string> require_cron_text(std::string_view label, std::string_view value, std::size_t limit);
Result<std::string> require_cron_text(TextRule rule, std::string_view value);
// Absent stays absent; a present value (blank included) must pass require_cron_text.
Result<std::optional<std::string>> optional_cron_text(TextRule rule, const std::optional<std::string>& value);

// A trimmed agent id of ASCII letters, digits, "-", "." and "_", at most 128 characters;
// otherwise "invalid agent id".
Result<std::string> validate_cron_agent_id(std::string_view value);

// The route in the form the gateway keeps: texts trimmed, blank ones absent; modes main and
// none carry no channel, account or target. An external route needs a channel (ASCII
// lower-cased, as the gateway lower-cases it; "last", which would mean "whoever wrote last",
// is refused in any case) of at most 100 characters, and a target of at most 1000; neither may
// hold a control character. The account is only trimmed.
Result<CronOutputConfig> validate_cron_output(const CronOutputConfig& output);

// Every check of a job before it is created, in a fixed order (name, description, message,
// agent id, model, thinking, timeout, schedule, output); the first failure is the result.
// The task that comes back holds the normalised values.
Result<ManagedTaskSpec> validate_managed_task_spec(const ManagedTaskSpec& spec);

}  // namespace vel::cron
