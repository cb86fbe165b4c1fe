/*
 * Loads and saves the user settings, a small JSON file in the data directory holding an optional
 * gateway URL and an optional agent memory switch. Loading reads the text, parses it strictly and
 * falls back to defaults with a warning when either step fails, so its caller sees no error.
 * Saving serialises both fields and hands the text to replace_file, and does report failures. A
 * field that is unset, null or absent means the same thing on reading.
 */
#include "vel/client/user_settings.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <fmt/std.h>

#include "vel/client/files.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"

namespace vel {
namespace {

// Log filter directives are matched against this name by prefix, so one for vel_core covers it.
constexpr const char* kTarget = "vel_core::user_settings";
constexpr const char* kRecord = "struct UserSettings";

using Json = nlohmann::json;

// Two layers: the outer one reports a wrong type, the inner one is empty for JSON null.
std::expected<std::optional<std::string>, json::JsonError> read_url(const Json& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return v.get<std::string>();
  return std::unexpected(json::invalid_type(v, "a string"));
}

std::expected<std::optional<bool>, json::JsonError> read_memory(const Json& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_boolean()) return v.get<bool>();
  return std::unexpected(json::invalid_type(v, "a boolean"));
}

// Reads the file's bytes; distinguishes "missing" (nullopt) from other failures.
std::expected<std::optional<std::string>, std::string> read_text(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  // A missing file is not an error here; it falls through to the exists test and becomes nullopt.
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(os_error_text(ec));
  if (!std::filesystem::exists(status)) return std::nullopt;
  // Tested before opening, because opening a directory as a stream can succeed on some platforms
  // and fail only on reading.
  if (std::filesystem::is_directory(status)) return std::unexpected(os_error_text(EISDIR));
  std::ifstream in(path, std::ios::binary);
  // errno may be unset after a failed open, in which case a general I/O error is reported.
  if (!in) return std::unexpected(os_error_text(errno ? errno : EIO));
  std::ostringstream ss;
  // An empty file leaves the text empty without marking the input stream bad; it is then refused
  // by the JSON parser, not treated as missing.
  ss << in.rdbuf();
  if (in.bad()) return std::unexpected(os_error_text(EIO));
  std::string text = std::move(ss).str();
  if (!is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace

// Accepts an object, where unknown keys are ignored, or an array of exactly two elements in the
// order URL, memory. So [null, true] leaves the URL unset and turns memory on. The first bad field
// decides the error.
std::expected<UserSettings, json::JsonError> parse_user_settings(std::string_view text) {
  auto doc = json::parse_strict(text);
  if (!doc) return std::unexpected(doc.error());
  UserSettings s;
  if (doc->is_object()) {
    if (auto it = doc->find("gateway_url"); it != doc->end()) {
      auto v = read_url(*it);
      if (!v) return std::unexpected(v.error());
      s.gateway_url = *v;
    }
    if (auto it = doc->find("agent_memory"); it != doc->end()) {
      auto v = read_memory(*it);
      if (!v) return std::unexpected(v.error());
      s.agent_memory = *v;
    }
    return s;
  }
  if (doc->is_array()) {
    if (doc->size() != 2)
      return std::unexpected(json::JsonError{
          fmt::format("invalid length {}, expected {} with 2 elements", doc->size(), kRecord)});
    auto url = read_url((*doc)[0]);
    if (!url) return std::unexpected(url.error());
    auto mem = read_memory((*doc)[1]);
    if (!mem) return std::unexpected(mem.error());
    return UserSettings{*url, *mem};
  }
  return std::unexpected(json::invalid_type(*doc, kRecord));
}

std::string user_settings_json(const UserSettings& settings) {
  // The ordered type writes keys in insertion order, which keeps the file layout stable.
  nlohmann::ordered_json doc;
  // Unset fields are written as null, not left out, and read_url and read_memory turn null back
  // into unset.
  doc["gateway_url"] = settings.gateway_url ? nlohmann::ordered_json(*settings.gateway_url) : nullptr;
  doc["agent_memory"] = settings.agent_memory ? nlohmann::ordered_json(*settings.agent_memory) : nullptr;
  // Strings come from valid JSON or UTF-8 checked arguments; replace rather than fail.
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

UserSettings load_user_settings(const std::filesystem::path& data_dir) {
  auto path = data_dir / kUserSettingsFile;
  auto text = read_text(path);
  if (!text) {
    log::get(kTarget)->warn("could not read user_settings.json \u2014 using defaults error={} path={}", text.error(),
                            path.string());
    return {};
  }
  // The outer layer says the read worked, the inner one whether the file existed. A missing file
  // gives defaults without a warning.
  if (!*text) return {};
  auto parsed = parse_user_settings(**text);
  if (!parsed) {
    log::get(kTarget)->warn("bad user_settings.json \u2014 using defaults error={} path={}", parsed.error().message,
                            path.string());
    return {};
  }
  return *parsed;
}

VoidResult save_user_settings(const UserSettings& settings, const std::filesystem::path& data_dir) {
  std::error_code ec;
  // An existing directory is not an error. Creating it here is why replace_file is told not to
  // create the parent.
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return fail(CoreError::internal(fmt::format("create data_dir {}: {}", data_dir.string(), os_error_text(ec))));
  auto target = data_dir / kUserSettingsFile;
  // The gateway address can carry a token (?token=…): the file is kept private.
  auto r = replace_file(target, user_settings_json(settings), {.create_parent = false, .secret = true});
  if (r) return {};
  // A rename failure names the final file; the other failures name the temporary file being
  // written.
  if (r.error().stage == ReplaceFailure::Stage::Rename)
    return fail(CoreError::internal(fmt::format("rename \u2192 {}: {}", target.string(), r.error().error)));
  return fail(CoreError::internal(fmt::format("write {}: {}", r.error().temp.string(), r.error().error)));
}

}  // namespace vel
