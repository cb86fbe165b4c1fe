#pragma once

// A DingTalk recipient as the gateway's DingTalk channel takes it: "user:" and a DingTalk user
// id. A user id is only normalised; an employee number is looked up with the DingTalk tool
// `dws` (signed in by the user), run twice at most, one run after the other:
//
//   dws auth status --format json
//   dws aisearch person --keyword <number> --dimension jobNumber --format json
//
// Every outcome, failures included, is a DingtalkTargetResolution: nothing here fails, logs or
// stores anything.
//
// An employee number reaches the tool's command line only when it is 1 to 256 bytes of ASCII
// letters, digits, "_" and "-" and does not start with "-", so the tool can never read it as
// one of its own options. A run past its time limit is killed with everything it started, and
// reaped.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vel/client/json.hpp"

namespace vel::cron {

// How a recipient is given: "user_id" or "employee_number".
enum class DingtalkTargetKind { UserId, EmployeeNumber };

std::string_view to_string(DingtalkTargetKind kind);
// Exact, lower case only.
std::optional<DingtalkTargetKind> parse_dingtalk_target_kind(std::string_view text);
// A JSON string holding one of the two names.
std::expected<DingtalkTargetKind, json::JsonError> read_dingtalk_target_kind(const nlohmann::json& v);

// The input of resolve_dingtalk_cron_target: {"kind", "value"}, both required.
struct ResolveDingtalkTargetInput {
  DingtalkTargetKind kind = DingtalkTargetKind::UserId;
  std::string value;
  bool operator==(const ResolveDingtalkTargetInput&) const = default;
};
std::expected<ResolveDingtalkTargetInput, json::JsonError> read_resolve_dingtalk_target_input(
    const nlohmann::json& v);

enum class DingtalkTargetStatus {
  Resolved,
  InvalidInput,
  ResolverUnavailable,  // no program `dws`
  NotAuthenticated,
  PermissionDenied,
  NotFound,
  Ambiguous,
  Timeout,
  ProviderUnavailable,  // every other failure of the tool or of its output
};

// "resolved", "invalid_input", …
std::string_view to_string(DingtalkTargetStatus status);

struct DingtalkTargetResolution {
  DingtalkTargetStatus status = DingtalkTargetStatus::ProviderUnavailable;
  std::optional<std::string> target;  // "user:<id>", only when resolved

  static DingtalkTargetResolution resolved(std::string target) {
    return {DingtalkTargetStatus::Resolved, std::move(target)};
  }
  static DingtalkTargetResolution failed(DingtalkTargetStatus status) { return {status, std::nullopt}; }

  bool operator==(const DingtalkTargetResolution&) const = default;
};
std::ostream& operator<<(std::ostream& os, const DingtalkTargetResolution& r);

// {"status"}, and "target" after it when resolved.
nlohmann::ordered_json to_json(const DingtalkTargetResolution& r);

// What one finished run of the tool gave.
struct DwsOutput {
  std::string out;
  std::string err;
  bool success = false;  // exit code 0
};

// How the tool is run. Tests shorten the limit or name another program.
struct DwsOptions {
  std::string program = "dws";  // looked up on PATH
  std::chrono::milliseconds time_limit{8'000};  // per run
};

// The longest employee number or user id that is accepted, and the most output read.
inline constexpr std::size_t kDingtalkIdLimit = 256;
inline constexpr std::size_t kDwsOutputLimit = 1'048'576;

// Trimmed; "user:" (lower case, once) removed; the rest 1 to 256 ASCII letters, digits, "-",
// "." or "_". The target "user:<rest>", or none.
std::optional<std::string> normalize_dingtalk_user_id(std::string_view text);

// The trimmed employee number when the tool may be given it, else none.
std::optional<std::string> acceptable_employee_number(std::string_view value);

// Runs the tool with `args` (blocking: call it on the program pool). Not started because no
// such program was found: resolver_unavailable; any other start failure: provider_unavailable;
// past the limit: timeout; more than kDwsOutputLimit bytes on either stream: stopped there,
// provider_unavailable.
std::variant<DwsOutput, DingtalkTargetResolution> run_dws_with_timeout(const std::vector<std::string>& args,
                                                                      const DwsOptions& options);

// The JSON document on standard output, else on standard error; none when neither holds one
// or both together exceed kDwsOutputLimit.
std::optional<nlohmann::json> parse_dws_json(const DwsOutput& output);

// permission_denied, not_authenticated or provider_unavailable, from the error fields
// error.category, error.code, error.message, errorCode and errorMsg.
DingtalkTargetStatus classify_dws_error(const nlohmann::json& error);

// The whole resolution, blocking.
DingtalkTargetResolution resolve_dingtalk_target_blocking(DingtalkTargetKind kind, std::string_view value,
                                                          const DwsOptions& options = {});

// The same on the program pool (async::program_pool). Not coroutines: the value and the options are copied into
// the pool's task at the call. (No default argument: in a co_await expression g++ 12 destroys
// it twice.)
boost::asio::awaitable<DingtalkTargetResolution> resolve_dingtalk_target(DingtalkTargetKind kind,
                                                                         std::string_view value,
                                                                         const DwsOptions& options);
boost::asio::awaitable<DingtalkTargetResolution> resolve_dingtalk_target(DingtalkTargetKind kind,
                                                                         std::string_view value);

}  // namespace vel::cron
