/*
 * Holds an Ed25519 key as its seed and signs with it through OpenSSL. generate fills a random seed
 * and hands it to from_seed, which derives the public key, so the two halves of a SigningKey
 * belong together. No OpenSSL key object is kept: sign builds one from the seed on each call.
 * sha256_hex stands apart from the key and hashes whatever bytes it is given.
 */
#include "vel/protocol/device_key.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <fmt/format.h>

namespace vel::protocol {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const noexcept { EVP_MD_CTX_free(c); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// "ed25519 <what>: <OpenSSL's reason>" as an internal error; drains OpenSSL's error queue.
CoreError openssl_error(std::string_view what) {
  // Takes the oldest queued error and drops the rest, so that a later failure on this thread does
  // not report a stale reason.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  char reason[256] = "unknown OpenSSL failure";
  // Code 0 means the queue was empty, and the default text stays.
  if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
  return CoreError::internal(fmt::format("ed25519 {}: {}", what, reason));
}

Result<PkeyPtr> private_key(std::span<const std::uint8_t, kEd25519SeedSize> seed) {
  PkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
  if (!key) return fail(openssl_error("key from seed"));
  return key;
}

}  // namespace

// Runs wherever a SeedPtr ends, early error returns included. The wipe has to come before the
// delete, while the memory is still ours.
void SigningKey::SeedWiper::operator()(Ed25519Seed* seed) const noexcept {
  OPENSSL_cleanse(seed->data(), seed->size());
  delete seed;
}

Result<SigningKey> SigningKey::from_seed(std::span<const std::uint8_t, kEd25519SeedSize> seed) {
  SeedPtr copy(new Ed25519Seed);
  std::copy(seed.begin(), seed.end(), copy->begin());
  auto key = private_key(*copy);
  if (!key) return fail(std::move(key.error()));
  Ed25519PublicKey public_key{};
  // Goes in as the room in the buffer and comes back as the number of bytes written, hence the
  // second check below.
  std::size_t len = public_key.size();
  if (EVP_PKEY_get_raw_public_key(key->get(), public_key.data(), &len) != 1 || len != public_key.size())
    return fail(openssl_error("public key"));
  return SigningKey(std::move(copy), public_key);
}

Result<SigningKey> SigningKey::generate() {
  SeedPtr seed(new Ed25519Seed);
  if (RAND_bytes(seed->data(), static_cast<int>(seed->size())) != 1) return fail(openssl_error("random seed"));
  // from_seed copies the seed; the one made here is wiped on return.
  return from_seed(*seed);
}

Result<Ed25519Signature> SigningKey::sign(std::span<const std::uint8_t> message) const {
  auto key = private_key(*seed_);
  if (!key) return fail(std::move(key.error()));
  MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx) return fail(openssl_error("sign"));
  // Ed25519 hashes internally: OpenSSL takes no digest and signs in one shot.
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key->get()) != 1) return fail(openssl_error("sign"));
  Ed25519Signature signature{};
  std::size_t len = signature.size();
  if (EVP_DigestSign(ctx.get(), signature.data(), &len, message.data(), message.size()) != 1 ||
      len != signature.size())
    return fail(openssl_error("sign"));
  return signature;
}

Result<Ed25519Signature> SigningKey::sign(std::string_view message) const {
  return sign(std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(bytes.data(), bytes.size(), digest.data());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (unsigned char b : digest) {
    // High half first: 0x3A gives "3a", and the 32 bytes of a digest give 64 characters.
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

}  // namespace vel::protocol
