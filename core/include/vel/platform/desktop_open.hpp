#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// Showing folders, files and web links to the user with the desktop's own programs.
//
// Folders and files go to the file manager over D-Bus (org.freedesktop.FileManager1). When no
// file manager answers there, a folder is opened with the desktop's handler for folders, and
// a file is never opened at all: its folder is, instead. The paths come from the gateway, and
// a file's own handler may run it (a .desktop entry, a script).
namespace vel::platform {

inline constexpr const char* kFileManagerBusName = "org.freedesktop.FileManager1";
inline constexpr const char* kFileManagerObjectPath = "/org/freedesktop/FileManager1";
inline constexpr const char* kFileManagerInterface = "org.freedesktop.FileManager1";

struct DesktopOpenOptions {
  // How long a file-manager call may take before we open the folder ourselves.
  std::chrono::milliseconds bus_timeout{5'000};
};

// True when an ASCII-lower-cased copy begins with "http://" or "https://" and the text holds
// no Unicode white space and no control character anywhere.
bool is_openable_web_url(std::string_view url);

// The address (a link, a file:// URI) with the desktop's default handler for it (GIO), started
// as the user's program, in the user's environment (own_environment.hpp); does not wait. The
// error is the desktop's text.
std::expected<void, std::string> open_with_default_handler(const std::string& uri);

// The link with the desktop's default handler for its scheme (GIO); does not wait.
// The error is the desktop's text. The caller checks the link first.
std::expected<void, std::string> open_web_url(std::string_view url);

// The folder in the file manager (ShowFolders), else with the handler for folders.
std::expected<void, std::string> show_folder(const std::filesystem::path& dir, const DesktopOpenOptions& opts = {});

// The file selected in its folder in the file manager (ShowItems), else its folder opened
// with the handler for folders.
std::expected<void, std::string> reveal_file(const std::filesystem::path& file, const DesktopOpenOptions& opts = {});

}  // namespace vel::platform
