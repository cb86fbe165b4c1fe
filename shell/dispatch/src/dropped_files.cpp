/*
 * Turns a dropped URI list into local paths, and a drag's type and paths into the JSON text of its
 * event.
 */
#include "vel/dispatch/dropped_files.hpp"

#include <glib.h>

#include <nlohmann/json.hpp>

namespace vel::dispatch {
namespace {

// The views need not end in NUL, so sizes are compared first and bound the comparison, which
// ignores case for ASCII letters only.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool is_local_host(const char* host, std::string_view local_host) {
  if (!host || !*host) return true;
  return same_name(host, "localhost") || (!local_host.empty() && same_name(host, local_host));
}

// One line without its line end and the blanks around it.
std::string_view trimmed(std::string_view line) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = line.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::vector<std::string> dropped_paths(std::string_view uri_list, std::string_view local_host) {
  std::vector<std::string> paths;
  while (!uri_list.empty()) {
    const auto end = uri_list.find('\n');
    const std::string_view line = trimmed(uri_list.substr(0, end));
    // The last line may lack a line feed. Without the npos case, end + 1 would wrap to 0 and the
    // loop would read the same text forever.
    uri_list = end == std::string_view::npos ? std::string_view{} : uri_list.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    // GLib reads a C string: a line with a NUL in it is no URI.
    if (line.find('\0') != std::string_view::npos) continue;
    const std::string uri(line);
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    if (path && is_local_host(host, local_host) && g_utf8_validate(path, -1, nullptr)) paths.emplace_back(path);
    // Both strings belong to the caller, and g_free accepts null, so refused URIs need no separate
    // path.
    g_free(path);
    g_free(host);
  }
  return paths;
}

// The ordered object keeps "type" ahead of "paths". dump throws on text that is not UTF-8, so
// callers must pass valid strings, as dropped_paths returns them.
std::string drag_event_payload(std::string_view type, const std::vector<std::string>& paths) {
  nlohmann::ordered_json payload;
  payload["type"] = std::string(type);
  payload["paths"] = paths;
  return payload.dump();
}

}  // namespace vel::dispatch
