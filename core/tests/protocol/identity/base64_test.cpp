// The strict unpadded base64 codec the device key is stored and sent in.
#include "vel/protocol/base64.hpp"

#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vel::protocol {
namespace {

// Parentheses-free list form still picks the iterator-range constructor, because the iterators
// can't be read as byte values; an empty view gives an empty vector.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// OpenSSL's padded standard encoding with the padding cut off: an encoder we did not write.
std::string openssl_unpadded(const std::vector<std::uint8_t>& bytes) {
  // Each started group of three bytes takes four characters, and one more place is kept for the
  // NUL that EVP_EncodeBlock writes after the text. Four bytes need 4 * 2 + 1 = 9.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  // The returned length leaves out the NUL, so this cut makes the last character a symbol or '='.
  // With the NUL still there, the loop below would stop at once and keep the padding.
  out.resize(static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

TEST(Base64, EncodesTheRfc4648VectorsWithoutPadding) {
  // Lengths 0 to 6 meet each remainder modulo 3 at least twice. "f" is 01100110: the first six
  // bits give 25, 'Z', and the last two, filled up with zeros, give 32, 'g'.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg"},         {"fo", "Zm8"},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    SCOPED_TRACE(plain);
    // None of these texts holds a symbol in which the alphabets differ, so one expected text
    // serves both.
    for (auto alphabet : {Base64Alphabet::Standard, Base64Alphabet::UrlSafe}) {
      EXPECT_EQ(base64_encode_unpadded(alphabet, bytes_of(plain)), encoded);
      auto decoded = base64_decode_unpadded(alphabet, encoded);
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(*decoded, bytes_of(plain));
    }
  }
}

TEST(Base64, TheAlphabetsDifferOnlyInTheLastTwoSymbols) {
  // The first three bytes split into 62, 62, 63, 63, the two values the alphabets write
  // differently. 0x3E then gives 15 and 32, "Pg" in both.
  const std::vector<std::uint8_t> bytes = {0xFB, 0xEF, 0xFF, 0x3E};
  EXPECT_EQ(base64_encode_unpadded(Base64Alphabet::Standard, bytes), "++//Pg");
  EXPECT_EQ(base64_encode_unpadded(Base64Alphabet::UrlSafe, bytes), "--__Pg");
  EXPECT_EQ(base64_decode_unpadded(Base64Alphabet::UrlSafe, "--__Pg").value(), bytes);
  // The error names the byte in decimal: 45 is '-', and 43 below is '+'.
  EXPECT_EQ(base64_decode_unpadded(Base64Alphabet::Standard, "--__Pg").error(), "invalid symbol 45 at offset 0");
  EXPECT_EQ(base64_decode_unpadded(Base64Alphabet::UrlSafe, "++//Pg").error(), "invalid symbol 43 at offset 0");
}

TEST(Base64, AgreesWithOpenSslAndRoundTripsEveryLength) {
  // A fixed seed repeats the same bytes on the next run, so a failing length can be reproduced.
  std::mt19937 gen(20261214);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t len = 0; len <= 100; ++len) {
    SCOPED_TRACE(len);
    std::vector<std::uint8_t> bytes(len);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(gen));
    const std::string standard = base64_encode_unpadded(Base64Alphabet::Standard, bytes);
    // EVP_EncodeBlock knows the standard alphabet, so the URL-safe text is checked by its round
    // trip instead.
    EXPECT_EQ(standard, openssl_unpadded(bytes));
    EXPECT_EQ(base64_decode_unpadded(Base64Alphabet::Standard, standard).value(), bytes);
    const std::string url = base64_encode_unpadded(Base64Alphabet::UrlSafe, bytes);
    EXPECT_EQ(base64_decode_unpadded(Base64Alphabet::UrlSafe, url).value(), bytes);
  }
}

TEST(Base64, StrictDecodingRefusesEveryNonCanonicalText) {
  struct Case {
    const char* name;
    // A std::string, not a C string, because the NUL case must keep its four characters.
    std::string text;
    std::string error;
  };
  // Offsets count from zero. "Zm9v\n" has five characters, a length that is refused too, yet the
  // bad symbol is the error expected: symbols are reported ahead of the length.
  const Case cases[] = {
      {"one padding character", "Zm8=", "padding is not accepted (offset 3)"},
      {"two padding characters", "Zg==", "padding is not accepted (offset 2)"},
      {"padded full group", "Zm9v====", "padding is not accepted (offset 4)"},
      {"trailing line break", "Zm9v\n", "invalid symbol 10 at offset 4"},
      {"trailing CRLF", "Zm9v\r\n", "invalid symbol 13 at offset 4"},
      {"leading space", " Zm9v", "invalid symbol 32 at offset 0"},
      {"inner space", "Zm 9v", "invalid symbol 32 at offset 2"},
      {"tab", "\tZm9v", "invalid symbol 9 at offset 0"},
      {"non-ASCII byte", "Zm9v\xC3\xA4", "invalid symbol 195 at offset 4"},
      {"NUL byte", std::string("Zm\0v", 4), "invalid symbol 0 at offset 2"},
      {"one character", "Z", "invalid input length 1"},
      {"4n+1 characters", "Zm9vY", "invalid input length 5"},
      // "Zh" and "Zm9" carry bits below the last whole byte.
      {"non-zero bits after one byte", "Zh", "invalid last symbol at offset 1"},
      {"non-zero bits after two bytes", "Zm9", "invalid last symbol at offset 2"},
      {"lowest trailing bit set", "Zm9vYmF", "invalid last symbol at offset 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = base64_decode_unpadded(Base64Alphabet::Standard, c.text);
    // The message is built only when the assertion fails, which is when there is a decoded value
    // to take the size of.
    ASSERT_FALSE(decoded) << "decoded to " << decoded->size() << " bytes";
    EXPECT_EQ(decoded.error(), c.error);
  }
}

TEST(Base64, EveryLastSymbolWithZeroUnusedBitsIsAccepted) {
  // After two bytes the last symbol may only be one of the 16 whose low 2 bits are zero.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  int accepted = 0;
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    // "AA" plus one symbol is 18 bits: two bytes and two bits left over.
    const bool ok = base64_decode_unpadded(Base64Alphabet::Standard, std::string("AA") + alphabet[i]).has_value();
    // The index is the symbol's six-bit value, so divisible by 4 means the low two bits are zero:
    // 'E' (4) passes, 'F' (5) does not.
    EXPECT_EQ(ok, i % 4 == 0) << alphabet[i];
    accepted += ok;
  }
  EXPECT_EQ(accepted, 16);
}

}  // namespace
}  // namespace vel::protocol
