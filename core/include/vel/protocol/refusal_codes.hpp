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

// error.details.code
inline constexpr std::string_view kPairingRequired = "PAIRING_REQUIRED";  // with NOT_PAIRED
inline constexpr std::string_view kAuthTokenMissing = "AUTH_TOKEN_MISSING";
inline constexpr std::string_view kAuthTokenMismatch = "AUTH_TOKEN_MISMATCH";
inline constexpr std::string_view kAuthBootstrapTokenInvalid = "AUTH_BOOTSTRAP_TOKEN_INVALID";
inline constexpr std::string_view kAuthDeviceTokenMismatch = "AUTH_DEVICE_TOKEN_MISMATCH";
inline constexpr std::string_view kAuthScopeMismatch = "AUTH_SCOPE_MISMATCH";

// error.details.reason of a PAIRING_REQUIRED refusal
inline constexpr std::string_view kReasonScopeUpgrade = "scope-upgrade";
// error.details.authReason of a failed credential check
inline constexpr std::string_view kAuthReasonScopeMismatch = "scope_mismatch";

// The message of a request refused for want of a scope (code INVALID_REQUEST, no code of its
// own): "missing scope: operator.admin".
inline constexpr std::string_view kMissingScopePrefix = "missing scope: ";

}  // namespace vel::protocol::refusal
