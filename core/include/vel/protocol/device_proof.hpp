#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"
#include "vel/protocol/device_identity.hpp"

// The device's proof in the connect request: the v3 text that the device key signs after the
// gateway's challenge, and the `device` object that carries the signature. Pure: the caller
// supplies the clock reading, the credential and the nonce.
namespace vel::protocol {

// Milliseconds since the Unix epoch (whole seconds × 1000 plus the sub-second nanoseconds
// / 1,000,000); 0 for a time before 1970.
std::int64_t signed_at_ms(std::chrono::system_clock::time_point t);
std::int64_t signed_at_now();

// What the v3 text is made of.
struct DeviceProofFields {
  const ClientInfo& client;
  std::string_view role;
  std::span<const std::string> scopes;
  std::int64_t signed_at_ms = 0;
  // The token of the device-token, bootstrap-token or token credential; empty for none.
  std::string_view token;
  std::string_view nonce;
};

// "v3|<device id>|<client id>|<client mode>|<role>|<scopes joined by ",">|<signedAt>|<token>|
//  <nonce>|<platform>|<device family>", joined with "|" without escaping; platform and device
// family go through ascii_lower_trimmed, an absent device family is the empty text.
std::string device_auth_payload_v3(std::string_view device_id, const DeviceProofFields& fields);

// The `device` object of the connect request.
struct DeviceIdentity {
  std::string id;          // the device id
  std::string public_key;  // 32 bytes, URL-safe base64 without padding (43 characters)
  std::string signature;   // 64 bytes, URL-safe base64 without padding (86 characters)
  std::int64_t signed_at = 0;
  std::string nonce;

  // Keys written as id, nonce, publicKey, signature, signedAt (an integer).
  nlohmann::json to_json() const;
  bool operator==(const DeviceIdentity&) const = default;
};

// Signs the v3 text of `fields` and the signer's device id with the signer's key, and builds
// the `device` object. Fails only when OpenSSL does.
Result<DeviceIdentity> sign_device_proof(const DeviceSigner& signer, const DeviceProofFields& fields);

}  // namespace vel::protocol
