#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vel::assets {

// The content-security policy of every page we serve. Scripts, styles, images and fonts come
// only from the page's own origin (inline styles and data: images and fonts besides), and the
// page connects only to the shell's IPC channel, so it never reaches the network by itself.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self' data:; connect-src ipc: http://ipc.localhost";

// `policy` with each of `sources` appended, space-separated and in order, to its `script-src`
// directive; the other directives are kept byte for byte. A policy without `script-src` gets
// one, "script-src 'self'" followed by the sources, at its end.
std::string with_script_sources(std::string_view policy, std::span<const std::string_view> sources);

}  // namespace vel::assets
