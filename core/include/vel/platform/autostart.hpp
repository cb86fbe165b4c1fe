#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "vel/client/error.hpp"

// The headless gateway launch at login: an XDG autostart entry
// $XDG_CONFIG_HOME/autostart/velmora-gateway.desktop (XDG_CONFIG_HOME unset, empty or not
// absolute means ~/.config) whose Exec line starts this program with --gateway-only.
// The entry's presence alone means autostart is on; its content is never read back.
namespace vel::platform {

inline constexpr std::string_view kAutostartFileName = "velmora-gateway.desktop";
inline constexpr std::string_view kGatewayOnlyFlag = "--gateway-only";

// Where the entry lives. Internal "autostart: HOME is not set" when neither XDG_CONFIG_HOME
// nor HOME gives a folder.
Result<std::filesystem::path> autostart_entry_path();

// One argument quoted for an Exec line: in double quotes, with `"`, `` ` ``, `$` and `\`
// escaped by a backslash, then every backslash doubled again (the entry's string escape) and
// every `%` doubled (field codes).
std::string quote_exec_argument(std::string_view arg);

// The whole entry for `exe`. Internal "autostart: executable path holds a line break: <exe>"
// when the path cannot be written on one line.
Result<std::string> autostart_entry_text(const std::filesystem::path& exe);

// True when a file of that name is there, whatever it holds; false on any failure.
bool autostart_enabled();

// Writes the entry (replacing one that is there). Internal "autostart: <error>", where the
// error is the write's own text ("create <folder>: …", "write <temp>: …", …).
VoidResult enable_autostart(const std::filesystem::path& exe);

// Removes the entry. An entry that is not there counts as removed; any other failure is
// Internal "autostart: remove <path>: <system error>".
VoidResult disable_autostart();

}  // namespace vel::platform
