// The signed v3 text and the `device` object of the connect request.
#include "vel/protocol/device_proof.hpp"

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vel/protocol/connect_auth.hpp"
#include "rfc8032.hpp"

namespace vel::protocol {
namespace {

using namespace std::chrono_literals;

// The order counts: the scopes are joined as listed and become part of the signed text.
const std::vector<std::string> kReadWrite = {"operator.read", "operator.write"};
const std::vector<std::string> kAdmin = {"operator.read", "operator.write", "operator.admin"};

// The key whose id is kRfcDeviceId, built from raw bytes so that these tests need neither the
// credential store nor its base64 form.
DeviceSigner rfc_signer() {
  const std::uint8_t seed[] = {0x9d, 0x61, 0xb1, 0x9d, 0xef, 0xfd, 0x5a, 0x60, 0xba, 0x84, 0x4a,
                               0xf4, 0x92, 0xec, 0x2c, 0xc4, 0x44, 0x49, 0xc5, 0x69, 0x7b, 0x32,
                               0x69, 0x19, 0x70, 0x3b, 0xac, 0x03, 0x1c, 0xae, 0x7f, 0x60};
  return DeviceSigner{"machine", SigningKey::from_seed(seed).value()};
}

// Verifies `signature` over `text` with OpenSSL, the public key taken from its URL-safe form.
bool openssl_verifies(std::string_view public_key_b64url, std::string_view signature_b64url, std::string_view text) {
  auto public_key = base64_decode_unpadded(Base64Alphabet::UrlSafe, public_key_b64url);
  auto signature = base64_decode_unpadded(Base64Alphabet::UrlSafe, signature_b64url);
  // A text that doesn't decode counts as not verified, which also keeps the dereferences below
  // valid.
  if (!public_key || !signature) return false;
  // The unique_ptrs free the OpenSSL objects on each way out. Both may hold null after a failed
  // call, which is checked before the first use.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key->data(), public_key->size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing; OpenSSL expects null here.
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Only 1 means a valid signature. A mismatch gives 0 and other errors may give a negative value,
  // so a plain truth test would take such an error for success.
  return EVP_DigestVerify(ctx.get(), signature->data(), signature->size(),
                          reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
}

TEST(DeviceAuthPayloadV3, CarriesTheTokenOfEachCredentialForm) {
  const ClientInfo client = client_info();
  struct Case {
    ConnectAuth auth;
    std::string text;
  };
  // The part that is the same for each credential: version, device id, client id, mode, role,
  // scopes and time. The token, the nonce, the platform and the device family follow it.
  const std::string head =
      std::string("v3|") + kRfcDeviceId + "|gateway-client|ui|operator|operator.read,operator.write|1765720984123|";
  const Case cases[] = {
      {ConnectAuth::device_token("dev-tok"), head + "dev-tok|n-1|linux|desktop"},
      {ConnectAuth::bootstrap_token("boot-tok"), head + "boot-tok|n-1|linux|desktop"},
      {ConnectAuth::token("shared-tok"), head + "shared-tok|n-1|linux|desktop"},
      {ConnectAuth::none(), head + "|n-1|linux|desktop"},  // the empty token: two bars side by side
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.auth.kind_name());
    // signed_token gives the bare token whatever its kind. The kind itself does not appear in the
    // text, so only the token differs between the cases.
    EXPECT_EQ(device_auth_payload_v3(kRfcDeviceId, {.client = client,
                                                     .role = "operator",
                                                     .scopes = kReadWrite,
                                                     .signed_at_ms = 1765720984123,
                                                     .token = c.auth.signed_token(),
                                                     .nonce = "n-1"}),
              c.text);
  }
}

TEST(DeviceAuthPayloadV3, JoinsScopesInOrderAndNormalisesPlatformAndFamily) {
  // Platform and family are trimmed and lowered before they are signed: "  LINUX\t" becomes
  // "linux". The empty nonce leaves "t||linux".
  const ClientInfo shouting{.id = "gateway-client", .mode = "ui", .version = "1", .platform = "  LINUX\t",
                            .device_family = " Desktop "};
  EXPECT_EQ(device_auth_payload_v3("d", {.client = shouting, .role = "operator", .scopes = kAdmin, .signed_at_ms = 0,
                                         .token = "t", .nonce = ""}),
            "v3|d|gateway-client|ui|operator|operator.read,operator.write,operator.admin|0|t||linux|desktop");

  // Without a family its field stays in place but empty, so the text ends in a bar. The scopes
  // keep the order given and are not sorted.
  const ClientInfo no_family{.id = "c", .mode = "m", .version = "1", .platform = "linux"};
  const std::vector<std::string> reversed = {"operator.write", "operator.read"};
  EXPECT_EQ(device_auth_payload_v3("d", {.client = no_family, .role = "operator", .scopes = reversed,
                                         .signed_at_ms = 5, .token = "", .nonce = "x|y"}),
            "v3|d|c|m|operator|operator.write,operator.read|5||x|y|linux|");
  // No scopes leave two bars after the role. After the 5, the empty token and the empty nonce give
  // three in a row. The number of separators stays the same.
  EXPECT_EQ(device_auth_payload_v3("d", {.client = no_family, .role = "operator", .scopes = {}, .signed_at_ms = 5,
                                         .token = "", .nonce = ""}),
            "v3|d|c|m|operator||5|||linux|");
}

TEST(SignedAtMs, IsWholeMillisecondsSinceTheEpochAndZeroBefore) {
  using std::chrono::system_clock;
  const system_clock::time_point epoch{};
  struct Case {
    const char* name;
    system_clock::time_point t;
    std::int64_t ms;
  };
  // Fractions are cut, not rounded: 1999999999 ns is 1999 ms, and 123456 us adds 123. The cast in
  // that case is needed because the clock's own tick may be coarser than a nanosecond. The last
  // case shows that earlier times are held at zero, since plain conversion would give -86400000.
  const Case cases[] = {
      {"epoch", epoch, 0},
      {"just under two seconds", epoch + std::chrono::duration_cast<system_clock::duration>(1999999999ns), 1999},
      {"a 2026 time", epoch + 1765720984s + 123456us, 1765720984123},
      {"one tick before the epoch", epoch - system_clock::duration(1), 0},
      {"a day before the epoch", epoch - 24h, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(signed_at_ms(c.t), c.ms);
  }
  // The current time can't be known beforehand, so it is held between two clock readings. Equal
  // values are allowed because all three may fall in the same millisecond.
  const std::int64_t before = signed_at_ms(system_clock::now());
  const std::int64_t now = signed_at_now();
  EXPECT_GE(now, before);
  EXPECT_LE(now, signed_at_ms(system_clock::now()));
}

TEST(SignDeviceProof, TheRfcKeyGivesItsIdAndPublicKeyAndAVerifiableSignature) {
  const DeviceSigner signer = rfc_signer();
  const ClientInfo client = client_info();
  const DeviceProofFields fields{.client = client, .role = "operator", .scopes = kReadWrite,
                                 .signed_at_ms = 1765720984123, .token = "dev-tok", .nonce = "abc-123"};
  auto device = sign_device_proof(signer, fields);
  ASSERT_TRUE(device) << device.error();
  EXPECT_EQ(device->id, kRfcDeviceId);
  // The raw 32-byte key in URL-safe base64; the '_' stands where the standard alphabet would have
  // '/'.
  EXPECT_EQ(device->public_key, "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo");
  // A signature is 64 bytes, or 512 bits: 85 symbols carry 510 and an 86th the last two.
  EXPECT_EQ(device->signature.size(), 86u);
  EXPECT_EQ(device->signature.find_first_of("+/="), std::string::npos);
  EXPECT_EQ(device->signed_at, 1765720984123);
  EXPECT_EQ(device->nonce, "abc-123");

  // Builds the text again from the same fields. The receiver gets no copy of it in the object, so
  // it has to be reproducible from the parts.
  const std::string text = device_auth_payload_v3(kRfcDeviceId, fields);
  EXPECT_TRUE(openssl_verifies(device->public_key, device->signature, text));
  // The signature covers the whole text: another nonce or time does not verify.
  EXPECT_FALSE(openssl_verifies(device->public_key, device->signature,
                                device_auth_payload_v3(kRfcDeviceId, {.client = client, .role = "operator",
                                                                      .scopes = kReadWrite, .signed_at_ms = 1765720984124,
                                                                      .token = "dev-tok", .nonce = "abc-123"})));
  // Ed25519 is deterministic: the same text signs the same.
  EXPECT_EQ(sign_device_proof(signer, fields).value(), *device);
}

TEST(SignDeviceProof, AGeneratedKeySignsTheNoneForm) {
  const DeviceSigner signer{"m", SigningKey::generate().value()};
  const ClientInfo client = client_info();
  const DeviceProofFields fields{.client = client, .role = "operator", .scopes = kAdmin,
                                 .signed_at_ms = signed_at_now(), .token = "", .nonce = "nonce"};
  auto device = sign_device_proof(signer, fields);
  ASSERT_TRUE(device) << device.error();
  // The id of a fresh key can't be written down here, so it is compared with the one computed
  // straight from the signer.
  EXPECT_EQ(device->id, device_id_from_public_key(signer));
  EXPECT_EQ(device->public_key.size(), 43u);
  const std::string text = device_auth_payload_v3(device->id, fields);
  // The first bar ends the time and the second ends the empty token, so the field is kept when
  // there is no credential.
  EXPECT_NE(text.find("||nonce|"), std::string::npos) << text;
  EXPECT_TRUE(openssl_verifies(device->public_key, device->signature, text));
}

// The expected text fixes the JSON names, such as publicKey for public_key. The time must be a
// plain number without quotes, and at 1765720984123 it is too large for 32 bits.
TEST(DeviceIdentity, WritesItsKeysInAscendingOrderWithAnIntegerTime) {
  const DeviceIdentity device{.id = "d", .public_key = "pk", .signature = "sig", .signed_at = 1765720984123, .nonce = "n"};
  EXPECT_EQ(device.to_json().dump(),
            R"({"id":"d","nonce":"n","publicKey":"pk","signature":"sig","signedAt":1765720984123})");
}

}  // namespace
}  // namespace vel::protocol
