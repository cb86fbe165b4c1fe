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

// The entry `gateway_device_token` holds the token together with the URL of the gateway that
// issued it, as JSON: {"url":"wss://gw.example/ws","token":"…"}. A token is offered only to
// that URL. Entries written before tokens were bound to their gateway hold the bare token; any
// text that is not such an object reads as a bare token.
struct StoredDeviceToken {
  std::string token;
  std::optional<std::string> url;  // none: a bare token, bound to no gateway yet
  bool operator==(const StoredDeviceToken&) const = default;
};
StoredDeviceToken parse_stored_device_token(std::string_view text);
// The bound form's text.
std::string stored_device_token_text(std::string_view url, std::string_view token);

// The gateway's device token, whichever gateway it belongs to: none when nothing is stored.
// For "is this device paired"; a connect asks load_gateway_device_token_for.
Result<std::optional<std::string>> load_gateway_device_token();
// Stores a bare token (the form of old entries): the next load_gateway_device_token_for binds
// it to the URL it is read for. A connect stores with save_gateway_device_token_for.
VoidResult save_gateway_device_token(std::string_view token);
// The device token issued by the gateway at `url` (compared exactly): none when nothing is
// stored or the stored token belongs to another URL. A bare token is first bound to `url`
// (rewritten in the bound form); a failure to rewrite it is the keychain error.
Result<std::optional<std::string>> load_gateway_device_token_for(std::string_view url);
// Stores `token` as issued by the gateway at `url`, replacing what the entry held.
VoidResult save_gateway_device_token_for(std::string_view url, std::string_view token);
// A missing entry counts as success.
VoidResult delete_gateway_device_token();

// Deletes the device's signing key (identity rotation); a missing entry counts as success.
VoidResult delete_signing_key();

}  // namespace vel::auth
