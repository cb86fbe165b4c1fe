#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vel/client/error.hpp"
#include "vel/client/json.hpp"

// Reading and writing the local gateway's openclaw.json. We keep one reader for every use so
// that all of them agree on what the file says. The gateway reads the file as JSON5, and a
// hand-edited one may use some of that: we read a leading UTF-8 byte-order mark (skipped),
// `//` and `/* */` comments and trailing commas, and the same key twice keeps the last value.
// We cannot write comments back, so a file that holds any is read but never rewritten: every
// read-modify-write refuses it and leaves it as it is. Documents are nlohmann::json, whose
// objects keep their keys sorted, so a rewrite emits every object's keys in byte order at
// every depth, without a byte-order mark.
namespace vel::gateway {

// `text` with its `//` and `/* */` comments and its trailing commas (a comma after a value,
// before `}` or `]`) turned into spaces, outside strings; line breaks stay, so an error still
// points at the line and column of the file. Everything else is kept as it is, including an
// unclosed `/*` (left for the parser to refuse). One pass over the text.
std::string blank_comments_and_trailing_commas(std::string_view text);

// One JSON value read from openclaw.json's text.
struct ParsedOpenclawJson {
  nlohmann::json doc;
  // The text is not plain JSON: it reads only with its comments or trailing commas blanked.
  bool has_comments = false;
};

// The text (byte-order mark skipped) as one JSON value, read as plain JSON or else with its
// comments and trailing commas blanked. The error is the parser's, at the position in `text`.
std::expected<ParsedOpenclawJson, json::JsonError> parse_openclaw_json(std::string_view text);

// The file's bytes, as they are; none when it does not exist. A file that exists but cannot
// be read (a folder, no permission) is an error, "read openclaw.json: {os error}", never taken
// for a missing one.
Result<std::optional<std::string>> read_openclaw_config_bytes(const std::filesystem::path& path);

// What the file at `path` holds.
struct OpenclawConfigFile {
  std::optional<nlohmann::json> doc;  // none when the file does not exist or holds only white space
  bool has_comments = false;          // comments or trailing commas: see ParsedOpenclawJson
};

// The file at `path`, read as parse_openclaw_json reads text. Errors (all Internal): "read
// openclaw.json: {os error}" for a file that cannot be read or is not UTF-8 text, "parse
// openclaw.json: {error}" for text that is not JSON even with comments and trailing commas.
Result<OpenclawConfigFile> read_openclaw_config_file(const std::filesystem::path& path);

// The document of read_openclaw_config_file, for readers that only look.
Result<std::optional<nlohmann::json>> read_openclaw_config(const std::filesystem::path& path);

// The refusal of a rewrite of the file at `path` because it holds comments or trailing
// commas: Internal "{path} has comments or trailing commas; it was left unchanged so that
// they are not lost: remove them to let Velmora update it".
CoreError config_has_comments_error(const std::filesystem::path& path);

// The document of read_openclaw_config_file, for a read-modify-write: a file that has
// comments gives config_has_comments_error, so it is never replaced. Other errors as there.
Result<std::optional<nlohmann::json>> read_openclaw_config_for_rewrite(const std::filesystem::path& path);

// openclaw.json as the gateway would read it now; none when the path cannot be resolved or
// the file is missing, blank, unreadable or not JSON (comments and trailing commas allowed).
std::optional<nlohmann::json> load_openclaw_config();

// gateway.auth.token when it is a string that is not blank, trimmed of white space. A blank
// token is none, as it is for the gateway (which then makes a throw-away token at each start,
// so offering it would be refused); so is anything else on the way.
std::optional<std::string> gateway_token_of(const nlohmann::json& config);
// The same for openclaw.json; never fails.
std::optional<std::string> config_gateway_token();

// True when gateway.mode is "local" and gateway_token_of gives none: the token is missing,
// not a string, or blank.
bool is_unauthenticated_local(const nlohmann::json& config);
// The same for openclaw.json; false on every failure, so a broken file never starts the
// token-auth rewrite.
bool local_gateway_unauthenticated();

// Held by every read-modify-write of openclaw.json in this process (rewrite_openclaw_config
// takes it), so that two rewrites (session isolation, token auth, the provider entry, ...)
// never lose each other's edits. Held only for our own read, edit and write, never while
// another program runs. Readers do not take it: writes replace the file atomically.
std::mutex& openclaw_config_mutex();

// The document as we write it: two-space indent, sorted keys. Internal
// "serialize openclaw.json: {error}" when it cannot be written as UTF-8.
Result<std::string> serialize_openclaw_config(const nlohmann::json& config);

// Serialises and replaces the file atomically (a new file gets mode 0600, an existing one
// keeps its mode). The caller holds openclaw_config_mutex().
VoidResult write_openclaw_config(const std::filesystem::path& path, const nlohmann::json& config);

// Other programs write openclaw.json too, without our lock: the gateway's command line
// (plugins install and enable, pairing approve) and the gateway itself. A rewrite of ours
// therefore checks, just before its new file takes the old one's place, that the file still
// holds the bytes the edit was made from; when it does not, the edit is made again on what
// the file holds now, up to kConfigRewriteAttempts times in all.
inline constexpr int kConfigRewriteAttempts = 5;

// Internal "openclaw.json kept changing while Velmora was updating it; it was left as the
// other program wrote it: try again": the attempts ran out.
CoreError config_kept_changing_error();

// What an edit makes of the file's bytes (none: there is no file): the bytes to write, or
// none to leave the file as it is. It may be called more than once and must only compute.
using ConfigBytesEdit = std::function<Result<std::optional<std::string>>(const std::optional<std::string>& bytes)>;

// One read-modify-write of the file at `path` under openclaw_config_mutex(), which the caller
// must not hold: the bytes as read_openclaw_config_bytes reads them, `edit`, and the atomic
// replacement (mode 0600, as write_openclaw_config), checked and made again as said above.
// Errors: the read error, the edit's own, the write's, config_kept_changing_error().
VoidResult rewrite_openclaw_config_bytes(const std::filesystem::path& path, const ConfigBytesEdit& edit);

// The same on the document: `edit` gets the file as read_openclaw_config_file reads it and
// returns the document to write (serialize_openclaw_config), or none. Read and parse errors as
// read_openclaw_config_file gives them.
using ConfigEdit = std::function<Result<std::optional<nlohmann::json>>(const OpenclawConfigFile& file)>;
VoidResult rewrite_openclaw_config(const std::filesystem::path& path, const ConfigEdit& edit);

}  // namespace vel::gateway
