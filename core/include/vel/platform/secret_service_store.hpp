#pragma once

#include "vel/platform/credential_store.hpp"

namespace vel::platform {

// The credential store on the Secret Service (gnome-keyring, KWallet, KeePassXC, …) through
// libsecret. An entry is one item of the schema `kSecretSchemaName` whose string attributes
// `service` and `account` name it; its secret is the entry's text (content type text/plain).
// New items go to the default collection.
//
// Each call looks the entry up with every matching item across collections, unlocking
// them where needed: none is NoEntry, more than one is Ambiguous (for reads, writes and
// deletes alike, so that we never pick one of several at random). Without a Secret Service
// on the session bus every call fails with NoStorageAccess; there is no fallback to a file.
class SecretServiceStore final : public CredentialStore {
 public:
  static constexpr const char* kSecretSchemaName = "com.velmora.Credential";

  std::expected<std::string, StoreError> get(std::string_view service, std::string_view account) override;
  std::expected<void, StoreError> set(std::string_view service, std::string_view account,
                                      std::string_view secret) override;
  std::expected<void, StoreError> remove(std::string_view service, std::string_view account) override;
};

}  // namespace vel::platform
