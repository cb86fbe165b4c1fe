/*
 * Builds the client's settings from environment variables, with build-time defaults for the two
 * URLs and a fixed fallback locale. Text that is not UTF-8 counts as unset, except in
 * VEL_DATA_DIR.
 */
#include "vel/client/config.hpp"

#include <cstdlib>
#include <optional>

#include "vel/client/build_settings.hpp"
#include "vel/client/text.hpp"

namespace vel {
namespace {

constexpr const char* kDefaultLocale = "zh-CN";

// The variable's value when it is set to UTF-8 text; none otherwise.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

std::filesystem::path data_dir_from_env() {
  // Used exactly as given: no "Velmora" is appended, and skipping env_text lets a path in any
  // encoding through.
  if (const char* v = std::getenv("VEL_DATA_DIR"); v && *v) return std::filesystem::path(v);
  if (auto xdg = env_text("XDG_DATA_HOME"); xdg && !xdg->empty()) return std::filesystem::path(*xdg) / "Velmora";
  if (auto home = env_text("HOME"); home && !home->empty())
    return std::filesystem::path(*home) / ".local" / "share" / "Velmora";
  return std::filesystem::temp_directory_path() / "Velmora";
}

}  // namespace

std::string locale_from_env_value(const std::string& value) {
  // "de_DE.UTF-8" becomes "de-DE". Without a dot, find gives npos and the whole value is kept;
  // ".UTF-8" leaves nothing, so the default is returned.
  std::string tag = value.substr(0, value.find('.'));
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag.empty() ? kDefaultLocale : tag;
}

ClientConfig client_config_from_env() {
  ClientConfig c;
  c.auth_base_url = env_text("VEL_AUTH_BASE_URL").value_or(build::default_auth_base_url);
  c.gateway_url = env_text("VEL_GATEWAY_URL").value_or(build::default_gateway_url);
  c.data_dir = data_dir_from_env();
  // LC_ALL only counts when LANG is absent, not when LANG is empty.
  auto lang = env_text("LANG");
  if (!lang) lang = env_text("LC_ALL");
  c.locale = lang ? locale_from_env_value(*lang) : kDefaultLocale;
  return c;
}

}  // namespace vel
