/*
 * Keeps the gateway device token in the platform credential store and deletes it or the signing
 * key on request. Each operation opens a CredentialEntry, which pairs the store with a service
 * name and an account, and store failures come back as keychain errors. The device token has one
 * entry, holding either a bare token or a JSON object that binds the token to a gateway URL.
 * Loading for a URL converts the bare form into the bound one.
 */
#include "vel/auth/keychain.hpp"

#include <cstdlib>
#include <utility>

#include <nlohmann/json.hpp>

#include "vel/client/build_settings.hpp"
#include "vel/client/json.hpp"
#include "vel/client/text.hpp"

namespace vel::auth {

using platform::StoreError;

// Unset, empty and invalid UTF-8 all give an empty string, so callers cannot tell them apart.
std::string env_var_or_empty(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !is_valid_utf8(value)) return {};
  return value;
}

std::string keyring_service_name() {
  const std::string raw = env_var_or_empty("VEL_KEYRING_SERVICE");
  // The view points into raw, which must stay alive until the copy below. A value of only blanks
  // counts as unset and selects the default name.
  const std::string_view trimmed = trim(raw);
  if (trimmed.empty()) return build::default_keyring_service;
  return std::string(trimmed);
}

// Only the error's text is passed on, so a caller that cares about the kind must test it before
// converting.
CoreError keychain_error(StoreError e) { return CoreError::keychain(e.text()); }

CredentialEntry::CredentialEntry(std::shared_ptr<platform::CredentialStore> store, std::string service,
                                 std::string account)
    : store_(std::move(store)), service_(std::move(service)), account_(std::move(account)) {}

// An absent entry is a success holding nullopt; an error means the store itself failed.
Result<std::optional<std::string>> CredentialEntry::read() const {
  auto text = store_->get(service_, account_);
  if (text) return std::optional<std::string>(std::move(*text));
  if (text.error().kind == StoreError::Kind::NoEntry) return std::optional<std::string>();
  return fail(keychain_error(std::move(text.error())));
}

VoidResult CredentialEntry::write(std::string_view text) const {
  auto done = store_->set(service_, account_, text);
  if (!done) return fail(keychain_error(std::move(done.error())));
  return {};
}

// Removing an entry that does not exist succeeds, so deletes can be repeated.
VoidResult CredentialEntry::remove() const {
  auto done = store_->remove(service_, account_);
  if (!done && done.error().kind != StoreError::Kind::NoEntry) return fail(keychain_error(std::move(done.error())));
  return {};
}

Result<CredentialEntry> open_credential_entry(std::string_view account) {
  if (account.empty()) return fail(keychain_error(StoreError::invalid("account", "cannot be empty")));
  // The service name is worked out on each open, so a changed environment variable affects the
  // next operation but not an entry already open.
  return CredentialEntry(platform::credential_store(), keyring_service_name(), std::string(account));
}

StoredDeviceToken parse_stored_device_token(std::string_view text) {
  // With exceptions off, text that is not JSON gives a discarded value instead of a throw, as a
  // bare token normally would.
  auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  auto url = json::string_member(doc, "url");
  auto token = json::string_member(doc, "token");
  // Both members must be present as strings. Otherwise the whole text is taken as the token: abc
  // gives token abc with no URL.
  if (!url || !token) return StoredDeviceToken{std::string(text), std::nullopt};
  return StoredDeviceToken{std::string(*token), std::string(*url)};
}

std::string stored_device_token_text(std::string_view url, std::string_view token) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["url"] = std::string(url);
  doc["token"] = std::string(token);
  // The replace handler substitutes invalid UTF-8 bytes, where the default handler would throw.
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Returns the token whatever gateway it is bound to, and leaves the entry as it was.
Result<std::optional<std::string>> load_gateway_device_token() {
  auto entry = open_credential_entry(kGatewayDeviceTokenAccount);
  if (!entry) return fail(std::move(entry.error()));
  auto text = entry->read();
  // One return covers both the read error and the absent entry.
  if (!text || !*text) return text;
  return std::optional<std::string>(parse_stored_device_token(**text).token);
}

Result<std::optional<std::string>> load_gateway_device_token_for(std::string_view url) {
  auto entry = open_credential_entry(kGatewayDeviceTokenAccount);
  if (!entry) return fail(std::move(entry.error()));
  auto text = entry->read();
  if (!text || !*text) return text;
  StoredDeviceToken stored = parse_stored_device_token(**text);
  if (!stored.url) {
    // An entry from before tokens were bound: it belongs to the gateway in force now.
    if (auto bound = entry->write(stored_device_token_text(url, stored.token)); !bound) return fail(bound.error());
    return std::optional<std::string>(std::move(stored.token));
  }
  // The comparison is exact, so even a trailing slash makes a different gateway. The entry is
  // kept, and its own URL can still load it.
  if (*stored.url != url) return std::optional<std::string>();
  return std::optional<std::string>(std::move(stored.token));
}

// There is a single entry for all gateways, so saving for one replaces the token held for another.
VoidResult save_gateway_device_token_for(std::string_view url, std::string_view token) {
  auto entry = open_credential_entry(kGatewayDeviceTokenAccount);
  if (!entry) return fail(std::move(entry.error()));
  return entry->write(stored_device_token_text(url, token));
}

// Writes the bare form with no URL, so the next load_gateway_device_token_for binds it to the URL
// it is given.
VoidResult save_gateway_device_token(std::string_view token) {
  auto entry = open_credential_entry(kGatewayDeviceTokenAccount);
  if (!entry) return fail(std::move(entry.error()));
  return entry->write(token);
}

VoidResult delete_gateway_device_token() {
  auto entry = open_credential_entry(kGatewayDeviceTokenAccount);
  if (!entry) return fail(std::move(entry.error()));
  return entry->remove();
}

VoidResult delete_signing_key() {
  auto entry = open_credential_entry(kSigningKeyAccount);
  if (!entry) return fail(std::move(entry.error()));
  return entry->remove();
}

}  // namespace vel::auth
