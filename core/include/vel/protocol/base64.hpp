#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Base64 (RFC 4648) without padding, in the two alphabets the device key travels in. The
// decoder is strict: it takes the text exactly as given and refuses anything that is not the
// one canonical encoding of some bytes, so that a stored key has a single spelling.
namespace vel::protocol {

enum class Base64Alphabet {
  Standard,  // "+" and "/" (RFC 4648 section 4)
  UrlSafe,   // "-" and "_" (RFC 4648 section 5)
};

// The base64 text of `bytes`, without padding.
std::string base64_encode_unpadded(Base64Alphabet alphabet, std::span<const std::uint8_t> bytes);

// The bytes of `text`, or a description of the first fault found:
// - a character outside the alphabet, white space included: "invalid symbol {byte} at offset {i}"
// - a padding character: "padding is not accepted (offset {i})"
// - a length that no byte count encodes to (4n+1 characters): "invalid input length {n}"
// - a last character whose unused low bits are not zero: "invalid last symbol at offset {i}"
// The descriptions never show a character of the alphabet, so a broken secret does not leak
// into error texts.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode_unpadded(Base64Alphabet alphabet,
                                                                              std::string_view text);

}  // namespace vel::protocol
