/*
 * Converts bytes to and from Base64 text without '=' padding, in the standard or the URL-safe
 * alphabet. Encoding indexes the alphabet string; decoding uses a 256-entry reverse table built
 * from the same string at compile time, so both directions agree. The decoder checks symbols
 * first, then the length, then the unused bits of the last symbol, so a byte sequence has exactly
 * one accepted text per alphabet.
 */
#include "vel/protocol/base64.hpp"

#include <array>

#include <fmt/format.h>

namespace vel::protocol {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::string_view symbols(Base64Alphabet a) { return a == Base64Alphabet::Standard ? kStandard : kUrlSafe; }

// Real symbol values end at 63, so 0xFF cannot collide with one; 0 would not do as the marker,
// because it is the value of 'A'.
constexpr std::uint8_t kInvalid = 0xFF;

// Byte → 6-bit value, kInvalid for bytes outside the alphabet.
constexpr std::array<std::uint8_t, 256> reverse_table(std::string_view alphabet) {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}

constexpr auto kStandardReverse = reverse_table(kStandard);
constexpr auto kUrlSafeReverse = reverse_table(kUrlSafe);

}  // namespace

std::string base64_encode_unpadded(Base64Alphabet alphabet, std::span<const std::uint8_t> bytes) {
  const std::string_view table = symbols(alphabet);
  std::string out;
  // Rounds 4n/3 up: 1 byte gives 2 symbols, 2 give 3, 3 give 4.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The bytes 4D 61 6E form 0x4D616E, which splits into 19, 22, 5, 46 and comes out as "TWFu".
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += table[(v >> 18) & 0x3F];
    out += table[(v >> 12) & 0x3F];
    out += table[(v >> 6) & 0x3F];
    out += table[v & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // The second symbol holds 2 data bits and 4 zero bits, which the decoder insists on: 4D
    // becomes 19, 16, or "TQ".
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    out += table[(v >> 18) & 0x3F];
    out += table[(v >> 12) & 0x3F];
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out += table[(v >> 18) & 0x3F];
    out += table[(v >> 12) & 0x3F];
    out += table[(v >> 6) & 0x3F];
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode_unpadded(Base64Alphabet alphabet,
                                                                              std::string_view text) {
  const auto& reverse = alphabet == Base64Alphabet::Standard ? kStandardReverse : kUrlSafeReverse;

  // Every character first, so that a stray character is named even when it also spoils the length.
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, a byte from 0x80 up would otherwise become a negative index.
    const auto c = static_cast<unsigned char>(text[i]);
    if (reverse[c] != kInvalid) continue;
    if (c == '=') return std::unexpected(fmt::format("padding is not accepted (offset {})", i));
    return std::unexpected(fmt::format("invalid symbol {} at offset {}", c, i));
  }
  const std::size_t rest = text.size() % 4;
  // One leftover symbol has only 6 bits, too few for a byte, so lengths such as 5 cannot come from
  // an encoder.
  if (rest == 1) return std::unexpected(fmt::format("invalid input length {}", text.size()));

  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + (rest == 0 ? 0 : rest - 1));
  // Relies on the loop above having refused bad symbols: a kInvalid here would spill into the
  // neighbouring bits.
  auto value = [&](std::size_t i) { return std::uint32_t{reverse[static_cast<unsigned char>(text[i])]}; };
  std::size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    const std::uint32_t v = (value(i) << 18) | (value(i + 1) << 12) | (value(i + 2) << 6) | value(i + 3);
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  if (rest == 2) {
    // Two characters carry 12 bits for one byte: the low 4 bits of the second must be zero.
    if ((value(i + 1) & 0x0F) != 0) return std::unexpected(fmt::format("invalid last symbol at offset {}", i + 1));
    // "TQ" is 19, 16: 19 << 2 is 76, plus 16 >> 4 gives 77, or 4D. "TR" ends in 17 and was refused
    // above.
    out.push_back(static_cast<std::uint8_t>((value(i) << 2) | (value(i + 1) >> 4)));
  } else if (rest == 3) {
    // Three characters carry 18 bits for two bytes: the low 2 bits of the third must be zero.
    if ((value(i + 2) & 0x03) != 0) return std::unexpected(fmt::format("invalid last symbol at offset {}", i + 2));
    const std::uint32_t v = (value(i) << 18) | (value(i + 1) << 12) | (value(i + 2) << 6);
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return out;
}

}  // namespace vel::protocol
