#pragma once

// minisign signatures, checked with libsodium. A signature file holds four lines:
//
//   untrusted comment: <anything>
//   base64("Ed" or "ED", 8-byte key id, 64-byte Ed25519 signature)
//   trusted comment: <text>
//   base64(64-byte Ed25519 signature of the signature above followed by the trusted text)
//
// "Ed" signs the file itself, "ED" the BLAKE2b-512 hash of the file. The second signature
// binds the trusted comment to the file's, so the comment cannot be changed on its own.
//
//   auto key = parse_public_key(settings.pubkey);
//   auto sig = parse_signature(minisig_text);
//   if (key && sig && sig->key_id == key->key_id && comment_is_signed(*key, *sig) &&
//       file_is_signed(*key, *sig, fd).value_or(false)) ...

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vel::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the file's BLAKE2b-512 hash is signed; "Ed": the file
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Standard base64 (padded or not); line breaks are skipped. None when it is not base64.
std::optional<std::string> decode_base64(std::string_view text);

// A public key as minisign writes it: the key file ("untrusted comment: …" and the key line),
// the base64 of that file, or the key line alone. None when none of these holds an "Ed" key.
std::optional<PublicKey> parse_public_key(std::string_view text);

// A signature file's text (line ends "\n" or "\r\n"). None when it is not one.
std::optional<Signature> parse_signature(std::string_view file);

// Whether the trusted comment is signed by `key` (the global signature).
bool comment_is_signed(const PublicKey& key, const Signature& sig);

// Whether the file open at `fd` (read from its start) is signed by `key`; the error is the
// system's text when the file cannot be read.
std::expected<bool, std::string> file_is_signed(const PublicKey& key, const Signature& sig, int fd);

}  // namespace vel::updater
