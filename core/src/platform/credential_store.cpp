/*
 * Builds and words the errors of credential stores, and keeps the process-wide store that callers
 * fetch through credential_store. The store is a Secret Service one until a ScopedCredentialStore
 * puts another in its place for its own lifetime. Both sides go through one mutex and one slot.
 */
#include "vel/platform/credential_store.hpp"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "vel/platform/secret_service_store.hpp"

namespace vel::platform {

namespace {

// Sets only kind and detail. The factories that need limit, reason or count fill them in
// afterwards; for other kinds they keep their defaults.
StoreError make(StoreError::Kind kind, std::string detail = {}) {
  StoreError e;
  e.kind = kind;
  e.detail = std::move(detail);
  return e;
}

}  // namespace

StoreError StoreError::platform_failure(std::string description) {
  return make(Kind::PlatformFailure, std::move(description));
}

StoreError StoreError::no_storage_access(std::string description) {
  return make(Kind::NoStorageAccess, std::move(description));
}

StoreError StoreError::no_entry() { return make(Kind::NoEntry); }

StoreError StoreError::bad_encoding() { return make(Kind::BadEncoding); }

StoreError StoreError::too_long(std::string attribute, std::size_t limit) {
  StoreError e = make(Kind::TooLong, std::move(attribute));
  e.limit = limit;
  return e;
}

StoreError StoreError::invalid(std::string attribute, std::string reason) {
  StoreError e = make(Kind::Invalid, std::move(attribute));
  e.reason = std::move(reason);
  return e;
}

StoreError StoreError::ambiguous(std::size_t count, std::string list) {
  StoreError e = make(Kind::Ambiguous, std::move(list));
  e.count = count;
  return e;
}

// What detail holds depends on the kind: a description, an attribute name or the list of matches.
// For example, too_long("user", 255) reads "Attribute 'user' is longer than platform limit of 255
// chars".
std::string StoreError::text() const {
  switch (kind) {
    case Kind::PlatformFailure:
      return fmt::format("Platform secure storage failure: {}", detail);
    case Kind::NoStorageAccess:
      return fmt::format("Couldn't access platform secure storage: {}", detail);
    case Kind::NoEntry:
      return "No matching entry found in secure storage";
    case Kind::BadEncoding:
      return "Data is not UTF-8 encoded";
    case Kind::TooLong:
      return fmt::format("Attribute '{}' is longer than platform limit of {} chars", detail, limit);
    case Kind::Invalid:
      return fmt::format("Attribute {} is invalid: {}", detail, reason);
    case Kind::Ambiguous:
      return fmt::format("Entry is matched by {} credentials: {}", count, detail);
  }
  return fmt::format("Platform secure storage failure: {}", detail);
}

std::ostream& operator<<(std::ostream& os, const StoreError& e) { return os << e.text(); }

namespace {

// One lock for the current store; held only to copy or swap the pointer, never across a call.
std::mutex& current_mutex() {
  static std::mutex m;
  return m;
}

// Returns a reference to the shared slot, so callers must hold current_mutex for as long as they
// use it. The default store is built on the first call, even when that call comes from a
// ScopedCredentialStore about to replace it.
std::shared_ptr<CredentialStore>& current_slot() {
  static std::shared_ptr<CredentialStore> current = std::make_shared<SecretServiceStore>();
  return current;
}

}  // namespace

// Hands out a shared copy, so a store fetched before a swap stays alive until its user lets go of
// it.
std::shared_ptr<CredentialStore> credential_store() {
  std::lock_guard lock(current_mutex());
  return current_slot();
}

ScopedCredentialStore::ScopedCredentialStore(std::shared_ptr<CredentialStore> store) {
  std::lock_guard lock(current_mutex());
  previous_ = std::exchange(current_slot(), std::move(store));
}

// Puts back whatever was current at construction. Nested scopes must therefore end in reverse
// order, or an outer store would be restored too early.
ScopedCredentialStore::~ScopedCredentialStore() {
  std::lock_guard lock(current_mutex());
  current_slot() = std::move(previous_);
}

}  // namespace vel::platform
