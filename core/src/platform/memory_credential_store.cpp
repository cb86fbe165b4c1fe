/*
 * Keeps credentials in a map in memory and can be told to fail, which lets a caller play through
 * store errors. get, set and remove first ask next_failure whether to fail, and touch the entries
 * only if not. peek, put and size go around that, so they neither fail nor count as calls. One
 * mutex guards entries, planned failures and counters.
 */
#include "vel/platform/memory_credential_store.hpp"

namespace vel::platform {

// The caller must hold mutex_. The call is counted before the outcome is known, so failed calls
// count too. Queued errors go first, in order, then the lasting one: with fail_always(Get, A) and
// fail_next(Get, B), the first get returns B and later ones A.
std::optional<StoreError> MemoryCredentialStore::next_failure(Op op) {
  Failures& f = failures_[static_cast<int>(op)];
  ++f.calls;
  if (!f.once.empty()) {
    StoreError e = std::move(f.once.front());
    f.once.pop_front();
    return e;
  }
  // Returned as a copy, so it stays in force until clear_failures; when unset, the operation goes
  // ahead.
  return f.always;
}

std::expected<std::string, StoreError> MemoryCredentialStore::get(std::string_view service,
                                                                  std::string_view account) {
  std::lock_guard lock(mutex_);
  if (auto e = next_failure(Op::Get)) return std::unexpected(std::move(*e));
  auto it = entries_.find(Key(service, account));
  if (it == entries_.end()) return std::unexpected(StoreError::no_entry());
  return it->second;
}

std::expected<void, StoreError> MemoryCredentialStore::set(std::string_view service, std::string_view account,
                                                           std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (auto e = next_failure(Op::Set)) return std::unexpected(std::move(*e));
  entries_[Key(service, account)] = std::string(secret);
  return {};
}

std::expected<void, StoreError> MemoryCredentialStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  if (auto e = next_failure(Op::Remove)) return std::unexpected(std::move(*e));
  // Removing an absent entry is an error here, not a silent success.
  if (entries_.erase(Key(service, account)) == 0) return std::unexpected(StoreError::no_entry());
  return {};
}

void MemoryCredentialStore::fail_next(Op op, StoreError error) {
  std::lock_guard lock(mutex_);
  failures_[static_cast<int>(op)].once.push_back(std::move(error));
}

void MemoryCredentialStore::fail_always(Op op, StoreError error) {
  std::lock_guard lock(mutex_);
  failures_[static_cast<int>(op)].always = std::move(error);
}

// Drops planned errors of both sorts but leaves the call counters running.
void MemoryCredentialStore::clear_failures() {
  std::lock_guard lock(mutex_);
  for (auto& f : failures_) {
    f.once.clear();
    f.always.reset();
  }
}

std::optional<std::string> MemoryCredentialStore::peek(std::string_view service, std::string_view account) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(Key(service, account));
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void MemoryCredentialStore::put(std::string_view service, std::string_view account, std::string_view secret) {
  std::lock_guard lock(mutex_);
  entries_[Key(service, account)] = std::string(secret);
}

std::size_t MemoryCredentialStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

int MemoryCredentialStore::calls(Op op) const {
  std::lock_guard lock(mutex_);
  return failures_[static_cast<int>(op)].calls;
}

}  // namespace vel::platform
