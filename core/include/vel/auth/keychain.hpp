#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vel/client/error.hpp"
#include "vel/platform/credential_store.hpp"

// The program's entries in the platform credential store. Each entry is named by the service
// name (below) and one of the fixed account names, and holds one text. Every operation opens
// its entry afresh and performs one store call on the caller's thread; nothing is cached and
// no lock is taken. A secret never appears in an error text or a log line.
namespace vel::auth {

// The user's sign-in token (its JSON form).
inline constexpr std::string_view kAuthTokenAccount = "auth_token";
// The device's Ed25519 signing seed, base64 without padding.
inline constexpr std::string_view kSigningKeyAccount = "signing_key";
// The device token the gateway issued to this device.
inline constexpr std::string_view kGatewayDeviceTokenAccount = "gateway_device_token";

// The value of environment variable `name`, or "" when it is unset or not UTF-8.
std::string env_var_or_empty(const char* name);

// VEL_KEYRING_SERVICE trimmed, or the built-in service name when that is unset, not UTF-8,
// empty or blank. Read anew at every call.
std::string keyring_service_name();

// A store failure as CoreError::Keychain with the store's text ("keychain error: …").
CoreError keychain_error(platform::StoreError e);

// One credential-store entry, opened by open_credential_entry. A missing entry reads as none
// and deletes as success; any other store failure is a keychain error.
class CredentialEntry {
 public:
  CredentialEntry(std::shared_ptr<platform::CredentialStore> store, std::string service, std::string account);

  const std::string& service() const { return service_; }
  const std::string& account() const { return account_; }

  Result<std::optional<std::string>> read() const;
  // Replaces whatever the entry held.
  VoidResult write(std::string_view text) const;
  VoidResult remove() const;

 private:
  std::shared_ptr<platform::CredentialStore> store_;
  std::string service_;
  std::string account_;
};

// Opens the entry of `account` under the current service name, in the current credential
// store. Fails with a keychain error when the name cannot name an entry (an empty account).
Result<CredentialEntry> open_credential_entry(std::string_view account);

// The gateway's device token: none when nothing is stored.
Result<std::optional<std::string>> load_gateway_device_token();
VoidResult save_gateway_device_token(std::string_view token);
// A missing entry counts as success.
VoidResult delete_gateway_device_token();

// Deletes the device's signing key (identity rotation); a missing entry counts as success.
VoidResult delete_signing_key();

}  // namespace vel::auth
