#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "vel/client/error.hpp"
#include "vel/client/json.hpp"

namespace vel {

// The user's own choices that survive a restart, kept in <data_dir>/user_settings.json.
struct UserSettings {
  std::optional<std::string> gateway_url;  // the user's gateway URL; overrides the start-up one
  std::optional<bool> agent_memory;        // only true turns agent memory on

  bool operator==(const UserSettings&) const = default;
};

inline constexpr const char* kUserSettingsFile = "user_settings.json";

// Reads the settings; never fails. A missing file gives the defaults silently; an unreadable
// or bad one is logged at WARN and gives the defaults.
UserSettings load_user_settings(const std::filesystem::path& data_dir);

// Writes the whole record (pretty JSON, two-space indent, both keys, no trailing newline).
VoidResult save_user_settings(const UserSettings& settings, const std::filesystem::path& data_dir);

// The file's reader and writer, without the file.
std::expected<UserSettings, json::JsonError> parse_user_settings(std::string_view text);
std::string user_settings_json(const UserSettings& settings);

}  // namespace vel
