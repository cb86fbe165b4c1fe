#pragma once

// The opener hands an address to the system's default handler, and only a mail, telephone or
// web address: one that starts with "mailto:", "tel:", "http://" or "https://" (exact case),
// then at least one word character (a Unicode letter, mark, decimal digit or connector such
// as "_"), then at least one more character that is not a line feed. Anything else, local
// paths and file: URLs among them, is refused and nothing opens. Folders and files are opened
// by the program's own open_path and open_terminal commands instead.

#include <expected>
#include <string>
#include <string_view>

namespace vel::dispatch {

// The rule above as a regular expression, for messages and logs.
inline constexpr std::string_view kOpenerPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

bool opener_accepts(std::string_view address);

// Allowed, or the refusal text of the opener's open.
std::expected<void, std::string> check_opener(std::string_view address);

}  // namespace vel::dispatch
