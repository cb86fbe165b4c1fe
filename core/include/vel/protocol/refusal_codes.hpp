#pragma once

// The codes a gateway refusal carries (CoreError::Gateway): `error.code` names the kind of
// refusal, `error.details.code` the specific one. Refusals are told apart by comparing these,
// never by searching the display text.

#include <string_view>

namespace vel::protocol::refusal {

// error.code
inline constexpr std::string_view kInvalidRequest = "INVALID_REQUEST";  // also every failed credential check
inline constexpr std::string_view kNotPaired = "NOT_PAIRED";
inline constexpr std::string_view kUnavailable = "UNAVAILABLE";  // starting: retryable, retryAfterMs
// A method the gateway does not know, as other gateways spell it (in any ASCII case). The
// OpenClaw gateway has no such code: it answers INVALID_REQUEST kUnknownMethodPrefix instead.
inline constexpr std::string_view kMethodNotFound = "METHOD_NOT_FOUND";

// error.details.code
inline constexpr std::string_view kPairingRequired = "PAIRING_REQUIRED";  // with NOT_PAIRED
inline constexpr std::string_view kAuthTokenMissing = "AUTH_TOKEN_MISSING";
inline constexpr std::string_view kAuthTokenMismatch = "AUTH_TOKEN_MISMATCH";
inline constexpr std::string_view kAuthBootstrapTokenInvalid = "AUTH_BOOTSTRAP_TOKEN_INVALID";
inline constexpr std::string_view kAuthDeviceTokenMismatch = "AUTH_DEVICE_TOKEN_MISMATCH";
inline constexpr std::string_view kAuthScopeMismatch = "AUTH_SCOPE_MISMATCH";
// A cron job id the gateway does not know (top-level or in details).
inline constexpr std::string_view kCronJobNotFound = "CRON_JOB_NOT_FOUND";

// error.details.reason of a PAIRING_REQUIRED refusal
inline constexpr std::string_view kReasonScopeUpgrade = "scope-upgrade";
// error.details.authReason of a failed credential check
inline constexpr std::string_view kAuthReasonScopeMismatch = "scope_mismatch";

// The message of a request refused for want of a scope (code INVALID_REQUEST, no code of its
// own): kMissingScopePrefix and the scope, "missing scope: operator.admin".
inline constexpr std::string_view kMissingScopePrefix = "missing scope: ";
// The scope of the administrative methods (cron.add, config.patch, …).
inline constexpr std::string_view kAdminScope = "operator.admin";
// The message of a request for a method the gateway does not know (code INVALID_REQUEST):
// kUnknownMethodPrefix and the method, "unknown method: cron.runs".
inline constexpr std::string_view kUnknownMethodPrefix = "unknown method: ";

// Whether `message` is exactly the missing-scope message for `scope`.
constexpr bool is_missing_scope_message(std::string_view message, std::string_view scope) {
  return message.size() == kMissingScopePrefix.size() + scope.size() && message.starts_with(kMissingScopePrefix) &&
         message.ends_with(scope);
}

}  // namespace vel::protocol::refusal
