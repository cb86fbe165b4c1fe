#pragma once

// The opener hands an address to the system's default handler, and only a mail, telephone or
// web address: one that starts with "mailto:", "tel:", "http://" or "https://" (exact case),
// then at least one word character (a Unicode letter, mark, decimal digit or connector such
// as "_"), then at least one more character that is not a line feed. Anything else, local
// paths and file: URLs among them, is refused and nothing opens. A mail address goes without
// its query (see address_for_system). Folders and files are opened by the program's own
// open_path and open_terminal commands instead.

#include <expected>
#include <string>
#include <string_view>

namespace vel::dispatch {

// The rule above as a regular expression, for messages and logs.
inline constexpr std::string_view kOpenerPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

bool opener_accepts(std::string_view address);

// Allowed, or the refusal text of the opener's open.
std::expected<void, std::string> check_opener(std::string_view address);

// What goes to the system's handler for an address that was let through (by the opener, or by
// the window's link policy): the address itself, except that a mail address ("mailto:" in any
// case) loses everything from its first "?" or "#" on. Mail programs read header fields from
// the query, and some honour "attach=" with a local file: a link in the page must not attach
// the user's files to a mail. A web or telephone address is handed over whole.
std::string address_for_system(std::string_view address);

// A link followed in the page that the window hands to the system (browser, mail, telephone)
// instead of navigating: one that starts with "http://", "https://", "mailto:" or "tel:"
// (exact case; the web view writes schemes in lower case). Any other navigation away from our
// own scheme is refused.
bool is_external_link(std::string_view uri);

}  // namespace vel::dispatch
