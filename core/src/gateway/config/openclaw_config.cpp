/*
 * Reads openclaw.json leniently and rewrites it without losing what another program wrote
 * meanwhile. A read takes the raw bytes through a UTF-8 check and the blanking of comments and
 * trailing commas to the JSON parser; a missing or blank file gives no document rather than an
 * error. A rewrite parses the bytes it keeps as its base, hands the result to the caller's edit
 * and replaces the file only while it still holds that base, else starts over. Rewrites take turns
 * on one mutex; the plain write takes no lock.
 */
#include "vel/gateway/config/openclaw_config.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "json_members.hpp"
#include "vel/client/files.hpp"
#include "vel/client/log.hpp"
#include "vel/client/text.hpp"
#include "vel/gateway/config/state_dir.hpp"

namespace vel::gateway {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using detail::member;
using detail::object_member;


using detail::read_error;

auto config_log() { return log::get("vel_core::gateway::config"); }

}  // namespace

Result<std::optional<std::string>> read_openclaw_config_bytes(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  // A missing file may show up in `ec` too, so that one code passes on to the exists check. Every
  // other failure is an error: a file we may not look at must not pass for an absent one.
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(read_error(os_error_text(ec)));
  if (!fs::exists(status)) return std::optional<std::string>();
  // Opening a folder as a stream can succeed on POSIX systems and fail only at the read, so it is
  // named here.
  if (fs::is_directory(status)) return fail(read_error(os_error_text(EISDIR)));
  // Cleared so that a stale value is not given as the reason; when the stream sets none, EACCES
  // stands in.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(read_error(os_error_text(errno ? errno : EACCES)));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(read_error(os_error_text(EIO)));
  return std::optional<std::string>(std::move(bytes));
}

std::string blank_comments_and_trailing_commas(std::string_view text) {
  std::string out(text);
  std::size_t i = 0;
  // The last character outside strings, white space and comments, and where a comma that
  // followed a value lies, while nothing but white space and comments came after it.
  char last = '\0';
  std::optional<std::size_t> open_comma;
  auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k)
      if (out[k] != '\n' && out[k] != '\r') out[k] = ' ';
  };
  while (i < text.size()) {
    const char c = text[i];
    // Strings are skipped whole, so a `//` or a comma inside one is left alone. A backslash takes
    // the next character with it, so `\"` does not end the string.
    if (c == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
      ++i;  // the closing quote, or past the end of an unclosed string
      last = '"';
      open_comma.reset();
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      // The line break itself is not part of the comment; without one, the comment runs to the end
      // of the text.
      const std::size_t end = std::min(text.find_first_of("\r\n", i), text.size());
      blank(i, end);
      i = end;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t close = text.find("*/", i + 2);
      if (close == std::string_view::npos) break;  // unclosed: the parser says so
      blank(i, close + 2);
      i = close + 2;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    // Any character that gets here settles the pending comma: a closing bracket makes it a
    // trailing one, anything else a real separator. In `[1,,]` the second comma clears the first
    // and is not remembered itself, so both stay and the parser refuses them.
    if ((c == '}' || c == ']') && open_comma) out[*open_comma] = ' ';
    open_comma.reset();
    // A comma after `{`, `[`, `:` or another comma follows no value: it stays, to be refused.
    if (c == ',' && last != '\0' && last != '{' && last != '[' && last != ':' && last != ',') open_comma = i;
    last = c;
    ++i;
  }
  return out;
}

std::expected<ParsedOpenclawJson, vel::json::JsonError> parse_openclaw_json(std::string_view text) {
  text = strip_utf8_bom(text);
  const std::string blanked = blank_comments_and_trailing_commas(text);
  try {
    // Any blanking makes the two texts differ, so has_comments is true for a trailing comma as
    // well. The BOM went before the comparison and does not count.
    return ParsedOpenclawJson{.doc = Json::parse(blanked), .has_comments = blanked != text};
  } catch (const Json::exception& e) {
    return std::unexpected(vel::json::JsonError{vel::json::without_prefix(e.what())});
  }
}

namespace {

// The file's bytes (none: no file) as read_openclaw_config_file reads them.
Result<OpenclawConfigFile> config_file_of(const std::optional<std::string>& bytes) {
  if (!bytes) return OpenclawConfigFile{};
  std::string_view text = strip_utf8_bom(*bytes);
  if (!is_valid_utf8(text)) return fail(read_error("not UTF-8 text"));
  // A blank file counts as no file; the parser would refuse it.
  if (trim(text).empty()) return OpenclawConfigFile{};
  auto parsed = parse_openclaw_json(text);
  if (!parsed) return fail(CoreError::internal(fmt::format("parse openclaw.json: {}", parsed.error().message)));
  return OpenclawConfigFile{.doc = std::move(parsed->doc), .has_comments = parsed->has_comments};
}

}  // namespace

