/*
 * Builds the signed proof of who this device is. sign_device_proof derives the device id from the
 * public key, signs the text of device_auth_payload_v3, and returns the signature with the id,
 * key, nonce and time that belong to it.
 */
#include "vel/protocol/device_proof.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vel::protocol {

// Times before the epoch give 0. Fractions are cut, not rounded: 1.2345678 s gives 1 * 1000 + 234
// = 1234.
std::int64_t signed_at_ms(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto since_epoch = t.time_since_epoch();
  if (since_epoch < system_clock::duration::zero()) return 0;
  const auto secs = duration_cast<seconds>(since_epoch);
  const auto nanos = duration_cast<nanoseconds>(since_epoch - secs);
  return static_cast<std::int64_t>(secs.count()) * 1000 + static_cast<std::int64_t>(nanos.count() / 1'000'000);
}

std::int64_t signed_at_now() { return signed_at_ms(std::chrono::system_clock::now()); }

// The signature covers this exact text, so field order and separators are fixed. Scopes "a" and
// "b" become "a,b", and a platform of " Linux " becomes "linux". An absent family leaves an empty
// last field, so the text then ends in "|".
std::string device_auth_payload_v3(std::string_view device_id, const DeviceProofFields& f) {
  const std::string family = f.client.device_family ? ascii_lower_trimmed(*f.client.device_family) : std::string();
  return fmt::format("v3|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", device_id, f.client.id, f.client.mode, f.role,
                     fmt::join(f.scopes, ","), f.signed_at_ms, f.token, f.nonce,
                     ascii_lower_trimmed(f.client.platform), family);
}

nlohmann::json DeviceIdentity::to_json() const {
  return {{"id", id}, {"nonce", nonce}, {"publicKey", public_key}, {"signature", signature}, {"signedAt", signed_at}};
}

Result<DeviceIdentity> sign_device_proof(const DeviceSigner& signer, const DeviceProofFields& fields) {
  std::string device_id = device_id_from_public_key(signer);
  auto signature = signer.signing_key.sign(device_auth_payload_v3(device_id, fields));
  if (!signature) return fail(std::move(signature.error()));
  return DeviceIdentity{
      .id = std::move(device_id),
      .public_key = encode_key_b64(Base64Alphabet::UrlSafe, signer.signing_key.public_key()),
      .signature = encode_key_b64(Base64Alphabet::UrlSafe, *signature),
      .signed_at = fields.signed_at_ms,
      .nonce = std::string(fields.nonce),
  };
}

}  // namespace vel::protocol
