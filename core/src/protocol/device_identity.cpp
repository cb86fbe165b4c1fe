/*
 * Keeps the device's Ed25519 signing key in the credential store and supplies the ids the client
 * gives for itself. The stored form is the key's seed in unpadded standard base64.
 * load_signing_key only reads it, while load_or_create_device_identity calls that first and stores
 * a new key when the entry is empty. The device id is a hash of the public key; the machine id
 * comes from a system file and only travels along in DeviceSigner.
 */
#include "vel/protocol/device_identity.hpp"

#include <fstream>
#include <mutex>
#include <utility>

#include <openssl/crypto.h>

#include <fmt/format.h>

#include "vel/auth/keychain.hpp"
#include "vel/client/build_settings.hpp"
#include "vel/client/text.hpp"

namespace vel::protocol {
namespace {

// Held across load, create and store, so that two first connects cannot each store a key.
std::mutex& key_creation_mutex() {
  static std::mutex m;
  return m;
}

// The key of a stored text, or the Auth error that names what is wrong with it.
Result<SigningKey> key_from_stored_text(std::string_view text) {
  auto bytes = base64_decode_unpadded(Base64Alphabet::Standard, text);
  if (!bytes) return fail(CoreError::auth("bad signing key b64: " + bytes.error()));
  // Must come before the span below: a fixed-size span over a shorter buffer is undefined
  // behaviour.
  if (bytes->size() != kEd25519SeedSize) {
    const std::size_t got = bytes->size();
    OPENSSL_cleanse(bytes->data(), bytes->size());
    return fail(CoreError::auth(fmt::format("ed25519 secret key must be {} bytes, got {}", kEd25519SeedSize, got)));
  }
  auto key = SigningKey::from_seed(std::span<const std::uint8_t, kEd25519SeedSize>(bytes->data(), kEd25519SeedSize));
  // from_seed has made its own copy, so this one can be wiped whether or not it succeeded.
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return key;
}

}  // namespace

// Only the first line counts. A missing file, an empty one and a blank first line all give
// nothing, which lets machine_id go on to its next path.
std::optional<std::string> read_machine_id(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  const std::string_view id = trim(line);
  if (id.empty()) return std::nullopt;
  return std::string(id);
}

// Worked out on the first call and kept for the life of the process, so a later change to the
// files goes unnoticed.
const std::string& machine_id() {
  static const std::string id = [] {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
      if (auto found = read_machine_id(path)) return std::move(*found);
    return std::string(kFallbackMachineId);
  }();
  return id;
}

// No stored key is an empty optional, but an unreadable or malformed one is an error.
// load_or_create_device_identity relies on that difference: it must not replace a damaged key with
// a new one.
Result<std::optional<DeviceSigner>> load_signing_key(std::string machine_id) {
  auto entry = auth::open_credential_entry(auth::kSigningKeyAccount);
  if (!entry) return fail(std::move(entry.error()));
  auto text = entry->read();
  if (!text) return fail(std::move(text.error()));
  if (!*text) return std::optional<DeviceSigner>();
  auto key = key_from_stored_text(**text);
  // Before the check of `key`, so that the text is wiped on the error path too.
  OPENSSL_cleanse((*text)->data(), (*text)->size());
  if (!key) return fail(std::move(key.error()));
  return std::optional<DeviceSigner>(DeviceSigner{std::move(machine_id), std::move(*key)});
}

Result<DeviceSigner> load_or_create_device_identity(std::string machine_id) {
  std::lock_guard lock(key_creation_mutex());
  auto stored = load_signing_key(machine_id);
  if (!stored) return fail(std::move(stored.error()));
  if (*stored) return std::move(**stored);

  auto key = SigningKey::generate();
  if (!key) return fail(std::move(key.error()));
  auto entry = auth::open_credential_entry(auth::kSigningKeyAccount);
  if (!entry) return fail(std::move(entry.error()));
  std::string text = encode_key_b64(Base64Alphabet::Standard, key->seed());
  auto written = entry->write(text);
  OPENSSL_cleanse(text.data(), text.size());
  // A key that could not be stored is not handed out: the next start would make another, and with
  // it another device id.
  if (!written) return fail(std::move(written.error()));
  return DeviceSigner{std::move(machine_id), std::move(*key)};
}

std::string device_id_from_public_key(const Ed25519PublicKey& public_key) { return sha256_hex(public_key); }

std::string device_id_from_public_key(const DeviceSigner& signer) {
  return device_id_from_public_key(signer.signing_key.public_key());
}

// An unset family or display name leaves its key out; it is not written as null.
nlohmann::json ClientInfo::to_json() const {
  nlohmann::json j = {{"id", id}, {"mode", mode}, {"version", version}, {"platform", platform}};
  if (device_family) j["deviceFamily"] = *device_family;
  if (display_name) j["displayName"] = *display_name;
  return j;
}

ClientInfo client_info() {
  return ClientInfo{
      .id = "gateway-client",
      .mode = "ui",
      .version = build::app_version,
      .platform = "linux",
      .device_family = "desktop",
      .display_name = "Velmora Desktop",
  };
}

std::string encode_key_b64(Base64Alphabet alphabet, std::span<const std::uint8_t> bytes) {
  return base64_encode_unpadded(alphabet, bytes);
}

std::string ascii_lower_trimmed(std::string_view s) { return ascii_lower(trim(s)); }

nlohmann::json device_id_command() { return machine_id(); }

// Gives JSON null while no key is stored; asking for the id does not create one.
Result<nlohmann::json> pairing_device_id_command() {
  auto signer = load_signing_key(machine_id());
  if (!signer) return fail(std::move(signer.error()));
  if (!*signer) return nlohmann::json(nullptr);
  return nlohmann::json(device_id_from_public_key(**signer));
}

}  // namespace vel::protocol