Result<OpenclawConfigFile> read_openclaw_config_file(const fs::path& path) {
  auto bytes = read_openclaw_config_bytes(path);
  if (!bytes) return fail(std::move(bytes.error()));
  return config_file_of(*bytes);
}

// The result no longer tells whether the file had comments, so it suits reading, not writing back.
Result<std::optional<Json>> read_openclaw_config(const fs::path& path) {
  auto file = read_openclaw_config_file(path);
  if (!file) return fail(std::move(file.error()));
  return std::move(file->doc);
}

CoreError config_has_comments_error(const fs::path& path) {
  return CoreError::internal(
      fmt::format("{} has comments or trailing commas; it was left unchanged so that they are not lost: remove "
                  "them to let Velmora update it",
                  path.string()));
}

Result<std::optional<Json>> read_openclaw_config_for_rewrite(const fs::path& path) {
  auto file = read_openclaw_config_file(path);
  if (!file) return fail(std::move(file.error()));
  if (file->has_comments) return fail(config_has_comments_error(path));
  return std::move(file->doc);
}

// Folds every failure into none: a caller cannot tell a missing file from an unreadable or
// malformed one.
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
  return non_empty_trimmed(token->get_ref<const std::string&>());
}

std::optional<std::string> config_gateway_token() {
  auto config = load_openclaw_config();
  return config ? gateway_token_of(*config) : std::nullopt;
}

bool is_unauthenticated_local(const Json& config) {
  const Json* gateway = object_member(config, "gateway");
  if (!gateway || !detail::is_string(member(*gateway, "mode"), "local")) return false;
  return !gateway_token_of(config);
}

// False also when no config could be loaded, so it does not prove that a token is set.
bool local_gateway_unauthenticated() {
  auto config = load_openclaw_config();
  return config && is_unauthenticated_local(*config);
}

// Guards against other threads of this process only; changes by other programs are caught by
// comparing bytes in rewrite_openclaw_config_bytes.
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
  auto text = serialize_openclaw_config(config);
  if (!text) return fail(std::move(text.error()));
  // The file carries the gateway's token and API keys: never left readable by others, nor is
  // a folder made for it (a failure to make one shows in the write).
  if (path.has_parent_path()) (void)create_private_dirs(path.parent_path());
  return write_file_atomic(path, *text, {.secret = true});
}

CoreError config_kept_changing_error() {
  return CoreError::internal(
      "openclaw.json kept changing while Velmora was updating it; it was left as the other program wrote it: try "
      "again");
}

// `edit` may run up to kConfigRewriteAttempts times, each time on freshly read bytes, so it must
// not carry results over from an earlier run. It runs under the lock, which is not recursive: it
// must not start another rewrite of this file.
VoidResult rewrite_openclaw_config_bytes(const fs::path& path, const ConfigBytesEdit& edit) {
  std::lock_guard lock(openclaw_config_mutex());
  for (int attempt = 1; attempt <= kConfigRewriteAttempts; ++attempt) {
    auto base = read_openclaw_config_bytes(path);
    if (!base) return fail(std::move(base.error()));
    auto next = edit(*base);
    if (!next) return fail(std::move(next.error()));
    // No bytes from the edit means nothing to change: success, with the file untouched.
    if (!*next) return {};
    // Compares presence as well as content: a file that appeared or vanished since the base was
    // read counts as changed, and so does one that can no longer be read.
    const auto unchanged = [&] {
      auto now = read_openclaw_config_bytes(path);
      return now && *now == *base;
    };
    // The file carries the gateway's token and API keys: never left readable by others.
    auto replaced = replace_file_if(path, **next, {.secret = true}, unchanged);
    if (replaced) return {};
    // Only a changed file is worth another attempt; other failures go straight to the caller.
    if (replaced.error().stage != ReplaceFailure::Stage::Changed) return fail(replace_failure_error(path, replaced.error()));
    config_log()->info("openclaw.json changed while we were updating it; updating it again attempt={}", attempt);
  }
  return fail(config_kept_changing_error());
}

VoidResult rewrite_openclaw_config(const fs::path& path, const ConfigEdit& edit) {
  return rewrite_openclaw_config_bytes(path, [&edit](const std::optional<std::string>& bytes)
                                                 -> Result<std::optional<std::string>> {
    // Parses the very bytes that the replacement is checked against; a second read here could edit
    // a different version. Comments are not refused at this point: the edit sees has_comments and
    // has to decide.
    auto file = config_file_of(bytes);
    if (!file) return fail(std::move(file.error()));
    auto doc = edit(*file);
    if (!doc) return fail(std::move(doc.error()));
    if (!*doc) return std::optional<std::string>();
    auto text = serialize_openclaw_config(**doc);
    if (!text) return fail(std::move(text.error()));
    return std::optional<std::string>(std::move(*text));
  });
}

}  // namespace vel::gateway
