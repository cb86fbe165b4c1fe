#pragma once

#include <string>
#include <string_view>

// Checks on texts that name local places (paths, links) before we hand them to the desktop.
// Paths reach us from the gateway, which may run on another machine, so a network share is
// refused by its spelling alone, before anything touches the file system.
namespace vel::platform {

// True when the text, after leading Unicode white space, begins with two backslashes or two
// forward slashes ("\\server\share", "//server/share"). A backslash followed by a forward
// slash is not a network path by this rule.
bool is_network_path(std::string_view path);

}  // namespace vel::platform
