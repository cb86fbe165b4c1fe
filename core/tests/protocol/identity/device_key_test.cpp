// The Ed25519 key over OpenSSL, against the RFC 8032 test vectors.
#include "vel/protocol/device_key.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vel::protocol {
namespace {

// Takes two digits at a time, so "72" gives one byte, 0x72. The bound is written as i + 1 < size
// because size - 1 would wrap around for an empty text, which must give an empty vector for the
// empty message of TEST 1.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Writes the high four bits first, in lower case: 0x9d becomes "9d". The expected values are lower
// case too, so the texts compare directly.
std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

// The text must hold 64 digits: the span takes 32 bytes from the vector's start and does not look
// at its size.
SigningKey key_from_hex(std::string_view seed_hex) {
  const auto seed = from_hex(seed_hex);
  auto key = SigningKey::from_seed(std::span<const std::uint8_t, kEd25519SeedSize>(seed.data(), kEd25519SeedSize));
  // The ASSERT macros return without a value, so they can't be used in a function that has a
  // result.
  EXPECT_TRUE(key) << key.error();
  return std::move(*key);
}

TEST(SigningKey, MatchesTheRfc8032TestVectors) {
  struct Case {
    const char* name;
    const char* seed;
    const char* public_key;
    const char* message;
    const char* signature;
  };
  const Case cases[] = {
      {"TEST 1", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"TEST 2", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SigningKey key = key_from_hex(c.seed);
    EXPECT_EQ(to_hex(key.public_key()), c.public_key);
    EXPECT_EQ(to_hex(key.seed()), c.seed);
    // The decoded message is a temporary that lives to the end of this statement, long enough for
    // sign to read it through the span.
    auto signature = key.sign(std::span<const std::uint8_t>(from_hex(c.message)));
    ASSERT_TRUE(signature) << signature.error();
    // Ed25519 uses no random input when signing, so the signature can be compared with a fixed
    // text.
    EXPECT_EQ(to_hex(*signature), c.signature);
  }
}

TEST(SigningKey, SignsTextAsItsUtf8Bytes) {
  const SigningKey key = key_from_hex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
  // 0x72 is the letter 'r', so the text and the byte overload must sign the same message.
  EXPECT_EQ(key.sign(std::string_view("r")).value(), key.sign(std::span<const std::uint8_t>(from_hex("72"))).value());
}

TEST(SigningKey, GeneratedKeysAreFreshAndSurviveAMove) {
  auto a = SigningKey::generate();
  auto b = SigningKey::generate();
  ASSERT_TRUE(a && b);
  // Two calls giving the same key would mean that generation does not draw fresh random bytes.
  EXPECT_NE(a->public_key(), b->public_key());
  EXPECT_NE(to_hex(a->seed()), to_hex(b->seed()));

  // The same seed gives the same key; a moved key keeps its seed and public key.
  const Ed25519PublicKey public_key = a->public_key();
  SigningKey moved = std::move(*a);
  EXPECT_EQ(moved.public_key(), public_key);
  // Rebuilds a key from the moved key's seed, which shows that the seed and the public key still
  // belong together.
  EXPECT_EQ(key_from_hex(to_hex(moved.seed())).public_key(), public_key);
}

TEST(Sha256Hex, IsTheLowerCaseDigestOfTheBytes) {
  // Empty input is valid and has a digest of its own.
  EXPECT_EQ(sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
  EXPECT_EQ(sha256_hex(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace vel::protocol
