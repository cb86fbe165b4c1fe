#include "vel/dispatch/opener.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <array>
#include <optional>
#include <vector>

#include "vel/client/text.hpp"

namespace vel::dispatch {
namespace {

// The text as code points; none when it is not UTF-8.
std::optional<std::vector<gunichar>> code_points(std::string_view text) {
  std::vector<gunichar> out;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    // -1 invalid, -2 cut short; a NUL byte decodes as 0, which no address holds either.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || c == 0) return std::nullopt;
    out.push_back(c);
    p = g_utf8_next_char(p);
  }
  return out;
}

// A word character as Unicode regular expressions define it: alphabetic, a mark, a decimal
// digit, connector punctuation or a joiner.
bool is_word(gunichar c) {
  if (c < 0x80) return g_ascii_isalnum(static_cast<gchar>(c)) || c == '_';
  switch (g_unichar_type(c)) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_CONNECT_PUNCTUATION:
      return true;
    default:
      break;
  }
  if (c == 0x200C || c == 0x200D) return true;  // zero-width non-joiner and joiner
  // Symbols that count as alphabetic: circled and squared Latin letters.
  return (c >= 0x24B6 && c <= 0x24E9) || (c >= 0x1F130 && c <= 0x1F149) || (c >= 0x1F150 && c <= 0x1F169) ||
         (c >= 0x1F170 && c <= 0x1F189);
}

}  // namespace

bool opener_accepts(std::string_view address) {
  static constexpr std::array<std::string_view, 4> kSchemes{"mailto:", "tel:", "http://", "https://"};
  for (std::string_view scheme : kSchemes) {
    if (!address.starts_with(scheme)) continue;
    const auto rest = code_points(address.substr(scheme.size()));
    if (!rest) return false;
    // One word character, then one more character of any kind but a line feed: a second word
    // character qualifies, and so does whatever follows a single one.
    std::size_t words = 0;
    while (words < rest->size() && words < 2 && is_word((*rest)[words])) ++words;
    if (words == 0) continue;
    if (words >= 2) return true;
    if (rest->size() > 1 && (*rest)[1] != '\n') return true;
  }
  return false;
}

std::expected<void, std::string> check_opener(std::string_view address) {
  if (opener_accepts(address)) return {};
  return std::unexpected(fmt::format("not allowed to open `{}`: only mail, telephone and web addresses are opened",
                                     address));
}

std::string address_for_system(std::string_view address) {
  constexpr std::string_view kMail = "mailto:";
  if (address.size() < kMail.size() || ascii_lower(address.substr(0, kMail.size())) != kMail) return std::string(address);
  return std::string(address.substr(0, address.find_first_of("?#")));
}

bool is_external_link(std::string_view uri) {
  return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:") || uri.starts_with("tel:");
}

}  // namespace vel::dispatch
