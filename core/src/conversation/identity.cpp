#include "vel/conversation/identity.hpp"

#include <cctype>
#include <cstddef>
#include <utility>

#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/conversation/messages.hpp"

namespace vel::conversation {
namespace {

constexpr std::string_view kUserSuffix = ":user";

// `text` without the ":user" suffix, when it has the suffix and something before it.
std::optional<std::string_view> without_user_suffix(std::string_view text) {
  if (text.size() <= kUserSuffix.size() || !text.ends_with(kUserSuffix)) return std::nullopt;
  return text.substr(0, text.size() - kUserSuffix.size());
}

bool is_candidate(const Message& m) {
  // An empty stored key names no message; an empty entry id still counts as linked, so the
  // store's own rule (fill only NULL or empty) stays the one place that decides about it.
  return m.idempotency_key && !m.idempotency_key->empty() && !m.gateway_entry_id &&
         (m.role == MessageRole::User || m.role == MessageRole::Assistant);
}

// The index of the entry that `m` matches, or none.
std::optional<std::size_t> find_match(const Message& m, const std::vector<HistoryEntry>& entries) {
  const std::string_view key = *m.idempotency_key;
  auto equivalent = [&](const HistoryEntry& e) { return idempotency_keys_equivalent(e.idempotency_key, key); };
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (entries[i].role == m.role && equivalent(entries[i])) return i;
  }
  if (m.role != MessageRole::Assistant) return std::nullopt;
  // No entry carries the reply's own key: the reply is stored under the key of the turn it
  // answers, so take the first assistant entry after the newest user entry of that turn.
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (entries[i].role != MessageRole::User || !equivalent(entries[i])) continue;
    for (std::size_t j = i + 1; j < entries.size(); ++j) {
      if (entries[j].role == MessageRole::Assistant) return j;
    }
    return std::nullopt;  // older turns with the same key are not tried
  }
  return std::nullopt;
}

// The step itself, on owned copies of its arguments.
boost::asio::awaitable<void> apply_owned(ConversationStore store, std::string conversation_id,
                                         std::vector<HistoryEntry> entries) {
  if (entries.empty()) co_return;
  auto listed = co_await list_messages(store, conversation_id);
  if (!listed) co_return;  // the caller learns nothing from it, and the next run tries again
  const std::vector<Message> matched = fill_identity_from_history(*listed, entries);
  for (std::size_t i = 0; i < matched.size(); ++i) {
    // Only a newly found entry id changes the row: every other value we could pass is what the
    // row already holds, and the store keeps a non-empty column as it is.
    if ((*listed)[i].gateway_entry_id || !matched[i].gateway_entry_id) continue;
    const Message& m = matched[i];
    const auto entry_id = non_empty_trimmed(m.gateway_entry_id);
    const auto key = non_empty_trimmed(m.idempotency_key);
    auto filled = co_await fill_message_identity_row(store, m.id, entry_id, key);
    if (!filled) log::core()->debug("identity fill skipped error={} msg={}", filled.error().display(), m.id);
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const HistoryEntry& entry) {
  auto opt = [](const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : std::string("none"); };
  return os << "{" << role_name(entry.role) << ", entry_id=" << opt(entry.entry_id)
            << ", key=" << opt(entry.idempotency_key) << "}";
}

bool gateway_masks_key(std::string_view key) {
  constexpr std::string_view kSecretStart = "fc-";
  constexpr std::size_t kMinSecretChars = 10;
  const std::string lowered = ascii_lower(key);
  for (std::size_t at = lowered.find(kSecretStart); at != std::string::npos; at = lowered.find(kSecretStart, at + 1)) {
    std::size_t n = 0;
    for (std::size_t i = at + kSecretStart.size(); i < lowered.size() && std::isalnum(static_cast<unsigned char>(lowered[i]));
         ++i)
      ++n;
    if (n >= kMinSecretChars) return true;
  }
  return false;
}

bool same_idempotency_key(std::string_view stored, std::string_view expected) {
  constexpr std::string_view kMask = "***";
  constexpr std::size_t kMinKeptBefore = 8;
  if (stored == expected) return true;
  const std::size_t mask = stored.find(kMask);
  if (mask == std::string_view::npos || mask < kMinKeptBefore) return false;
  const std::string_view before = stored.substr(0, mask);
  const std::string_view after = stored.substr(mask + kMask.size());
  return expected.size() > before.size() + after.size() && expected.starts_with(before) && expected.ends_with(after);
}

bool idempotency_keys_equivalent(std::optional<std::string_view> entry_key, std::string_view message_key) {
  if (!entry_key || entry_key->empty()) return false;
  const std::string_view a = *entry_key;
  const std::string_view b = message_key;
  // The entry's key as the gateway wrote it against each form the message's key may stand for.
  auto names = [&](std::string_view sent) { return same_idempotency_key(a, sent); };
  if (names(b) || names(std::string(b) + std::string(kUserSuffix))) return true;
  if (auto stem = without_user_suffix(b); stem && names(*stem)) return true;
  if (auto stem = without_user_suffix(a); stem && *stem == b) return true;
  return false;
}

std::vector<Message> fill_identity_from_history(std::vector<Message> messages,
                                                const std::vector<HistoryEntry>& entries) {
  if (entries.empty()) return messages;
  for (Message& m : messages) {
    if (!is_candidate(m)) continue;
    auto match = find_match(m, entries);
    if (!match) continue;
    if (auto id = non_empty_trimmed(entries[*match].entry_id)) m.gateway_entry_id = std::move(*id);
  }
  return messages;
}

boost::asio::awaitable<void> apply_history_identities(const ConversationStore& store, std::string_view conversation_id,
                                                      std::vector<HistoryEntry> entries) {
  return apply_owned(store, std::string(conversation_id), std::move(entries));
}

}  // namespace vel::conversation
