#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vel {

// `s` without white space at both ends (ASCII and Unicode white space).
std::string_view trim(std::string_view s);

// None when the text is absent or empty after trimming; else the trimmed text.
std::optional<std::string> non_empty_trimmed(std::optional<std::string_view> s);

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

// ASCII letters lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view s);

// A URL as it may appear in a log: without the user information of its authority (a name and
// password before "@") and without its query and fragment, where tokens travel.
std::string url_for_log(std::string_view url);

}  // namespace vel
