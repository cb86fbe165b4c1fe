#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "vel/platform/credential_store.hpp"

namespace vel::platform {

// A credential store in memory, for tests of the code that uses one. Failures can be injected
// per operation, once or until cleared, so that callers' error paths can be driven. A failed
// operation leaves the stored entries as they were. Safe to use from several threads.
class MemoryCredentialStore final : public CredentialStore {
 public:
  enum class Op { Get, Set, Remove };

  std::expected<std::string, StoreError> get(std::string_view service, std::string_view account) override;
  std::expected<void, StoreError> set(std::string_view service, std::string_view account,
                                      std::string_view secret) override;
  std::expected<void, StoreError> remove(std::string_view service, std::string_view account) override;

  // The next call of `op` fails with `error`; several queued failures are used in order.
  void fail_next(Op op, StoreError error);
  // Every call of `op` fails with `error` until clear_failures().
  void fail_always(Op op, StoreError error);
  void clear_failures();

  // Direct access that bypasses injected failures and is not counted.
  std::optional<std::string> peek(std::string_view service, std::string_view account) const;
  void put(std::string_view service, std::string_view account, std::string_view secret);
  std::size_t size() const;

  // How many times `op` was called (failed calls included).
  int calls(Op op) const;

 private:
  using Key = std::pair<std::string, std::string>;
  struct Failures {
    std::deque<StoreError> once;
    std::optional<StoreError> always;
    int calls = 0;
  };

  // Counts the call and gives the failure to report, if any. Caller holds mutex_.
  std::optional<StoreError> next_failure(Op op);

  mutable std::mutex mutex_;
  std::map<Key, std::string> entries_;
  Failures failures_[3];
};

}  // namespace vel::platform
