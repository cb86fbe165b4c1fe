#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vel {

// The UTF-8 byte-order mark, EF BB BF.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// `bytes` without a leading byte-order mark; unchanged otherwise.
std::string_view strip_utf8_bom(std::string_view bytes);

// `s` without white space at both ends (ASCII and Unicode white space).
std::string_view trim(std::string_view s);

// None when the text is absent or empty after trimming; else the trimmed text.
std::optional<std::string> non_empty_trimmed(std::optional<std::string_view> s);

// U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000.
bool is_unicode_white_space(char32_t c);

// U+0000 to U+001F and U+007F to U+009F.
bool is_control_character(char32_t c);

// The code points of `text`; each byte that does not belong to a well-formed UTF-8 sequence
// becomes U+FFFD.
std::u32string decode_utf8_lossy(std::string_view text);

// Appends the UTF-8 form of the code point `c` (a surrogate or a value past U+10FFFF as U+FFFD).
void append_utf8(std::string& out, char32_t c);

// `bytes` as UTF-8 text: each ill-formed sequence (its longest well-formed prefix, or one byte)
// becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

// ASCII letters lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view s);

// A URL as it may appear in a log: without the user information of its authority (a name and
// password before "@") and without its query and fragment, where tokens travel.
std::string url_for_log(std::string_view url);

}  // namespace vel
