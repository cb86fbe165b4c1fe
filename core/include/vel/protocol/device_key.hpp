#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "vel/client/error.hpp"

// The device's Ed25519 key (RFC 8032, pure Ed25519) over OpenSSL. The 32-byte seed is the
// whole secret: the public key is derived from it and nothing else is kept.
namespace vel::protocol {

inline constexpr std::size_t kEd25519SeedSize = 32;
inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

using Ed25519Seed = std::array<std::uint8_t, kEd25519SeedSize>;
using Ed25519PublicKey = std::array<std::uint8_t, kEd25519PublicKeySize>;
using Ed25519Signature = std::array<std::uint8_t, kEd25519SignatureSize>;

// A signing key: the seed and its public key. Move-only; the seed lives on the heap so that a
// move never copies it, and its bytes are overwritten with zeros when the key is dropped.
class SigningKey {
 public:
  // The key of `seed` (RFC 8032 key generation). Fails only when OpenSSL does.
  static Result<SigningKey> from_seed(std::span<const std::uint8_t, kEd25519SeedSize> seed);
  // A key from 32 bytes of the operating system's cryptographic random source.
  static Result<SigningKey> generate();

  SigningKey(SigningKey&&) noexcept = default;
  SigningKey& operator=(SigningKey&&) noexcept = default;
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  ~SigningKey() = default;

  const Ed25519PublicKey& public_key() const { return public_key_; }
  // The secret seed, for storing it. Never log it.
  std::span<const std::uint8_t, kEd25519SeedSize> seed() const { return *seed_; }

  // The Ed25519 signature of `message` (no pre-hashing, no context).
  Result<Ed25519Signature> sign(std::span<const std::uint8_t> message) const;
  Result<Ed25519Signature> sign(std::string_view message) const;

 private:
  struct SeedWiper {
    void operator()(Ed25519Seed* seed) const noexcept;
  };
  using SeedPtr = std::unique_ptr<Ed25519Seed, SeedWiper>;

  SigningKey(SeedPtr seed, const Ed25519PublicKey& public_key) : seed_(std::move(seed)), public_key_(public_key) {}

  SeedPtr seed_;
  Ed25519PublicKey public_key_{};
};

// Lower-case hexadecimal of the SHA-256 digest of `bytes`: 64 characters.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

}  // namespace vel::protocol
