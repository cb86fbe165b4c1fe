#pragma once

#include <filesystem>
#include <string>

namespace vel {

// Start-up configuration, fixed for the life of the process.
struct ClientConfig {
  std::string auth_base_url;        // account service base URL
  std::string gateway_url;          // gateway WebSocket URL in force while no override is set
  std::filesystem::path data_dir;   // holds conversations.sqlite and user_settings.json
  std::string locale;               // language tag such as "zh-CN"
};

// Reads the configuration from the environment:
// VEL_AUTH_BASE_URL and VEL_GATEWAY_URL (used as given when set, even empty), VEL_DATA_DIR
// (when non-empty), else $XDG_DATA_HOME/Velmora, else $HOME/.local/share/Velmora, else
// Velmora in the temporary folder; the locale from LANG, else LC_ALL.
ClientConfig client_config_from_env();

// "en_US.UTF-8" → "en-US"; empty or "." prefixed → "zh-CN".
std::string locale_from_env_value(const std::string& value);

}  // namespace vel
