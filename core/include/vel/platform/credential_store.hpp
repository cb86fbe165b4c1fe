#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace vel::platform {

// A failure of the platform credential store. The kinds and their texts are what users see
// (wrapped as "keychain error: …"), so the texts are fixed; `text()` never contains a secret.
struct StoreError {
  enum class Kind {
    PlatformFailure,  // the platform reported a failure; `detail` is its description
    NoStorageAccess,  // the store cannot be reached or opened; `detail` says why
    NoEntry,          // nothing is stored under (service, account)
    BadEncoding,      // the stored value is not UTF-8
    TooLong,          // `detail` is the attribute name, `limit` the platform limit
    Invalid,          // `detail` is the attribute name, `reason` what is wrong with it
    Ambiguous,        // `count` items match; `detail` lists them (never their secrets)
  };

  Kind kind = Kind::PlatformFailure;
  std::string detail;
  std::string reason;
  std::size_t count = 0;
  std::size_t limit = 0;

  static StoreError platform_failure(std::string description);
  static StoreError no_storage_access(std::string description);
  static StoreError no_entry();
  static StoreError bad_encoding();
  static StoreError too_long(std::string attribute, std::size_t limit);
  static StoreError invalid(std::string attribute, std::string reason);
  static StoreError ambiguous(std::size_t count, std::string list);

  // The user-facing text of this failure.
  std::string text() const;

  bool operator==(const StoreError&) const = default;
};

std::ostream& operator<<(std::ostream& os, const StoreError& e);

// A credential store holds one text per (service, account) pair. Every call is synchronous
// and runs on the caller's thread; callers on the async runtime put it on the blocking pool.
// A missing entry is reported as StoreError::Kind::NoEntry by `get` and `remove`.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  virtual std::expected<std::string, StoreError> get(std::string_view service, std::string_view account) = 0;
  // Stores `secret`, replacing what the entry held.
  virtual std::expected<void, StoreError> set(std::string_view service, std::string_view account,
                                              std::string_view secret) = 0;
  virtual std::expected<void, StoreError> remove(std::string_view service, std::string_view account) = 0;
};

// The store the program uses: the Secret Service store unless a ScopedCredentialStore
// is alive. Safe to call from any thread.
std::shared_ptr<CredentialStore> credential_store();

// Replaces the process-wide store for its lifetime (tests use it to run callers against a
// MemoryCredentialStore); the previous store comes back on destruction. Scopes nest.
class ScopedCredentialStore {
 public:
  explicit ScopedCredentialStore(std::shared_ptr<CredentialStore> store);
  ~ScopedCredentialStore();
  ScopedCredentialStore(const ScopedCredentialStore&) = delete;
  ScopedCredentialStore& operator=(const ScopedCredentialStore&) = delete;

 private:
  std::shared_ptr<CredentialStore> previous_;
};

}  // namespace vel::platform
