/*
 * Provides UTF-8 checking, decoding and encoding, plus trimming, lowercasing and shortening of
 * URLs for logs. Validation, trimming and code point decoding share one lead-byte table,
 * sequence_length; trimming and decoding then pass its length to decode_at, which needs the full
 * sequence to be in bounds. Strict checking refuses malformed input, while the two lossy routes
 * replace it with U+FFFD, at different granularity. utf8_lossy uses its own scanner, which also
 * measures how much of a broken sequence to replace.
 */
#include "vel/client/text.hpp"

#include <cstdint>
#include <optional>

namespace vel {

std::string_view strip_utf8_bom(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
  return bytes;
}
namespace {

// Length of the UTF-8 sequence led by `b`, or 0 for a byte that cannot lead one.
int sequence_length(unsigned char b) {
  if (b < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; likewise
  // 0xF5 and above would exceed U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// The well-formed sequence of length `n` at s[i], or none when it is not one.
std::optional<char32_t> decode_at(std::string_view s, std::size_t i, int n) {
  // Unchecked access: the caller must ensure i + n does not exceed s.size().
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  for (int k = 1; k < n; ++k)
    if ((b(k) & 0xC0) != 0x80) return std::nullopt;
  // Rejects overlong three-byte forms and the surrogates U+D800 to U+DFFF; the next line does the
  // same for overlong four-byte forms and values above U+10FFFF.
  if (n == 3 && ((b(0) == 0xE0 && b(1) < 0xA0) || (b(0) == 0xED && b(1) >= 0xA0))) return std::nullopt;
  if (n == 4 && ((b(0) == 0xF0 && b(1) < 0x90) || (b(0) == 0xF4 && b(1) >= 0x90))) return std::nullopt;
  switch (n) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    // For E2 82 AC the parts are 0x2000, 0x80 and 0x2C, which combine to U+20AC.
    case 3: return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    default: return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
  }
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b0 = static_cast<unsigned char>(s[i]);
    int n = sequence_length(b0);
    // The length test comes before the continuation bytes are read, so a sequence cut off at the
    // end is refused without reading past it.
    if (n == 0 || i + n > s.size()) return false;
    for (int k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    if (n >= 3) {
      auto b1 = static_cast<unsigned char>(s[i + 1]);
      if (b0 == 0xE0 && b1 < 0xA0) return false;   // overlong
      if (b0 == 0xED && b1 >= 0xA0) return false;  // surrogate
      if (b0 == 0xF0 && b1 < 0x90) return false;   // overlong
      if (b0 == 0xF4 && b1 >= 0x90) return false;  // above U+10FFFF
    }
    i += n;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  // From the front: decode one character at a time.
  std::size_t begin = 0;
  while (begin < s.size()) {
    int n = sequence_length(static_cast<unsigned char>(s[begin]));
    // A malformed sequence decodes to 'x', which is not white space, so trimming stops there and
    // keeps the bytes.
    if (n == 0 || begin + n > s.size() || !is_unicode_white_space(decode_at(s, begin, n).value_or(U'x'))) break;
    begin += n;
  }
  // From the back: find the start of the last character.
  std::size_t end = s.size();
  // Stopping at begin means text made up only of white space yields an empty view.
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    int n = sequence_length(static_cast<unsigned char>(s[start]));
    // The sequence must end exactly at end; otherwise the trailing bytes are stray and stay. For a
    // final C2 A0, the step back from A0 reaches C2, the length 2 fits, and U+00A0 is removed.
    if (n == 0 || start + n != end || !is_unicode_white_space(decode_at(s, start, n).value_or(U'x'))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// Absent, empty and all-white-space input all give nullopt; otherwise the result is an owned copy.
std::optional<std::string> non_empty_trimmed(std::optional<std::string_view> s) {
  if (!s) return std::nullopt;
  auto t = trim(*s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Bytes outside A to Z are untouched, so UTF-8 sequences survive and the locale has no influence.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Drops the query, the fragment and any user information before the host, since these can carry
// credentials. The path is kept.
std::string url_for_log(std::string_view url) {
  // Cut first, so that a "/", "@" or "://" inside the query cannot mislead the searches below.
  url = url.substr(0, url.find_first_of("?#"));
  const std::size_t scheme_end = url.find("://");
  const std::size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const std::size_t path = url.find('/', authority);
  const std::string_view host_part = url.substr(authority, path == std::string_view::npos ? url.npos : path - authority);
  // The last "@" is used so that an earlier one within the user information is removed too; an "@"
  // in the path lies outside host_part and is ignored.
  const std::size_t at = host_part.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, authority)) + std::string(url.substr(authority + at + 1));
}

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_control_character(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF have no UTF-8 form and are written as U+FFFD.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Each undecodable byte becomes its own U+FFFD: a trailing E2 82 gives two here, but one in
// utf8_lossy.
std::u32string decode_utf8_lossy(std::string_view text) {
  std::u32string out;
  // An upper bound, as every code point uses at least one input byte.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const int n = sequence_length(static_cast<unsigned char>(text[i]));
    if (n == 0 || i + static_cast<std::size_t>(n) > text.size()) {
      out.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    const std::optional<char32_t> c = decode_at(text, i, n);
    out.push_back(c.value_or(U'\uFFFD'));
    // After a failure only one byte is skipped, so E2 41 42 still yields "A" and "B" after the
    // replacement.
    i += c ? static_cast<std::size_t>(n) : 1;
  }
  return out;
}

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// How many bytes at s[i] form a well-formed sequence (0 when they do not), and, for an
// ill-formed one, how long its longest well-formed prefix is, so that the whole prefix is
// replaced by a single U+FFFD.
struct Scan {
  std::size_t valid = 0;   // length of a complete well-formed sequence, or 0
  std::size_t skip = 1;    // bytes to replace when it is not well-formed
};

// E2 82 41 returns {0, 2}: the first two bytes could begin a character but 41 cannot continue it,
// so 41 is scanned again on its own. For ED A0 80 the second byte is already out of range, giving
// {0, 1}.
Scan scan(std::string_view s, std::size_t i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {1, 1};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlongs
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;  // no overlongs
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 1};
  }
  std::size_t k = 1;
  // Running out of input also ends the loop with k below need, so a truncated tail counts as one
  // broken prefix.
  for (; k < need && i + k < s.size(); ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    bool ok = k == 1 ? (b >= lo && b <= hi) : is_continuation(b);
    if (!ok) break;
  }
  if (k == need) return {need, need};
  return {0, k};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a starting size: a single bad byte grows to three in the output.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    Scan sc = scan(bytes, i);
    if (sc.valid) {
      out.append(bytes.substr(i, sc.valid));
      i += sc.valid;
    } else {
      out.append(kReplacement);
      i += sc.skip;
    }
  }
  return out;
}

}  // namespace vel
