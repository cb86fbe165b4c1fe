#pragma once

// The local gateway's runtime version against the one this program installs, and the verdict
// of the gateway's configuration validator that an upgrade asks for first.
//
//   auto verdict = read_config_validation(stdout_of_openclaw_config_validate_json);
//   if (verdict && !verdict->valid) return fail(CoreError::internal(upgrade_abort_text(*verdict)));

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vel::gateway {

struct ConfigIssue {
  std::optional<std::string> path;  // where in the configuration
  std::optional<std::string> message;
  bool operator==(const ConfigIssue&) const = default;
};

struct ConfigValidation {
  bool valid = false;
  std::optional<std::string> path;  // the file the validator read
  std::vector<ConfigIssue> issues;
  bool operator==(const ConfigValidation&) const = default;
};

// `openclaw config validate --json`'s standard output read from its first "{" to the end as one
// JSON object (log lines may come before it; only white space may follow). None when there is
// no "{", the text is not one JSON value, or `valid` is not a boolean. Null counts as absent;
// an issue member of another type than text is taken as absent; unknown keys are ignored.
std::optional<ConfigValidation> read_config_validation(std::string_view output);

// Why an upgrade stopped at an invalid configuration: the file and each issue the validator
// named, or the hint to run the validator when it named none.
std::string upgrade_abort_text(const ConfigValidation& verdict);

struct GatewayUpgradeStatus {
  bool managed = false;                // the local gateway, and its command line answers
  std::optional<std::string> current;  // "major.minor.patch" of the installed gateway
  bool outdated = false;               // current is below the baseline
  bool operator==(const GatewayUpgradeStatus&) const = default;
};

// The status from what was found: whether the gateway is the local managed one, and the version
// text its command line printed (none when it printed nothing usable).
GatewayUpgradeStatus gateway_upgrade_status_of(bool managed, const std::optional<std::string>& version_text);

// {"managed", "current" (or null), "baseline", "outdated"}
nlohmann::ordered_json to_json(const GatewayUpgradeStatus& status);

// The refusal of an upgrade that would move an installed gateway newer than the baseline back.
std::string downgrade_refusal_text(std::string_view current);

inline constexpr std::string_view kUpgradeRemoteText = "runtime upgrade is only available for the local managed gateway";

}  // namespace vel::gateway
