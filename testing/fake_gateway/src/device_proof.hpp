#pragma once

// The fake gateway's own check of a connect request's device proof: it rebuilds the signed v3
// text from the request and verifies the Ed25519 signature with the public key that came with
// it, in the order the real gateway checks (id, age, nonce, signature, key).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vel/testing/fake_gateway.hpp"

namespace vel::testing::fake {

// Strict base64url without padding; nothing for any other character or a padded text.
std::optional<std::string> base64url_decode(std::string_view text);
std::string base64url_encode(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
// Pure Ed25519 (no pre-hash, no context) with a raw 32-byte public key.
bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature);
std::string random_bytes(std::size_t n);
std::string random_uuid();  // version 4, lower-case, hyphenated
std::int64_t now_ms();

// Takes the params of a connect request apart and checks the device proof. `connection` and
// `request_id` are left for the caller to fill.
ConnectRecord inspect_connect(const Json& params, const std::optional<std::string>& challenge_nonce,
                              std::int64_t now, std::chrono::milliseconds skew);

}  // namespace vel::testing::fake
