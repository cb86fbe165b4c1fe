/*
 * Reads OpenClaw's JSON configuration from disk, answers questions about the gateway's token
 * settings, and writes the document back. Reading runs in stages: raw bytes, byte order mark
 * removed, UTF-8 check, parse. A missing or blank file comes out as an empty optional, while a
 * read or parse failure is an error; load_openclaw_config folds both into no value for the
 * questions built on it. Nothing here takes the shared mutex, so a caller that reads, changes and
 * writes has to hold it throughout.
 */
#include "vel/gateway/openclaw_config.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "json_members.hpp"
#include "vel/client/files.hpp"
#include "vel/client/text.hpp"
#include "vel/gateway/state_dir.hpp"

namespace vel::gateway {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using detail::member;
using detail::object_member;

using detail::kBom;

using detail::read_error;

}  // namespace

Result<std::optional<std::string>> read_openclaw_config_bytes(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  // Absence is let through to the next check and is not an error; anything else that stops the
  // lookup, such as a folder without search permission, is.
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(read_error(os_error_text(ec)));
  if (!fs::exists(status)) return std::optional<std::string>();
  if (fs::is_directory(status)) return fail(read_error(os_error_text(EISDIR)));
  // Cleared so that a value left by an earlier call is not reported; if the open fails without
  // setting one, EACCES stands in.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(read_error(os_error_text(errno ? errno : EACCES)));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(read_error(os_error_text(EIO)));
  return std::optional<std::string>(std::move(bytes));
}

std::string_view strip_utf8_bom(std::string_view bytes) {
  if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  return bytes;
}

std::expected<Json, vel::json::JsonError> parse_openclaw_json(std::string_view text) {
  text = strip_utf8_bom(text);
  try {
    // A comment in the file is a parse error. Exceptions stay on because the catch below takes its
    // message from them.
    return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const Json::exception& e) {
    return std::unexpected(vel::json::JsonError{vel::json::without_prefix(e.what())});
  }
}

Result<std::optional<Json>> read_openclaw_config(const fs::path& path) {
  auto bytes = read_openclaw_config_bytes(path);
  if (!bytes) return fail(std::move(bytes.error()));
  if (!*bytes) return std::optional<Json>();
  std::string_view text = strip_utf8_bom(**bytes);
  if (!is_valid_utf8(text)) return fail(read_error("not UTF-8 text"));
  if (trim(text).empty()) return std::optional<Json>();
  auto doc = parse_openclaw_json(text);
  if (!doc) return fail(CoreError::internal(fmt::format("parse openclaw.json: {}", doc.error().message)));
  return std::optional<Json>(std::move(*doc));
}

std::optional<Json> load_openclaw_config() {
  auto path = openclaw_config_path();
  if (!path) return std::nullopt;
  auto doc = read_openclaw_config(*path);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

std::optional<std::string> gateway_token_of(const Json& config) {
  const Json* gateway = object_member(config, "gateway");
  const Json* auth = gateway ? object_member(*gateway, "auth") : nullptr;
  const Json* token = auth ? member(*auth, "token") : nullptr;
  if (!token || !token->is_string()) return std::nullopt;
  // A token of blanks comes back as an empty string, not as no value, so a caller that needs a
  // usable token also has to test for empty.
  return std::string(trim(token->get_ref<const std::string&>()));
}

std::optional<std::string> config_gateway_token() {
  auto config = load_openclaw_config();
  return config ? gateway_token_of(*config) : std::nullopt;
}

bool is_unauthenticated_local(const Json& config) {
  const Json* gateway = object_member(config, "gateway");
  if (!gateway || !detail::is_string(member(*gateway, "mode"), "local")) return false;
  const Json* auth = object_member(*gateway, "auth");
  const Json* token = auth ? member(*auth, "token") : nullptr;
  // Any string counts as a token, even an empty one: {"gateway":{"mode":"local"}} gives true, and
  // adding "auth":{"token":""} to it gives false.
  return !(token && token->is_string());
}

bool local_gateway_unauthenticated() {
  auto config = load_openclaw_config();
  return config && is_unauthenticated_local(*config);
}

std::mutex& openclaw_config_mutex() {
  static std::mutex m;
  return m;
}

Result<std::string> serialize_openclaw_config(const Json& config) {
  auto text = vel::json::dump(config, 2);
  if (!text) return fail(CoreError::internal(fmt::format("serialize openclaw.json: {}", text.error().message)));
  return std::move(*text);
}

VoidResult write_openclaw_config(const fs::path& path, const Json& config) {
  // Serialised in full before the file is touched, so a document that cannot be dumped leaves the
  // old file as it was.
  auto text = serialize_openclaw_config(config);
  if (!text) return fail(std::move(text.error()));
  // The file carries the gateway's token and API keys: never left readable by others.
  return write_file_atomic(path, *text, {.secret = true});
}

}  // namespace vel::gateway
