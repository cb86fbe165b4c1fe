#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"
#include "vel/protocol/base64.hpp"
#include "vel/protocol/device_key.hpp"

// This installation as the gateway knows it: an Ed25519 key kept in the credential store
// (entry `signing_key`, the 32-byte seed in standard base64 without padding), created by the
// first connect and read anew by every later one; the device id derived from its public key;
// and the fixed description the client gives of itself.
//
// Everything here calls the credential store synchronously on the caller's thread; callers on
// the async runtime run it on the blocking pool.
namespace vel::protocol {

// The machine's id: the first line of /etc/machine-id (or of D-Bus's copy,
// /var/lib/dbus/machine-id), trimmed; a fixed placeholder when neither can be read. Read
// once per process. It is what the `device_id` command shows; the handshake never sends it.
const std::string& machine_id();
// The machine id in `path` (its first line, trimmed), or none when the file cannot be read or
// holds nothing.
std::optional<std::string> read_machine_id(const std::filesystem::path& path);
// The id machine_id() answers when no machine-id file can be read.
inline constexpr std::string_view kFallbackMachineId = "linux-unknown-machine-id";

// The device identity in memory, owned by the connect operation that loaded it. Move-only;
// its seed is zeroed when it is dropped.
struct DeviceSigner {
  std::string machine_id;
  SigningKey signing_key;
};

// The stored key, none when no key is stored, or an error: the store's failure as a keychain
// error; a stored text that is not strict standard base64 as
// Auth "bad signing key b64: <decoder's description>"; one that does not decode to 32 bytes
// as Auth "ed25519 secret key must be 32 bytes, got <n>". Never writes.
Result<std::optional<DeviceSigner>> load_signing_key(std::string machine_id);

// The stored key, or a new one from the random source that has been stored before it is
// returned. Calls are serialised process-wide, so first connects running at the same moment
// end up with one key. A failure to store the new key returns the store's error and forgets
// the key, so that the next call draws a fresh seed. A stored text that is no valid key is
// returned as load_signing_key's error and never replaced here.
Result<DeviceSigner> load_or_create_device_identity(std::string machine_id);

// Lower-case hexadecimal SHA-256 of the 32 public-key bytes: 64 characters.
std::string device_id_from_public_key(const Ed25519PublicKey& public_key);
std::string device_id_from_public_key(const DeviceSigner& signer);

// How the client describes itself to the gateway: the `client` object of the connect request.
// The gateway pins platform and device family to the key at pairing, so they never change for
// a stored key.
struct ClientInfo {
  std::string id;
  std::string mode;
  std::string version;
  std::string platform;
  std::optional<std::string> device_family;
  std::optional<std::string> display_name;

  // Absent optional fields are left out. nlohmann::json writes the keys in ascending order.
  nlohmann::json to_json() const;
  bool operator==(const ClientInfo&) const = default;
};

// {id "gateway-client", mode "ui", the application's version, platform "linux",
//  device family "desktop", display name "Velmora Desktop"}.
ClientInfo client_info();

// `bytes` in base64 of `alphabet` without padding: the stored seed (standard), and the public
// key and signature of the connect request (URL-safe).
std::string encode_key_b64(Base64Alphabet alphabet, std::span<const std::uint8_t> bytes);

// `s` without white space at both ends and with "A".."Z" lowered; every other byte unchanged.
std::string ascii_lower_trimmed(std::string_view s);

// The synchronous command `device_id`: the machine id as a JSON string.
nlohmann::json device_id_command();
// The synchronous command `pairing_device_id`: the stored key's device id as a JSON string,
// JSON null when no key is stored, or load_signing_key's error (the shell answers its display
// text). Never creates a key.
Result<nlohmann::json> pairing_device_id_command();

}  // namespace vel::protocol
